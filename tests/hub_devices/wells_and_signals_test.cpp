// What a reset keeps, what hides a function and what a GPIO reaches: each case is a fault the
// model once had (a register in the wrong well, a function that answered when it should not, a
// board value put in the wrong place, a signal that went nowhere).
#include <gtest/gtest.h>

#include "sim/hw/devices/root_port.h"
#include "tests/support/hub_fixture.h"
#include "tests/support/sim_fixture.h"

using sim::hw::Dir;
using sim::hw::ResetKind;
using testsupport::Accesses;
using testsupport::HubStepFixture;
using testsupport::MachineFixture;

namespace {
bool Answers(MachineFixture& fx, const std::string& loc) { return fx.M().Peek(testsupport::Loc(loc)).has_value() && fx.Get(loc) != 0xFFFF; }
}  // namespace

// GEN_PMCON_3 (0:31.0 + 0xA4) is in the RTC well: the after-power-loss choice (bit 0) must be
// there on the next boot whatever reset came between, even a power loss.
TEST(PowerWells, AfterPowerLossChoiceOutlivesEveryKindOfReset) {
  for (ResetKind kind : {ResetKind::Warm, ResetKind::Cold, ResetKind::PowerLoss}) {
    MachineFixture fx;
    fx.Run([&] { fx.M().ConfigWrite(0xF8000 | 0xA4, 2, 0x0001, sim::hw::Via::Direct); });
    fx.M().PlatformReset(kind);
    EXPECT_EQ(fx.Get("cfg:00:1f.0+0xa4/16") & 1, 1u) << int(kind);
  }
}

// The hub root ports' target link speed is sticky: a warm or cold reset keeps it, a power loss
// does not. A second boot therefore finds the port already slowed and pays no retrain.
TEST(PowerWells, RootPortTargetSpeedIsStickyAcrossBoots) {
  {
    MachineFixture fx;
    fx.Run([&] { fx.M().ConfigWrite(0xE1000 | 0x70, 2, 0x0001, sim::hw::Via::Direct); });  // 0:28.1
    fx.M().PlatformReset(ResetKind::Cold);
    EXPECT_EQ(fx.Get("cfg:00:1c.1+0x70/16"), 0x0001u);
    fx.M().PlatformReset(ResetKind::PowerLoss);
    EXPECT_EQ(fx.Get("cfg:00:1c.1+0x70/16") & 0xF, 2u);
  }  // one boot's cache-as-RAM at a time

  const auto booted = testsupport::BootBoard("{}", 2);
  const auto& first = booted.boots[0];
  const auto& second = booted.boots[1];
  EXPECT_FALSE(Accesses(first.trace, Dir::Write, "cfg:00:1c.1+0x70/16").empty());
  EXPECT_TRUE(Accesses(second.trace, Dir::Write, "cfg:00:1c.1+0x70/16").empty());
  EXPECT_LT(second.endNs - second.startNs + 90'000'000ull, first.endNs - first.startNs) << "the second boot waited again";
}

// Rcba + 0x3420 bit 7 asks for a reset; the reset it asked for ends the request. The LAN step,
// about to enable a disabled controller, resets at once while the bit is set; on the next boot
// it goes on to the enable.
TEST(PowerWells, APendingResetRequestClearsWithTheResetItAskedFor) {
  const auto booted = testsupport::BootBoard(R"({"hub": {"rcba": {"init": {"0x3414/8": "0x20", "0x3420/8": "0x80"}}}})", 2);
  const auto& first = booted.boots[0];
  ASSERT_EQ(first.end, sim::hw::EndReason::Reset) << first.endDetail;
  EXPECT_NE(first.endDetail.find("type 4"), std::string::npos) << first.endDetail;
  EXPECT_TRUE(Accesses(first.trace, Dir::Write, "mem:0xfed1f414/8").empty());
  const auto& second = booted.boots[1];
  EXPECT_FALSE(Accesses(second.trace, Dir::Write, "mem:0xfed1f414/8").empty()) << second.endDetail;
}

TEST(Visibility, NoManagementInterfaceMeansNothingAnswersAt22_0) {
  {
    MachineFixture fx(R"({"hub": {"mgmt": {"present": false}}})");
    EXPECT_FALSE(fx.M().Peek(testsupport::Loc("cfg:00:16.0+0x00/16")).has_value());
    EXPECT_TRUE(Answers(fx, "cfg:00:16.1+0x00/16"));
  }  // one boot's cache-as-RAM at a time
  MachineFixture with;
  EXPECT_TRUE(Answers(with, "cfg:00:16.0+0x00/16"));
}

// Rcba + 0x3418: bit 25 hides the second SATA controller (0:31.5), bit 27 the xHCI controller,
// bit 15 the first EHCI controller; clearing the bit brings the function back.
TEST(Visibility, FunctionDisableBitsHideTheirFunctions) {
  struct Case {
    unsigned bit;
    const char* function;
  };
  for (const Case c : {Case{25, "cfg:00:1f.5+0x00/16"}, Case{27, "cfg:00:14.0+0x00/16"}, Case{15, "cfg:00:1d.0+0x00/16"}}) {
    HubStepFixture fx;
    ASSERT_TRUE(Answers(fx, c.function)) << c.function;
    fx.Run([&] { fx.M().CpuMemWrite(0xFED1F418, 4, 1u << c.bit); });
    EXPECT_EQ(fx.Get(c.function), 0xFFFFu) << c.function;
    const auto trace = fx.Run([&] { fx.M().ConfigRead(std::uint32_t(testsupport::Loc(c.function).address), 2, sim::hw::Via::Direct); });
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].status, sim::hw::AccessStatus::Unclaimed);
    fx.Run([&] { fx.M().CpuMemWrite(0xFED1F418, 4, 0); });
    EXPECT_TRUE(Answers(fx, c.function)) << c.function;
  }
  // The first SATA controller has no such bit here.
  HubStepFixture fx;
  fx.Run([&] { fx.M().CpuMemWrite(0xFED1F418, 4, 1u << 25); });
  EXPECT_TRUE(Answers(fx, "cfg:00:1f.2+0x00/16"));
}

// A board's content for the CMOS ports is what software would have left there: the index in
// 0x70 and, through 0x71, the byte that index names; CMOS bytes 0 and 1 stay what they were.
TEST(BoardContent, CmosPortsTakeAnIndexAndTheByteItNames) {
  MachineFixture fx(R"({"init": {"io:0x70/8": "0x0e", "io:0x71/8": "0x5a"}})");
  EXPECT_EQ(fx.Get("cmos:0x0e"), 0x5Au);
  EXPECT_EQ(fx.Get("cmos:0x00"), 0x00u);
  EXPECT_EQ(fx.Get("cmos:0x01"), 0x00u);
  EXPECT_EQ(fx.Get("io:0x70/8"), 0x0Eu);
}

// A hub GPIO output reaches another device through its signal: the slot behind root port 0 is
// held in reset while GPIO 17 drives low, and trains once it drives high.
TEST(Signals, AGpioOutputHoldsASlotInReset) {
  HubStepFixture fx(R"({"hub": {"root_ports": [{"port": 0, "link": "up", "train_ms": 5, "reset_gpio": 17,
                                                 "device": {"vendor_id": "0x8086", "device_id": "0x1234"}}]}})");
  fx.Set("cfg:00:1c.0+0x19/8", 1);
  fx.Set("cfg:00:1c.0+0x1a/8", 1);
  EXPECT_FALSE(Answers(fx, "cfg:01:00.0+0x00/16")) << "the pin is not an output yet: the slot is in reset";
  // GPIO 17 a GPIO (use select), an output (direction 0), driven high (level).
  const std::uint16_t gpio = 0x1C00;
  fx.Run([&] {
    fx.M().CpuIoWrite(gpio + 0x00, 4, 1u << 17);
    fx.M().CpuIoWrite(gpio + 0x04, 4, ~(1u << 17));
    fx.M().CpuIoWrite(gpio + 0x0C, 4, 1u << 17);
  });
  EXPECT_FALSE(Answers(fx, "cfg:01:00.0+0x00/16")) << "still training";
  fx.M().Clock().Advance(5'000'000);
  EXPECT_EQ(fx.Get("cfg:01:00.0+0x00/16"), 0x8086u);
  fx.Run([&] { fx.M().CpuIoWrite(gpio + 0x0C, 4, 0); });
  EXPECT_FALSE(Answers(fx, "cfg:01:00.0+0x00/16"));
}
