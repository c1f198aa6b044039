// The integrated graphics device 0:2.0: present from the board, hidden while the host bridge's
// device-enable bit 4 is clear, its subsystem identifier writable.
#include <gtest/gtest.h>

#include "sim/hw/devices/host_bridge.h"
#include "sim/hw/devices/integrated_graphics.h"
#include "tests/support/sim_fixture.h"

namespace {

using namespace sim::hw;

TEST(IntegratedGraphics, AnswersWhileDeviceEnableBitFourIsSet) {
  auto platform = testsupport::MakePlatform();
  Machine& m = *platform->machine;
  // A configuration location packs the device number from bit 15 up with the register offset below
  // it, so device 2 starts at 0x10000; the last field is the width in bytes.
  const Location vid{Space::Cfg, 2u << 15, 2}, sid{Space::Cfg, (2u << 15) | igd::kSubsystemId, 2};
  EXPECT_EQ(m.Peek(vid), 0x0C0Du) << "enabled by the default device enables";
  EXPECT_EQ(m.Peek(Location{Space::Cfg, (2u << 15) | 0x0A, 2}), 0x0300u) << "a display controller";
  ASSERT_TRUE(m.Poke(sid, 0xF902));
  EXPECT_EQ(m.Peek(sid), 0xF902u);
  // Only the graphics bit is cleared from the defaults, so the other device enables stay as they
  // were.
  m.ConfigWrite(hostbridge::kDeviceEnable, 2, hostbridge::kDeviceEnableDefault & ~(1u << hostbridge::kEnableGraphics),
                Via::Direct);
  EXPECT_EQ(m.Peek(vid), 0xFFFFu);
  EXPECT_EQ(m.Peek(sid), 0xFFFFu);
  m.ConfigWrite(hostbridge::kDeviceEnable, 2, hostbridge::kDeviceEnableDefault, Via::Direct);
  // The value is the one poked before hiding, not the board's default, which shows that the bit
  // gates access without resetting the registers.
  EXPECT_EQ(m.Peek(sid), 0xF902u) << "hiding keeps the content";
}

TEST(IntegratedGraphics, TheBoardSetsItsIdentityOrLeavesItOut) {
  auto platform = testsupport::MakePlatform(R"({"integrated_graphics": {"device_id": "0x0C16", "subsystem_id": "0x1234"}})");
  Machine& m = *platform->machine;
  EXPECT_EQ(m.Peek(Location{Space::Cfg, (2u << 15) | 0x02, 2}), 0x0C16u);
  EXPECT_EQ(m.Peek(Location{Space::Cfg, (2u << 15) | igd::kSubsystemId, 2}), 0x1234u);
  auto absent = testsupport::MakePlatform(R"({"integrated_graphics": {"present": false}})");
  // Absence is checked on the topology itself, since a configuration read of all ones would look
  // the same for a device that is merely hidden.
  EXPECT_EQ(absent->machine->Pci().Root(2, 0), nullptr);
}

}  // namespace
