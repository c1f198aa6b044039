// Board device trees: BARs that size as the PCI rules say, header types and identities the builder
// sets, bridges that route nested trees by their bus numbers, the PCI Express capability, the
// faults the malformed boards use, and the one-line errors for trees a board cannot have.
#include <gtest/gtest.h>

#include "sim/hw/devices/pci_device_tree.h"
#include "tests/support/sim_fixture.h"

namespace {

using namespace sim::hw;

// A bridge on bus 0 with a tree behind it, reached as the firmware reaches it: bus-side accesses.
struct Tree {
  PciTopology topology;
  PciFunction* port = nullptr;

  // The devices are attached before the port moves into the topology; the raw pointer stays valid
  // because the topology keeps the same object. Nothing behind the port answers until a test
  // writes its bus numbers at 0x18.
  explicit Tree(const std::vector<PciDeviceNodeSpec>& devices) {
    auto bridge = std::make_unique<PciFunction>("port", PciIdentity{0x0C0D, 0x0C10, 0, 0x060400, 0x01});
    port = bridge.get();
    AttachPciDevices(*port, devices);
    topology.AttachRoot(28, 0, std::move(bridge));
  }
  std::uint32_t Read(unsigned bus, unsigned dev, unsigned fn, std::uint32_t reg, unsigned width = 4) {
    // All ones of the access width is the answer both when no function is routed to and when the
    // read fails, so the tests cannot tell these cases apart by value.
    std::uint32_t v = std::uint32_t(WidthMask(width));
    if (PciFunction* f = topology.Route(bus, dev, fn)) {
      if (f->ConfigRead(reg, width, v) != AccessStatus::Ok) v = std::uint32_t(WidthMask(width));
    }
    return v;
  }
  void Write(unsigned bus, unsigned dev, unsigned fn, std::uint32_t reg, std::uint32_t v, unsigned width = 4) {
    // A write that reaches no function is dropped silently, so a wrong bus number shows only in
    // later reads.
    if (PciFunction* f = topology.Route(bus, dev, fn)) (void)f->ConfigWrite(reg, width, v);
  }
  // What a BAR reads after all ones were written to it (the register is left as it was).
  std::uint32_t Sized(unsigned bus, unsigned dev, unsigned fn, std::uint32_t reg) {
    const std::uint32_t orig = Read(bus, dev, fn, reg);
    Write(bus, dev, fn, reg, 0xFFFFFFFF);
    const std::uint32_t v = Read(bus, dev, fn, reg);
    // Restoring the old value lets one test size several BARs in turn without disturbing their
    // bases.
    Write(bus, dev, fn, reg, orig);
    return v;
  }
};

// The identity leaves its header type at 0 for bridges as well; the builder sets the type and the
// multi-function bit, as the header test checks.
PciFunctionSpec Endpoint(std::uint32_t classCode, std::vector<PciBarSpec> bars = {}, unsigned function = 0) {
  PciFunctionSpec f;
  f.function = function;
  f.identity = {0x0C0D, 0x0100, 0x01, classCode, 0};
  f.bars = std::move(bars);
  return f;
}
// Class code 0x060400 is what makes the function a bridge; the devices behind it may be an empty
// list.
PciFunctionSpec Bridge(std::vector<PciDeviceNodeSpec> behind) {
  PciFunctionSpec f = Endpoint(0x060400);
  f.behind = std::move(behind);
  return f;
}

TEST(PciDeviceTree, BarsSizeLikeRealBars) {
  using K = PciBarSpec::Kind;
  Tree t({{0, {Endpoint(0x030000, {{0x100000, K::Memory32, false},
                                   {0x200000000ull, K::Memory64, true},  // 8 GiB, prefetchable
                                   {0x20, K::Io, false},
                                   {0x10000000, K::Memory64, false}})}}});
  // The dword at 0x18 holds primary, secondary and subordinate bus from the low byte up, so
  // 0x00010100 puts the tree on bus 1 and lets nothing pass beyond it.
  t.Write(0, 28, 0, 0x18, 0x00010100);
  struct Case {
    // The four BARs fill all six registers, since each 64-bit one takes two: 0x10, 0x14 with 0x18,
    // 0x1C, then 0x20 with 0x24. For 8 GiB, which is 2 to the 33rd, the low half keeps only its
    // type bits 0xC and the high half reads 0xFFFFFFFE.
    std::uint32_t reg, sized;
    const char* what;
  } cases[] = {
      {0x10, 0xFFF00000, "1 MiB, 32-bit, not prefetchable: type bits 0"},
      {0x14, 0x0000000C, "8 GiB, 64-bit prefetchable: no address bit in the low half"},
      {0x18, 0xFFFFFFFE, "its high half sizes the bits above 4 GiB"},
      {0x1C, 0xFFFFFFE1, "32-byte I/O BAR"},
      {0x20, 0xF0000004, "256 MiB, 64-bit"},
      {0x24, 0xFFFFFFFF, "high half of a 64-bit BAR below 4 GiB: all address bits"},
  };
  for (const auto& c : cases) EXPECT_EQ(t.Sized(1, 0, 0, c.reg), c.sized) << c.what;
  EXPECT_EQ(t.Read(1, 0, 0, 0x10), 0u) << "sizing left the base as it was";
  // The base is a multiple of 1 MiB, so the BAR has no low address bits to drop from it.
  t.Write(1, 0, 0, 0x10, 0xFED00000);
  EXPECT_EQ(t.Read(1, 0, 0, 0x10), 0xFED00000u) << "a base aligned to the size is kept";
}

TEST(PciDeviceTree, HeaderTypeAndIdentityFromTheBuilder) {
  // Functions 0 and 3 leave a gap on purpose: both must carry the multi-function bit, and function
  // 1 must still be missing.
  Tree t({{0, {Endpoint(0x020000, {}, 0), Endpoint(0x020000, {}, 3)}},
          {4, {Bridge({})}},
          {5, {Endpoint(0x010802)}}});
  t.Write(0, 28, 0, 0x18, 0x00010100);
  EXPECT_EQ(t.Read(1, 0, 0, 0x0E, 1), 0x80u) << "several functions: bit 7";
  EXPECT_EQ(t.Read(1, 0, 3, 0x0E, 1), 0x80u);
  EXPECT_EQ(t.Read(1, 0, 1, 0x00, 2), 0xFFFFu) << "a function not described is not there";
  EXPECT_EQ(t.Read(1, 4, 0, 0x0E, 1), 0x01u) << "a bridge";
  EXPECT_EQ(t.Read(1, 4, 0, 0x0A, 2), 0x0604u);
  EXPECT_EQ(t.Read(1, 5, 0, 0x0E, 1), 0x00u);
  // The class code fills the upper three bytes and the revision the lowest, so 0x010802 with
  // revision 1 reads 0x01080201.
  EXPECT_EQ(t.Read(1, 5, 0, 0x08, 4), 0x01080201u) << "class code and revision";
  EXPECT_EQ(t.Read(1, 5, 0, 0x00, 4), 0x01000C0Du);
}

TEST(PciDeviceTree, NestedBridgesRouteByTheirBusNumbers) {
  Tree t({{2, {Bridge({{0, {Bridge({{7, {Endpoint(0x030000)}}})}}})}}});
  // The port forwards buses 1 to 0xFF from the start, so each miss below comes from a bridge
  // further down.
  t.Write(0, 28, 0, 0x18, 0x00FF0100);
  EXPECT_EQ(t.Read(2, 0, 0, 0x00, 2), 0xFFFFu) << "the bridge at 1:2.0 has no bus yet";
  // Bridges are numbered from the top down, because the one on bus 2 can be reached only after its
  // parent at 1:2.0 forwards bus 2.
  t.Write(1, 2, 0, 0x18, 0x00FF0201);
  t.Write(2, 0, 0, 0x18, 0x00030302);
  EXPECT_EQ(t.Read(3, 7, 0, 0x0A, 2), 0x0300u) << "two bridges down";
  // Only the subordinate number shrinks, from 0xFF to 2. The inner bridge keeps bus 3, but
  // requests for it no longer get past 1:2.0.
  t.Write(1, 2, 0, 0x18, 0x00020201);
  EXPECT_EQ(t.Read(3, 7, 0, 0x00, 2), 0xFFFFu) << "outside the subordinate range of 1:2.0";
}

TEST(PciDeviceTree, NestsAndCopiesBuildChainsAndRows) {
  PciFunctionSpec chain = Bridge({{0, {Endpoint(0x030000)}}});
  // A nest of 3 makes three bridges in a row, each the only device behind the one before, with the
  // endpoint behind the last.
  chain.nest = 3;
  PciDeviceNodeSpec row{0, {Endpoint(0x020000)}, 4};
  const std::vector<PciDeviceNodeSpec> tree = {{8, {chain}}, row};
  // Three bridges, the one endpoint at the end of the chain and four copies in the row make eight
  // functions.
  EXPECT_EQ(PciTreeFunctionCount(tree), 3u + 1u + 4u);
  // A copy starts at `device` and ends before device + copies; a device past 31 is refused.
  EXPECT_THROW(Tree({{30, {Endpoint(0x020000)}, 3}}), std::logic_error);
  Tree t(tree);
  t.Write(0, 28, 0, 0x18, 0x00FF0100);
  for (unsigned d = 0; d < 4; ++d) EXPECT_EQ(t.Read(1, d, 0, 0x0A, 2), 0x0200u) << "copy " << d;
  EXPECT_EQ(t.Read(1, 4, 0, 0x00, 2), 0xFFFFu);
  t.Write(1, 8, 0, 0x18, 0x00FF0201);
  t.Write(2, 0, 0, 0x18, 0x00FF0302);
  // Each bridge of the chain takes the next bus, so the third sits at 3:0.0 and opens bus 4 for
  // the endpoint.
  t.Write(3, 0, 0, 0x18, 0x00040403);
  EXPECT_EQ(t.Read(4, 0, 0, 0x0A, 2), 0x0300u) << "behind the third bridge of the chain";
  EXPECT_EQ(t.Read(3, 0, 0, 0x0A, 2), 0x0604u);
}

TEST(PciDeviceTree, ExpressCapabilityIsTheFirstInTheList) {
  PciFunctionSpec card = Endpoint(0x030000);
  // The first number is the link speed and the second the width, which come back as the 2 and the
  // 8 in Link Capabilities.
  card.pcie = PciExpressEndpointSpec{2, 8};
  Tree t({{0, {card, Endpoint(0x040300, {}, 1)}}});
  t.Write(0, 28, 0, 0x18, 0x00010100);
  const std::uint32_t cap = t.Read(1, 0, 0, 0x34, 1);
  EXPECT_EQ(cap, 0x40u);
  EXPECT_EQ(t.Read(1, 0, 0, cap, 1), 0x10u) << "PCI Express";
  EXPECT_EQ(t.Read(1, 0, 0, cap + 1, 1), 0x00u) << "and the last";
  // Bits 3:0 hold the speed and bits 9:4 the width, so x8 at speed 2 is 0x82; the mask leaves out
  // the fields above.
  EXPECT_EQ(t.Read(1, 0, 0, cap + 0x0C, 4) & 0x3FF, 8u << 4 | 2u) << "Link Capabilities: x8, 5 GT/s";
  EXPECT_EQ(t.Read(1, 0, 1, 0x34, 1), 0u) << "a function without one has no list";
}

TEST(PciDeviceTree, FaultyBarsAnswerAsTheBoardSays) {
  using K = PciBarSpec::Kind;
  PciBarSpec allOnes{0x1000, K::Memory32};
  allOnes.readsAllOnes = true;
  PciBarSpec holes{0x1000, K::Memory32};
  // Taking these bits out of the 4 KiB size mask 0xFFFFF000 gives 0xFF0FF000, which is not a mask
  // of any power of two.
  holes.holes = 0x00F00000;
  PciBarSpec unsteady{0x100000, K::Memory32};
  unsteady.unsteady = true;
  Tree t({{0, {Endpoint(0x020000, {allOnes, holes, unsteady})}}});
  t.Write(0, 28, 0, 0x18, 0x00010100);
  t.Write(1, 0, 0, 0x10, 0);
  EXPECT_EQ(t.Read(1, 0, 0, 0x10), 0xFFFFFFFFu) << "all ones, whatever was written";
  EXPECT_EQ(t.Sized(1, 0, 0, 0x14), 0xFF0FF000u) << "the size mask has holes";
  // Two reads with no write between them must differ, so code that compares repeated reads of this
  // BAR never sees it settle.
  const std::uint32_t first = t.Read(1, 0, 0, 0x18), second = t.Read(1, 0, 0, 0x18);
  EXPECT_NE(first, second) << "an unsteady BAR never reads the same twice in a row";
  // The BAR is 1 MiB, so its low 20 bits carry no address and stay 0 while the rest moves.
  EXPECT_EQ(first & 0xFFFFF, 0u) << "only its address bits drift";
}

TEST(PciDeviceTree, AFunctionDisappearsAfterItsReadsUntilAReset) {
  PciFunctionSpec fading = Endpoint(0x020000);
  fading.disappearsAfterReads = 3;
  // Writing the port's bus numbers goes to the port, so it uses up none of the function's three
  // reads.
  Tree t({{0, {fading}}});
  t.Write(0, 28, 0, 0x18, 0x00010100);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.Read(1, 0, 0, 0x00, 2), 0x0C0Du) << "read " << i;
  EXPECT_EQ(t.Read(1, 0, 0, 0x00, 2), 0xFFFFu) << "the fourth read finds nobody";
  EXPECT_EQ(t.Read(1, 0, 0, 0x0A, 2), 0xFFFFu) << "and it stays gone";
  t.topology.Route(1, 0, 0);  // still attached, only hidden
  // The function is reset through its parent, since a configuration access can no longer wake it.
  t.port->Child(0, 0)->PlatformReset(ResetKind::Warm);
  EXPECT_EQ(t.Read(1, 0, 0, 0x00, 2), 0x0C0Du) << "a reset brings it back";
}

TEST(PciDeviceTree, ABridgeThatRoutesNothingKeepsNoBusNumbers) {
  PciFunctionSpec fake = Bridge({{0, {Endpoint(0x030000)}}});
  fake.routesNothing = true;
  Tree t({{0, {fake}}});
  t.Write(0, 28, 0, 0x18, 0x00FF0100);
  EXPECT_EQ(t.Read(1, 0, 0, 0x0A, 2), 0x0604u) << "it claims to be a bridge";
  // With a working bridge this write would open bus 2 and make the endpoint visible; here it is
  // accepted but nothing is kept.
  t.Write(1, 0, 0, 0x18, 0x00FF0201);
  EXPECT_EQ(t.Read(1, 0, 0, 0x18), 0u) << "its bus numbers hold nothing";
  EXPECT_EQ(t.Read(2, 0, 0, 0x00, 2), 0xFFFFu) << "and nothing behind it answers";
}

// Hub root ports take the tree from the board; the older single "device" still loads.
TEST(PciDeviceTreeBoard, RootPortsCarryTrees) {
  auto p = testsupport::MakePlatform(R"({"hub": {"root_ports": [
      {"port": 0, "device": {"vendor_id": "0x1234", "device_id": "0x5678", "class_code": "0x020000"}},
      {"port": 2, "devices": [
        {"device": 0, "functions": [
          {"function": 0, "class_code": "0x020000", "bars": [{"size": "0x20000"}, {"type": "mem64", "size": "0x100000000", "prefetchable": true}]},
          {"function": 1, "class_code": "0x020000", "bars": [{"type": "io", "size": 32}]}]},
        {"device": 3, "class_code": "0x060400", "devices": [{"device": 0, "class_code": "0x030000", "pcie": {"max_speed": 3, "max_width": 16}}]}]}]}})");
  auto& m = *p->machine;
  // Port 0 appears at 0:1c.0 and port 2 at 0:1c.2, so a hub port's number is its function number.
  ASSERT_TRUE(m.Poke(testsupport::Loc("cfg:00:1c.0+0x18/32"), 0x00010100));
  EXPECT_EQ(m.Peek(testsupport::Loc("cfg:01:00.0+0x00/32")), 0x56781234u) << "the single device as before";
  // Both ports use bus 1 in this test, so port 0 gives up its numbers before port 2 takes the bus.
  ASSERT_TRUE(m.Poke(testsupport::Loc("cfg:00:1c.0+0x18/32"), 0));
  ASSERT_TRUE(m.Poke(testsupport::Loc("cfg:00:1c.2+0x18/32"), 0x00FF0100));
  ASSERT_TRUE(m.Poke(testsupport::Loc("cfg:01:03.0+0x18/32"), 0x00020201));
  // No base has been assigned, so the BAR reads only its type bits: 1 for I/O here, and 0xC for
  // the 64-bit prefetchable one below.
  EXPECT_EQ(m.Peek(testsupport::Loc("cfg:01:00.1+0x10/32")), 0x00000001u) << "an I/O BAR";
  EXPECT_EQ(m.Peek(testsupport::Loc("cfg:01:00.0+0x14/32")), 0x0000000Cu) << "64-bit prefetchable";
  EXPECT_EQ(m.Peek(testsupport::Loc("cfg:02:00.0+0x0a/16")), 0x0300u) << "behind the bridge at 1:3.0";
}

TEST(PciDeviceTreeBoard, BadTreesAreOneLineErrors) {
  // Wraps a device list into a board with one root port. The paths in the errors count array
  // positions, so port 1 shows up as root_ports/0.
  const auto port = [](const std::string& devices) {
    return R"({"hub": {"root_ports": [{"port": 1, "devices": )" + devices + "}]}}";
  };
  struct Case {
    // Each error is a fragment with the path and the start of the reason. The two nest cases
    // differ: 1001 is outside the range of the key, while 700 is inside it but makes the whole
    // tree too large.
    std::string devices, error;
  } cases[] = {
      {R"([{"device": 0, "bars": [{"size": 3000}]}])", "/hub/root_ports/0/devices/0/bars/0/size: a 32-bit memory BAR's size is a power of two"},
      {R"([{"device": 0, "bars": [{"type": "mem64", "size": 16}, {"type": "mem64", "size": 16}, {"type": "mem64", "size": 16}, {"size": 16}]}])",
       "/hub/root_ports/0/devices/0/bars/3: an endpoint has room for six BAR registers"},
      {R"([{"device": 0, "class_code": "0x060400", "bars": [{"size": 16}, {"type": "mem64", "size": 16}]}])",
       "/hub/root_ports/0/devices/0/bars/1: a bridge has room for two"},
      {R"([{"device": 0, "devices": []}])", "/hub/root_ports/0/devices/0/devices: only a bridge"},
      {R"([{"device": 32}])", "/hub/root_ports/0/devices/0/device: expected a number from 0 to"},
      {R"([{"device": 1}, {"device": 1}])", "/hub/root_ports/0/devices/1/device: device 1 is described twice"},
      {R"([{"device": 0, "functions": [{"function": 1}]}])", "/hub/root_ports/0/devices/0/functions: a device has a function 0"},
      {R"([{"device": 0, "bars": [{"type": "io", "size": 512}]}])", "/hub/root_ports/0/devices/0/bars/0/size: an I/O BAR's size"},
      {R"([{"device": 0, "bars": [{"size": 4096, "holes": "0x800"}]}])", "/hub/root_ports/0/devices/0/bars/0/holes: holes lie among"},
      {R"([{"device": 0, "routes_nothing": true}])", "/hub/root_ports/0/devices/0/routes_nothing: only a bridge"},
      {R"([{"device": 0, "class_code": "0x060400", "nest": 1001}])", "/hub/root_ports/0/devices/0/nest: expected a number from 0 to"},
      {R"([{"device": 0, "class_code": "0x060400", "nest": 700}])", "/hub/root_ports/0/devices: the tree holds 700 functions"},
      {R"([7])", "/hub/root_ports/0/devices/0: expected an object"},
      {R"({"device": 0})", "/hub/root_ports/0/devices: expected an array of devices"},
      {R"([{"device": 0, "pcie": {"max_width": 3}}])", "/hub/root_ports/0/devices/0/pcie/max_width: a link width"},
      {R"([{"device": 0, "bogus": 1}])", "/hub/root_ports/0/devices/0/bogus: unknown key"},
  };
  for (const auto& c : cases) {
    const std::string error = testsupport::BoardLoadError(port(c.devices));
    EXPECT_NE(error.find(c.error), std::string::npos) << c.devices << "\n  gave: " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
  }
  // The single device and the list exclude each other, even when both are empty.
  EXPECT_NE(testsupport::BoardLoadError(R"({"hub": {"root_ports": [{"port": 1, "device": {}, "devices": []}]}})")
                .find("not both"),
            std::string::npos);
}

}  // namespace
