// The root ports' registers as the firmware meets them: which ports the layout has, the device
// enables that hide them, the capability list that leads to the link registers, what is writable
// and what the board's straps say.
#include <gtest/gtest.h>

#include "tests/graphics_port/port_fixture.h"

using namespace graphics_port_test;
namespace gp = sim::hw::graphicsport;

namespace {

constexpr std::uint32_t kAllEnabled = 0x001F;  // host bridge, 0:1.0, 0:1.1, 0:1.2, 0:2.0

std::string WithLayout(const std::string& layout, std::uint32_t enables = kAllEnabled) {
  return Board("\"layout\": \"" + layout + "\"", "\"host_bridge\": {\"device_enable\": " + std::to_string(enables) + "}");
}

struct LayoutCase {
  const char* layout;
  unsigned strap;            // 0:1.0 + 0x504 bits 17:16
  bool exists[3];            // vendor ID of 0:1.f other than 0xFFFF
  unsigned widths[3];        // Link Capabilities bits 9:4 at reset
};
// x16: one x16 port; x8+x8: two x8 ports; x8+x4+x4: one x8 and two x4 ports; the reserved value
// has no layout of its own and answers as x16.
const LayoutCase kLayouts[] = {
    {"x16", 3, {true, false, false}, {16, 0, 0}},
    {"x8+x8", 2, {true, true, false}, {8, 8, 0}},
    {"x8+x4+x4", 0, {true, true, true}, {8, 4, 4}},
    {"reserved", 1, {true, false, false}, {16, 0, 0}},
};

TEST(GraphicsPortRegisters, TheLayoutStrapDecidesWhichPortsExistAndHowWideTheyAre) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.layout);
    PortFixture p(WithLayout(c.layout));
    EXPECT_EQ((p.Read(0, 0x504) >> 16) & 3, c.strap);
    for (unsigned f = 0; f < 3; ++f) {
      SCOPED_TRACE(f);
      if (!c.exists[f]) {
        EXPECT_EQ(p.Read(f, 0x00, 2), 0xFFFFu);
        EXPECT_EQ(p.Read(f, 0xAC), 0xFFFFFFFFu) << "an absent port answers nothing";
        continue;
      }
      EXPECT_EQ(p.Read(f, 0x00, 2), 0x0C0Du) << "the host bridge's vendor";
      EXPECT_EQ(p.Read(f, 0x0A, 2), 0x0604u) << "a PCI-to-PCI bridge";
      EXPECT_EQ((p.Read(f, 0xAC) >> 4) & 0x3F, c.widths[f]);
      EXPECT_EQ(p.Read(f, 0xAC) & 0xF, 3u) << "8 GT/s until the firmware says otherwise";
    }
  }
}

TEST(GraphicsPortRegisters, EachDeviceEnableBitHidesItsOwnPort) {
  // 0:0.0 + 0x54: bit 3 enables 0:1.0, bit 2 0:1.1, bit 1 0:1.2.
  const struct {
    std::uint32_t enables;
    bool visible[3];
  } cases[] = {{0x08, {true, false, false}}, {0x04, {false, true, false}}, {0x02, {false, false, true}}, {0x00, {false, false, false}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enables);
    PortFixture p(WithLayout("x8+x4+x4", c.enables | 0x11));
    for (unsigned f = 0; f < 3; ++f) EXPECT_EQ(p.Read(f, 0x00, 2) != 0xFFFF, c.visible[f]) << "0:1." << f;
  }
  // The firmware clearing a bit at run time hides the port at once.
  PortFixture p(WithLayout("x8+x4+x4"));
  p.M().ConfigWrite(0x54, 2, kAllEnabled & ~0x04u, Via::Window);
  EXPECT_EQ(p.Read(1, 0x00, 2), 0xFFFFu);
  EXPECT_EQ(p.Read(2, 0x00, 2), 0x0C0Du);
}

TEST(GraphicsPortRegisters, DeviceIdentifiersComeFromTheBoard) {
  PortFixture p(Board("\"layout\": \"x8+x4+x4\", \"device_ids\": [\"0x1111\", \"0x2222\", \"0x3333\"]",
                      "\"host_bridge\": {\"device_enable\": 31}"));
  EXPECT_EQ(p.Read(0, 0x02, 2), 0x1111u);
  EXPECT_EQ(p.Read(1, 0x02, 2), 0x2222u);
  EXPECT_EQ(p.Read(2, 0x02, 2), 0x3333u);
  EXPECT_EQ(p.Read(0, 0x0E, 1), 0x81u) << "function 0 says the device has more functions";
  EXPECT_EQ(p.Read(2, 0x0E, 1), 0x01u);
}

TEST(GraphicsPortRegisters, TheCapabilityListLeadsToTheLinkRegistersAtTheirFixedOffsets) {
  PortFixture p(Board(""));
  // Walk the list as software does and find the PCI Express capability (ID 0x10).
  unsigned cap = 0;
  for (unsigned ptr = p.Read(0, 0x34, 1), guard = 0; ptr != 0 && guard < 48; ptr = p.Read(0, ptr + 1, 1), ++guard)
    if (p.Read(0, ptr, 1) == 0x10) cap = ptr;
  ASSERT_NE(cap, 0u);
  EXPECT_EQ(cap + 0x0C, 0xACu) << "Link Capabilities";
  EXPECT_EQ(cap + 0x10, 0xB0u) << "Link Control";
  EXPECT_EQ(cap + 0x12, 0xB2u) << "Link Status";
  EXPECT_EQ(cap + 0x1A, 0xBAu) << "Slot Status";
  EXPECT_EQ(cap + 0x30, 0xD0u) << "Link Control 2";
  EXPECT_EQ((p.Read(0, cap + 2, 2) >> 4) & 0xF, 4u) << "a root port";
  // The extended list: virtual channels at 0x100 (VC0 status at + 0x1A = 0x11A), then the
  // secondary PCI Express capability whose Link Control 3 is at + 4 and lane equalization at + 0xC.
  EXPECT_EQ(p.Read(0, 0x100) & 0xFFFF, 0x0002u);
  const unsigned next = p.Read(0, 0x100) >> 20;
  EXPECT_EQ(p.Read(0, next) & 0xFFFF, 0x0019u);
  EXPECT_EQ(next + 4, 0xD98u);
  EXPECT_EQ(next + 0xC, 0xDA0u);
}

TEST(GraphicsPortRegisters, LinkCapabilitiesTakeSpeedAndWidthOnlyAndRetrainReadsZero) {
  PortFixture p(Board(Slot()));
  const std::uint32_t before = p.Read(0, 0xAC);
  p.Write(0, 0xAC, 4, 0xFFFFFC00u | 8u << 4 | 2u);
  EXPECT_EQ(p.Read(0, 0xAC) & 0x3FF, 8u << 4 | 2u);
  EXPECT_EQ(p.Read(0, 0xAC) & 0xFFFFFC00u, before & 0xFFFFFC00u) << "the rest is read-only";
  p.Write(0, 0xB0, 2, 0x0020);
  EXPECT_EQ(p.Read(0, 0xB0, 2), 0x0000u) << "Retrain Link is a request";
  p.Write(0, 0xB0, 1, 0x10);
  EXPECT_EQ(p.Read(0, 0xB0, 2), 0x0010u) << "Link Disable is a level";
  p.Write(0, 0xD0, 2, 0x0001);
  EXPECT_EQ(p.Read(0, 0xD0, 2) & 0xF, 1u);
  EXPECT_EQ(p.Read(0, 0xD0, 2) & 0xF, 1u);
}

TEST(GraphicsPortRegisters, StrapsAreReadOnlyAndTheWidthLimitStartsOpen) {
  PortFixture p(Board("\"layout\": \"x8+x8\", \"lanes_reversed\": true"));
  EXPECT_EQ(p.Read(0, 0xD0C) & (1u << 20), 1u << 20);
  p.Write(0, 0xD0C, 4, 0x000F0000);  // the selected-lane field is the firmware's
  EXPECT_EQ(p.Read(0, 0xD0C), 0x001F0000u) << "bit 20 stays, bits 19:16 take the write";
  p.Write(0, 0x504, 4, 0);
  EXPECT_EQ((p.Read(0, 0x504) >> 16) & 3, 2u);
  EXPECT_EQ(p.Read(0, 0x224) & 0x1F, 0x1Fu);
  EXPECT_TRUE(p.Group().LanesReversed());
  EXPECT_EQ(p.Group().LaneLayout(), gp::kLayoutX8X8);
  EXPECT_EQ(p.Group().Lanes(1), (gp::PortLanes{8, 8}));
}

TEST(GraphicsPortRegisters, PrivateRegistersNamedByTheFirmwareAreStorage) {
  PortFixture p(Board("\"layout\": \"x8+x4+x4\"", "\"host_bridge\": {\"device_enable\": 31}"));
  // A few from each group: per port, per bundle and per lane of 0:1.0, lane equalization.
  const struct {
    unsigned f;
    std::uint32_t reg;
  } regs[] = {{0, 0x22C}, {1, 0x600}, {2, 0xC20}, {0, 0x914 + 0x20 * 7}, {0, 0xA00 + 0x10 * 15}, {1, 0xDA4}, {0, 0xDBC}, {0, 0xDD8}};
  for (const auto& r : regs) {
    SCOPED_TRACE(r.reg);
    p.Write(r.f, r.reg, 4, 0x5A5A1234);
    EXPECT_EQ(p.Read(r.f, r.reg), 0x5A5A1234u);
    EXPECT_NE(p.Group().PortConfig(r.f).Find(r.reg), nullptr) << "declared, so other models can hook it";
  }
}

}  // namespace
