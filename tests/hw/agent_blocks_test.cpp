// The system agent's blocks decode where the host bridge's enabled bases put them, and nowhere
// else; the fuse registers read what the board says.
#include <gtest/gtest.h>

#include "sim/board/platform.h"
#include "sim/hw/location.h"

namespace {

std::uint64_t Get(sim::board::Platform& p, const char* loc) {
  std::string error;
  const auto l = sim::hw::ParseLocation(loc, &error);
  EXPECT_TRUE(l) << error;
  return p.machine->Peek(*l).value_or(0xDEADBEEF);
}

bool Holds(sim::board::Platform& p, const char* loc) {
  std::string error;
  return p.machine->Peek(*sim::hw::ParseLocation(loc, &error)).has_value();
}

TEST(AgentBlocks, DecodeAtTheirEnabledBaseOnly) {
  const struct {
    const char* what;
    const char* init;
    const char* inside;   // a location the block holds
    const char* outside;  // one it must not
  } cases[] = {
      {"MchBar, 32 KiB", R"("cfg:00:00.0+0x48/32": "0xfed10001", "mem:0xfed17ffc/32": "0x11223344")", "mem:0xfed17ffc/32",
       "mem:0xfed18000/32"},
      {"DmiBar, 4 KiB", R"("cfg:00:00.0+0x68/32": "0xfed18001", "mem:0xfed18ffc/32": "0x55667788")", "mem:0xfed18ffc/32",
       "mem:0xfed19000/32"},
      {"EpBar, 4 KiB", R"("cfg:00:00.0+0x40/32": "0xfed19001", "mem:0xfed19010/32": "0x0badf00d")", "mem:0xfed19010/32",
       "mem:0xfed1a000/32"},
  };
  for (const auto& c : cases) {
    auto p = sim::board::LoadPlatform(std::string(R"({"init": {)") + c.init + "}}", "blocks");
    EXPECT_TRUE(Holds(*p, c.inside)) << c.what;
    EXPECT_FALSE(Holds(*p, c.outside)) << c.what;
  }
  // Not enabled: nothing decodes at the base, and the init that tried is refused.
  EXPECT_THROW(sim::board::LoadPlatform(R"({"init": {"cfg:00:00.0+0x48/32": "0xfed10000", "mem:0xfed10000/32": 1}})", "off"),
               sim::board::BoardError);
}

TEST(AgentBlocks, FollowTheirBaseAndKeepTheirContent) {
  auto p = sim::board::LoadPlatform(
      R"({"init": {"cfg:00:00.0+0x48/32": "0xfed10001", "mem:0xfed15420/32": "0xfed84001"}})", "move");
  EXPECT_EQ(Get(*p, "mem:0xfed15420/32"), 0xfed84001u);
  ASSERT_TRUE(p->machine->Poke(*sim::hw::ParseLocation("cfg:00:00.0+0x48/32", nullptr), 0xfe000001));
  EXPECT_FALSE(Holds(*p, "mem:0xfed15420/32"));
  EXPECT_EQ(Get(*p, "mem:0xfe005420/32"), 0xfed84001u) << "the block moves with its base";
  // The low bits below the block's alignment read as zero: the base is what decodes.
  EXPECT_EQ(Get(*p, "cfg:00:00.0+0x48/32"), 0xfe000001u);
}

TEST(AgentBlocks, FusesReadWhatTheBoardSays) {
  auto p = sim::board::LoadPlatform(R"({"host_bridge": {"capability_a": "0x00400000", "capability_b": "0x00100000"}})", "fuses");
  EXPECT_EQ(Get(*p, "cfg:00:00.0+0xe4/32"), 0x00400000u);
  EXPECT_EQ(Get(*p, "cfg:00:00.0+0xe8/32"), 0x00100000u);
}

}  // namespace
