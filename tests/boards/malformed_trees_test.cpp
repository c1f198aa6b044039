// The malformed device trees of tests/boards/malformed-trees/, each a board: every boot ends,
// the report says what the scan found, the scan writes nothing a scan has no business writing,
// puts every BAR back and takes every bus number back, and the address space it asks for below
// 4 GB is what the board's comment says.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "sim/board/platform.h"
#include "sim/hw/location.h"
#include "sim/session/session.h"
#include "tests/support/sim_fixture.h"

namespace {

const std::string kFolder = std::string(BRINGUP_SOURCE_DIR) + "/tests/boards/malformed-trees/";

struct Expected {
  const char* file;
  int mmioSize;
  const char* hubBytes;  // the report's count for the hub's ports
  const char* decision;
  std::uint32_t unsteadyBar = 0;  // a BAR whose value cannot be put back: it reads differently each time
};

const Expected kCorpus[] = {
    {"bar-reads-all-ones.jsonc", 1280, "0x00100000", "kept"},
    {"bar-mask-holes.jsonc", 1280, "0x00011000", "kept"},
    {"bar-unsteady.jsonc", 1280, "0x00008000", "kept", 0x10},
    {"function-disappears.jsonc", 1024, "0x01001000", "disabled"},
    {"fake-bridge.jsonc", 1280, "0x00200000", "kept"},
    {"deep-chain.jsonc", 1280, "0x00000000", "kept"},
    {"wide-tree.jsonc", 1280, "0x0003a000", "kept"},  // the 58 endpoints that got a bus
    {"needs-4gib.jsonc", 2048, "0x0000000100000000", "kept"},
};

// Whether a configuration write of the scan is one it may make on bus 0: the host bridge's
// graphics registers, the integrated device, the hub's root ports' and the graphics port's bus
// numbers and VGA routing. Bus numbers that wrapped to 0 would write the others.
bool ScanMayWriteOnBusZero(const sim::hw::Location& loc) {
  const unsigned dev = loc.Device(), reg = unsigned(loc.address & 0xFFF);
  if (dev == 0) return reg == 0x50 || reg == 0x54;
  if (dev == 2) return true;
  if (dev == 28 || dev == 1) return reg >= 0x18 && reg <= 0x1A || reg == 0x3E;
  return false;
}

TEST(MalformedTrees, EveryBootEndsAndTheScanStaysInsideWhatItScans) {
  for (const auto& c : kCorpus) {
    SCOPED_TRACE(c.file);
    auto platform = sim::board::LoadPlatformFile(kFolder + c.file);
    platform->machine->SetDecodeCheck(true);
    sim::session::Session session(*platform);
    const auto b = session.RunBoot();
    ASSERT_EQ(b.end, sim::hw::EndReason::Completed) << b.endDetail;

    const auto& scan = b.hardware["device_scan"];
    ASSERT_TRUE(scan.is_object()) << "the report shows the scan";
    EXPECT_FALSE(scan["functions"].empty());
    EXPECT_EQ(scan["bytes"]["hub_ports"], c.hubBytes);
    EXPECT_EQ(scan["integrated_graphics"]["decision"], c.decision);
    EXPECT_TRUE(scan["bus_numbers_left"].empty()) << scan["bus_numbers_left"].dump();
    EXPECT_EQ(b.records["AgentPolicyPpi"]["GraphicsConfig.MmioSize"], c.mmioSize);

    // The step: from its first write of the graphics control 0:0.0 + 0x50 to its last write of
    // the integrated device's BAR 0:2.0 + 0x14.
    const auto agentCfgWrite = [&](const sim::hw::TraceRecord& r, unsigned dev, unsigned reg) {
      return b.actors[r.actor] == "AgentBringup" && r.space == sim::hw::Space::Cfg && r.dir == sim::hw::Dir::Write &&
             r.Loc().Bus() == 0 && r.Loc().Device() == dev && r.Loc().Register() == reg;
    };
    std::size_t first = b.trace.size(), last = 0;
    for (std::size_t i = 0; i < b.trace.size(); ++i) {
      if (first == b.trace.size() && agentCfgWrite(b.trace[i], 0, 0x50)) first = i;
      if (agentCfgWrite(b.trace[i], 2, 0x14)) last = i;
    }
    ASSERT_LT(first, last);
    for (std::size_t i = first; i <= last; ++i) {
      const auto& r = b.trace[i];
      if (b.actors[r.actor] != "AgentBringup") continue;
      const auto loc = r.Loc();
      // In memory the step reaches only the integrated device's registers at the policy's
      // temporary base and MchBar + 0x5F0C: a bus the configuration window does not reach would
      // land elsewhere (buses 0xED and up are MchBar, DmiBar, flash).
      if (r.space == sim::hw::Space::Mem)
        EXPECT_TRUE((r.address >= 0xE0000000 && r.address < 0xE0400000) || r.address == 0xFED15F0C)
            << "outside what the step may touch: " << sim::hw::FormatLocation(loc);
      if (r.space != sim::hw::Space::Cfg || r.dir != sim::hw::Dir::Write) continue;
      // The only write that may find nobody: the one that lets a device take its bus number.
      if (r.status == sim::hw::AccessStatus::Unclaimed)
        EXPECT_TRUE(testsupport::IsScanProbe(r)) << "a write to nobody: " << sim::hw::FormatLocation(loc);
      if (loc.Bus() == 0) EXPECT_TRUE(ScanMayWriteOnBusZero(loc)) << sim::hw::FormatLocation(loc);
    }
    // Every BAR of the trees holds what it held before the scan.
    platform->machine->Pci().ForEach([&](unsigned, unsigned, unsigned, sim::hw::PciFunction& fn) {
      if (fn.Name().find('/') == std::string::npos || !fn.Visible() || fn.IsBridge()) return;
      for (std::uint32_t reg = 0x10; reg <= 0x24; reg += 4)
        if (const auto* spec = fn.Config().Find(reg); spec && reg != c.unsteadyBar)
          EXPECT_EQ(fn.Config().Get(reg, 4), spec->reset) << fn.Name() << " + " << sim::hw::Hex(reg, 1);
    });
  }
}

TEST(MalformedTrees, EveryBoardOfTheFolderIsInTheTable) {
  std::set<std::string> files, listed;
  for (const auto& entry : std::filesystem::directory_iterator(kFolder))
    if (entry.path().extension() == ".jsonc") files.insert(entry.path().filename().string());
  for (const auto& c : kCorpus) listed.insert(c.file);
  EXPECT_EQ(files, listed);
}

// What the report says the scan found, for the cases where that is the point.
TEST(MalformedTrees, TheReportNamesWhatWasWrongWithEachBar) {
  const auto notes = [](const std::string& file) {
    auto platform = sim::board::LoadPlatformFile(kFolder + file);
    sim::session::Session session(*platform);
    const auto b = session.RunBoot();
    std::vector<std::string> out;
    for (const auto& f : b.hardware["device_scan"]["functions"])
      if (f.contains("bars"))
        for (const auto& bar : f["bars"])
          if (bar.contains("note") && f["root"] != "integrated") out.push_back(bar["note"].get<std::string>());
    return out;
  };
  EXPECT_EQ(notes("bar-reads-all-ones.jsonc"), std::vector<std::string>{"reads all ones: not probed"});
  EXPECT_EQ(notes("bar-unsteady.jsonc"), std::vector<std::string>{"readings disagree: not counted"});
  EXPECT_EQ(notes("bar-mask-holes.jsonc"), (std::vector<std::string>{"size mask has holes: its lowest bit counted",
                                                                      "size mask has holes: its lowest bit counted"}));
}

}  // namespace

namespace {

sim::session::BootOutcome BootCorpus(const std::string& file) {
  auto platform = sim::board::LoadPlatformFile(kFolder + file);
  sim::session::Session session(*platform);
  return session.RunBoot();
}

std::vector<sim::hw::TraceRecord> Writes(const sim::session::BootOutcome& b, const std::string& loc) {
  return testsupport::Accesses(b.trace, sim::hw::Dir::Write, loc);
}

TEST(MalformedTrees, AChainDeeperThanTheBoundIsNumberedToTheBoundOnly) {
  const auto b = BootCorpus("deep-chain.jsonc");
  // Port 0's bus is 1; the chain's bridges sit at device 0 of buses 1, 2, 3, ... and the 32 below
  // the port are given buses 2 to 33.
  unsigned numbered = 0, highest = 0;
  for (const auto& r : b.trace)
    if (b.actors[r.actor] == "AgentBringup" && r.space == sim::hw::Space::Cfg && r.dir == sim::hw::Dir::Write &&
        r.Loc().Bus() != 0 && r.Loc().Register() == 0x19 && r.width == 1) {
      ++numbered;
      highest = std::max(highest, unsigned(r.value));
    }
  EXPECT_EQ(numbered, 32u);
  EXPECT_EQ(highest, 33u);
  EXPECT_EQ(b.hardware["device_scan"]["display"], "none found") << "out of reach";
}

TEST(MalformedTrees, ABarThatReadsAllOnesIsNotWritten) {
  const auto b = BootCorpus("bar-reads-all-ones.jsonc");
  EXPECT_TRUE(Writes(b, "cfg:01:00.0+0x10/32").empty());
  EXPECT_EQ(Writes(b, "cfg:01:00.0+0x14/32").size(), 3u) << "the BAR beside it is sized";
}

}  // namespace
