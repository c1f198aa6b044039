// The graphics-port root ports answer as bridges while their device-enable bits are set, keep what
// is written anywhere in their 4 KiB of configuration space, and hide with their bit.
#include <gtest/gtest.h>

#include "sim/board/platform.h"
#include "sim/hw/location.h"

namespace {

std::optional<std::uint64_t> Peek(sim::board::Platform& p, const std::string& loc) {
  std::string error;
  return p.machine->Peek(*sim::hw::ParseLocation(loc, &error));
}

TEST(GraphicsPortBridges, AnswerWhileEnabledAndKeepTheirLaneRegisters) {
  auto p = sim::board::LoadPlatform(R"({"host_bridge": {"device_enable": "0x001B"},
      "init": {"cfg:00:01.0+0x91c/32": "0x28000000"}})", "ports");
  EXPECT_EQ(Peek(*p, "cfg:00:01.0+0x0a/16"), 0x0604u) << "a PCI-to-PCI bridge";
  EXPECT_EQ(Peek(*p, "cfg:00:01.0+0x0e/8"), 0x81u) << "function 0 says there are more";
  EXPECT_EQ(Peek(*p, "cfg:00:01.2+0x0e/8"), 0x01u);
  EXPECT_EQ(Peek(*p, "cfg:00:01.0+0x91c/32"), 0x28000000u);
  EXPECT_EQ(Peek(*p, "cfg:00:01.2+0x00/16"), 0x0C0Du) << "bit 1 enables 0:1.2";
  EXPECT_EQ(Peek(*p, "cfg:00:01.1+0x00/16"), 0xFFFFu) << "bit 2 clear hides 0:1.1";
}

TEST(GraphicsPortBridges, DeviceIdentifiersFromTheBoard) {
  auto p = sim::board::LoadPlatform(R"({"host_bridge": {"device_enable": "0x001F"},
      "graphics_port": {"device_ids": ["0x1111", "0x2222", "0x3333"]}})", "ids");
  EXPECT_EQ(Peek(*p, "cfg:00:01.1+0x02/16"), 0x2222u);
  EXPECT_THROW(sim::board::LoadPlatform(R"({"graphics_port": {"device_ids": ["0x1111"]}})", "short"),
               sim::board::BoardError);
}

}  // namespace
