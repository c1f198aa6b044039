// Bringing a link back during the margin measurement, on the graphics-port model: a link that
// went down comes back at its width and speed; a card that cannot give the width asked for is
// retrained, recovered by a slot reset and still reported as not restored.
#include <gtest/gtest.h>

#include "firmware/agent_init/graphics_port/peg_link.h"
#include "firmware/agent_init/graphics_port/peg_margin_measure.h"
#include "tests/agent_init/peg_model_bench.h"

using namespace agent_init;
using searchtest::Port;

namespace {

constexpr PegPortRef kPort{0, 1, 0, 3};

// A card of `width` lanes in the slot of 0:1.0, its reset line (GPIO 50) active high so that the
// line the firmware has not driven leaves it running.
std::string Board(unsigned width) {
  return R"({"graphics_port": {"lanes": {"noise": false, "all": {"optimum_preset": 3, "peak_margin_centisteps": 1500}, "each": []},
             "slot": {"present": true, "max_speed": 3, "width": )" + std::to_string(width) +
         R"(, "reset_gpio": 50, "reset_active_high": true}}})";
}

struct RestoreBench {
  searchtest::ModelBench bench;
  AgentDataHob hob{};
  explicit RestoreBench(unsigned width) : bench(Board(width)) {
    bench.Pin().AssertLevel = 1;
    bench.Policy().Revision = 3;
    bench.Run([&] { fwlib::IgnoreStatus(WaitLinkActive(bench.Services(), bench.Stall(), kPort)); });
  }
  EFI_STATUS Restore(std::uint8_t speed, std::uint8_t width) {
    EFI_STATUS st = EFI_SUCCESS;
    bench.Run([&] { st = RestoreLink(bench.Services(), &bench.Policy(), &hob, bench.Stall(), kPort, speed, width); });
    return st;
  }
};

}  // namespace

TEST(RestoreLink, ALinkThatWentDownComesBackAtItsWidthAndSpeed) {
  RestoreBench b(16);
  std::uint8_t speed = 0, width = 0;
  b.bench.Run([&] {
    speed = LinkSpeed(kPort);
    width = LinkWidth(kPort);
  });
  ASSERT_EQ(speed, 3);
  ASSERT_EQ(width, 16);
  // The link drops (as an offset far past a lane's margin can make it).
  b.bench.Run([] { reg::Mem::Or16(pci::kFixedWindowBase + pci::Offset(0, 1, 0, 0xB0), 0x10); });
  b.bench.Run([] { reg::Mem::And16(pci::kFixedWindowBase + pci::Offset(0, 1, 0, 0xB0), 0xFFEF); });
  b.bench.Run([&] { EXPECT_TRUE(LinkChanged(kPort, 3, 16)); });
  EXPECT_EQ(b.Restore(3, 16), EFI_SUCCESS);
  b.bench.Run([&] { EXPECT_FALSE(LinkChanged(kPort, 3, 16)); });
  EXPECT_EQ(b.hob.PegRecoveryFlag, 0) << "no slot reset was needed";
}

TEST(RestoreLink, ACardThatCannotGiveTheWidthIsNotRestored) {
  RestoreBench b(8);
  const auto& trace = b.bench.Run([&] {
    EXPECT_NE(RestoreLink(b.bench.Services(), &b.bench.Policy(), &b.hob, b.bench.Stall(), kPort, 3, 16), EFI_SUCCESS);
  });
  // Trained again with the width pinned to 16, then the limit taken away again.
  EXPECT_EQ(searchtest::Writes(trace, Port(0, 0x224)).front() & 0x1F, 16u);
  EXPECT_EQ(b.bench.Get(Port(0, 0x224)) & 0x1F, 0x1Fu);
  EXPECT_EQ(b.hob.PegRecoveryFlag, 1) << "a slot-reset recovery was tried";
}
