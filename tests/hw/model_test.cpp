/*
 * Exercises the simulated hardware from single registers up to a whole machine. The first tests
 * drive register files and PCI functions directly; the later ones build a machine from board text
 * and run firmware-style accesses in it. Such a run returns the trace of its accesses, and the
 * virtual clock moves by their cost or by an explicit advance, so timer, update and cost checks
 * depend on the order of runs and advances.
 */
#include <gtest/gtest.h>

#include "firmware/platform/pci_config.h"
#include "firmware/platform/register_access.h"
#include "sim/hw/devices/acpi_block.h"
#include "sim/hw/devices/config_window.h"
#include "sim/hw/pci.h"
#include "sim/hw/register_file.h"
#include "tests/support/sim_fixture.h"

using namespace testsupport;
using namespace sim::hw;

TEST(RegisterFile, BusWritesObeyReadOnlyAndWriteOneToClearMasks) {
  RegisterFile regs(16);
  // The third value is what a reset restores. The write of 0xFF30 below therefore starts from
  // 0x00F0 and leaves 0x00C0.
  regs.Define({0x0, 2, 0x00F0, /*readOnly=*/0xFF00, /*w1c=*/0x00F0, "STS"});
  regs.Define({0x4, 4, 0x12345678, 0, 0, "PLAIN"});
  EXPECT_EQ(regs.Write(0x0, 2, 0xFF30), AccessStatus::Ok);  // clears bits 4 and 5, cannot touch the high byte
  EXPECT_EQ(regs.Get(0x0, 2), 0x00C0u);
  EXPECT_EQ(regs.Write(0x0, 2, 0x000F), AccessStatus::Ok);  // plain bits take the value, w1c bits keep theirs
  EXPECT_EQ(regs.Get(0x0, 2), 0x00CFu);
  // Offset 5 is the second byte of the dword at 4, so only bits 15:8 change, from 0x56 to 0xAA.
  EXPECT_EQ(regs.Write(0x5, 1, 0xAA), AccessStatus::Ok);  // a byte inside a dword register
  EXPECT_EQ(regs.Get(0x4, 4), 0x1234AA78u);
  regs.Reset(ResetKind::Cold);
  EXPECT_EQ(regs.Get(0x0, 2), 0x00F0u);
  EXPECT_EQ(regs.Get(0x4, 4), 0x12345678u);
}

TEST(RegisterFile, ResumeWellRegistersSurviveResetsButNotAPowerLoss) {
  RegisterFile regs(8);
  // With the resume well named, a cold reset keeps the value; the registers of the test above name
  // no well and go back to their defaults on the same reset.
  regs.Define({0x0, 4, 0, 0, 0, "WELL", Well::Resume});
  EXPECT_EQ(regs.Write(0, 4, 0xCAFE), AccessStatus::Ok);
  regs.Reset(ResetKind::Warm);
  EXPECT_EQ(regs.Get(0, 4), 0xCAFEu);
  regs.Reset(ResetKind::Cold);
  EXPECT_EQ(regs.Get(0, 4), 0xCAFEu);
  regs.Reset(ResetKind::PowerLoss);
  EXPECT_EQ(regs.Get(0, 4), 0u);
}

TEST(Pci, BarsSizeLikeRealBars) {
  PciFunction fn("endpoint", {0x1111, 0x2222, 1, 0x020000, 0});
  fn.DefineBar(0, 0x4000, 0x0);  // 16 KiB memory
  fn.DefineBar(1, 0x20, 0x1);    // 32 ports of I/O
  std::uint32_t v = 0;
  // Writing all ones leaves only the address bits the BAR implements: 16 KiB gives 0xFFFFC000, and
  // 32 ports give 0xFFFFFFE0 plus the I/O flag in bit 0.
  fn.ConfigWrite(0x10, 4, 0xFFFFFFFF);
  fn.ConfigRead(0x10, 4, v);
  EXPECT_EQ(v, 0xFFFFC000u);
  fn.ConfigWrite(0x14, 4, 0xFFFFFFFF);
  fn.ConfigRead(0x14, 4, v);
  EXPECT_EQ(v, 0xFFFFFFE1u);
  fn.ConfigWrite(0x10, 4, 0xFE400000);
  EXPECT_EQ(fn.BarBase(0), 0xFE400000u);
  // Holding a base is not enough to decode; the command register must enable the space too.
  EXPECT_FALSE(fn.BarDecodes(0));
  // Bit 1 enables memory space only, so the I/O BAR, which needs bit 0, stays off.
  fn.ConfigWrite(0x04, 2, 0x0002);
  EXPECT_TRUE(fn.BarDecodes(0));
  EXPECT_FALSE(fn.BarDecodes(1));
}

namespace {
// Bus 0 root port 0:28.0 with a bridge behind it at 1:0.0 and an endpoint at 2:3.0 behind that.
struct Tree {
  PciTopology topo;
  PciFunction* port;
  PciFunction* bridge;
  PciFunction* endpoint;
  // The tree is built from the inside out because each attach hands ownership to the parent. The
  // raw pointers are taken before the moves and stay valid as long as the topology lives.
  Tree() {
    auto p = std::make_unique<PciFunction>("root-port", PciIdentity{0x1, 0x2, 0, 0x060400, 1});
    auto b = std::make_unique<PciFunction>("bridge", PciIdentity{0x1, 0x3, 0, 0x060400, 1});
    auto e = std::make_unique<PciFunction>("endpoint", PciIdentity{0x1, 0x4, 0, 0x020000, 0});
    endpoint = e.get();
    b->Attach(3, 0, std::move(e));
    bridge = b.get();
    p->Attach(0, 0, std::move(b));
    port = p.get();
    topo.AttachRoot(28, 0, std::move(p));
  }
  // Writes the secondary and subordinate bus numbers as single bytes, leaving the primary number
  // at 0x18 alone.
  void Buses(PciFunction* f, unsigned sec, unsigned sub) {
    f->ConfigWrite(0x19, 1, sec);
    f->ConfigWrite(0x1A, 1, sub);
  }
};
}  // namespace

TEST(Pci, ConfigurationRequestsRouteByBusNumbers) {
  Tree t;
  EXPECT_EQ(t.topo.Route(1, 0, 0), nullptr);  // the port forwards nothing before it has a bus
  t.Buses(t.port, 1, 5);
  EXPECT_EQ(t.topo.Route(1, 0, 0), t.bridge);
  // Bus 2 lies in the port's range 1 to 5, but the bridge has no bus numbers yet, so the request
  // ends there.
  EXPECT_EQ(t.topo.Route(2, 3, 0), nullptr);
  t.Buses(t.bridge, 2, 5);
  EXPECT_EQ(t.topo.Route(2, 3, 0), t.endpoint);
  EXPECT_EQ(t.topo.Route(2, 4, 0), nullptr);
  EXPECT_EQ(t.topo.Route(6, 3, 0), nullptr);  // past the port's subordinate bus
  t.Buses(t.port, 1, 1);                       // the port narrows: bus 2 is cut off
  EXPECT_EQ(t.topo.Route(2, 3, 0), nullptr);
  // A function on bus 0 is found whatever bus numbers the port holds.
  EXPECT_EQ(t.topo.Route(0, 28, 0), t.port);
}

TEST(ConfigWindow, DecodesWhereTheHostBridgePutsItAndOnlyWhenEnabled) {
  struct Case {
    std::uint64_t pciexbar;
    std::uint64_t base, size;
    bool enabled;
  } cases[] = {{0xF8000005, 0xF8000000, 64u << 20, true}, {0xF8000003, 0xF8000000, 128u << 20, true},
               {0xE0000001, 0xE0000000, 256u << 20, true}, {0xF8000004, 0xF8000000, 64u << 20, false}};
  for (const auto& c : cases) {
    // Bit 0 is the enable and bits 2:1 choose the size: 0 is 256 MiB, 1 is 128 and 2 is 64. So
    // 0xF8000005 is an enabled 64 MiB window, and base and size are still decoded when the enable
    // is clear.
    const Range r = ConfigWindow::WindowFor(c.pciexbar);
    EXPECT_EQ(r.base, c.base);
    EXPECT_EQ(r.size, c.size);
    EXPECT_EQ(r.enabled, c.enabled);
  }
  MachineFixture fx;
  // The write goes through the configuration ports, which keep working once the window is off; the
  // read after it uses the window and finds nobody.
  fx.Run([] { pci::Port::Write32(pci::Offset(0, 0, 0, 0x60), 0xF8000004); });  // firmware turns it off
  std::uint16_t id = 0;
  fx.Run([&] { id = pci::FixedWindow::Read16(pci::Offset(0, 31, 0, 0x02)); });
  EXPECT_EQ(id, 0xFFFF);
}

TEST(AcpiBlock, DecodesAtPmBaseOnlyWithTheEnableBitAndTheTimerRunsAtItsRate) {
  // Bit 0 of 0x0501 only marks an I/O base, so the block sits at 0x500 and its timer at 0x508. It
  // stays silent until bit 7 of the register at 0x44 is set.
  MachineFixture fx(R"({"init": {"cfg:00:1f.0+0x40/32": "0x0501"}})");
  std::uint32_t off = 0, t0 = 0, t1 = 0;
  fx.Run([&] { off = reg::Io::Read32(0x508); });
  EXPECT_EQ(off, 0xFFFFFFFFu);
  fx.Set("cfg:00:1f.0+0x44/8", 0x80);
  fx.Run([&] { t0 = reg::Io::Read32(0x508); });
  fx.M().Clock().Advance(1'000'000'000);  // one second
  fx.Run([&] { t1 = reg::Io::Read32(0x508); });
  EXPECT_EQ(t1 >> 24, 0u);
  // The mask keeps the difference right even if the 24-bit counter wraps between the reads.
  EXPECT_NEAR(double((t1 - t0) & 0xFFFFFF), 3579545.0, 2.0) << "ticks per second";
  // The time is one full wrap of 0x1000000 ticks plus 1000 ns, and 1000 ns is about 3.58 ticks, so
  // the counter shows 3.
  EXPECT_EQ(AcpiBlock::PmTimerAt(0x1000000ull * 1'000'000'000ull / 3579545 + 1000), 3u);  // wrapped
}

TEST(Cmos, IndexCarriesTheNmiMaskAndUpdateInProgressFollowsTheClock) {
  MachineFixture fx;
  std::uint8_t a = 0;
  fx.Run([&] {
    reg::Io::Write8(0x70, 0x80 | 0x0A);
    a = reg::Io::Read8(0x71);
  });
  EXPECT_EQ(a & 0x80, 0);  // early in the second
  EXPECT_EQ(fx.Get("cmos:0x0a"), 0x26u);
  // Stops 100 us before the next full second, inside the update window. The subtraction is
  // unsigned and needs the clock to be before that point already.
  fx.M().Clock().Advance(1'000'000'000 - 100'000 - fx.M().Clock().NowNs() % 1'000'000'000);
  fx.Run([&] { a = reg::Io::Read8(0x71); });
  EXPECT_EQ(a & 0x80, 0x80);  // inside the last 244 us
  // The index port still selects register 0x0A from the first run, so the data write lands there.
  fx.Run([&] { reg::Io::Write8(0x71, 0xA6); });
  EXPECT_EQ(fx.Get("cmos:0x0a") & 0x7F, 0x26u);  // UIP is the hardware's, not software's
}

TEST(Cmos, AStuckUpdateNeverClears) {
  MachineFixture fx(R"({"cmos": {"update_stuck": true}})");
  // Five reads 300 ms apart span 1.2 s, more than a full update cycle, so a flag that followed the
  // clock would be seen clear.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(fx.Get("cmos:0x0a") & 0x80, 0x80u);
    fx.M().Clock().Advance(300'000'000);
  }
}

TEST(Trace, ConsecutiveReadsOfOneRegisterCollapseAndCountsStayExact) {
  MachineFixture fx(R"({"init": {"cfg:00:1f.0+0x40/32": "0x1801", "cfg:00:1f.0+0x44/8": "0x80"}})");
  const auto trace = fx.Run([] {
    for (int i = 0; i < 1000; ++i) reg::Io::Read32(0x1808);
    reg::Io::Write8(0x80, 0x12);
    reg::Io::Read32(0x1808);
  });
  // The write to port 0x80 splits the timer reads, so the last read starts an entry of its own.
  // The timer moves on at each read, yet differing values still collapse, with the first and last
  // ones kept.
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_EQ(trace[0].repeat, 1000u);
  EXPECT_LT(trace[0].firstValue, trace[0].value);
  EXPECT_GT(trace[0].lastTimeNs, trace[0].timeNs);
  EXPECT_EQ(trace[2].repeat, 1u);
  EXPECT_EQ(fx.M().Tracer().Reads(), 1001u);
  EXPECT_EQ(fx.M().Tracer().Writes(), 1u);
}

TEST(Trace, UnclaimedAccessesReadAllOnesAndAreMarked) {
  MachineFixture fx;
  std::uint32_t v = 0;
  const auto trace = fx.Run([&] {
    v = reg::Mem::Read32(0xFEB00000);
    reg::Io::Write16(0x2F0, 0x1);
  });
  EXPECT_EQ(v, 0xFFFFFFFFu);
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0].status, AccessStatus::Unclaimed);
  EXPECT_EQ(trace[1].status, AccessStatus::Unclaimed);
  EXPECT_EQ(fx.M().Tracer().Unclaimed(), 2u);
}

TEST(Faults, AnErrorIsKeptApartFromAnUnclaimedAccess) {
  MachineFixture fx(R"({"faults": [{"loc": "cfg:00:1f.0+0x02/16", "kind": "error"}]})");
  std::uint16_t id = 0;
  const auto trace = fx.Run([&] { id = pci::FixedWindow::Read16(pci::Offset(0, 31, 0, 0x02)); });
  // The firmware sees all ones just as for an unclaimed access; only the trace status tells the
  // two apart.
  EXPECT_EQ(id, 0xFFFF);
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].status, AccessStatus::DeviceError);
  EXPECT_EQ(fx.M().Tracer().Unclaimed(), 0u);
  // The neighbouring register still answers.
  std::uint16_t vendor = 0;
  fx.Run([&] { vendor = pci::FixedWindow::Read16(pci::Offset(0, 31, 0, 0x00)); });
  EXPECT_EQ(vendor, 0x0C0D);
}

TEST(Costs, EveryAccessSpendsItsKindsVirtualTime) {
  MachineFixture fx(R"({"timing": {"io_ns": 1000, "mem_ns": 50}})");
  const std::uint64_t t0 = fx.M().Clock().NowNs();
  fx.Run([] {
    reg::Io::Read8(0x61);
    reg::Mem::Read32(0xFEF00000);
    pci::Port::Read16(pci::Offset(0, 31, 0, 2));  // two port accesses
  });
  // The configuration read through the ports costs two I/O accesses, one for the address and one
  // for the data, which makes 3050 ns in all.
  EXPECT_EQ(fx.M().Clock().NowNs() - t0, 1000u + 50u + 2000u);
}
