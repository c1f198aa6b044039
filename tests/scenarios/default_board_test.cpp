// Whole boots of the default board: everything the firmware touches is modelled, every module
// runs to success, and a run is a pure function of its board.
#include <gtest/gtest.h>

#include "sim/foundation/module_table.h"
#include "tests/support/sim_fixture.h"

namespace {

using sim::hw::AccessStatus;

// The graphics-port root ports the default board's x16 layout does not have: 0:1.1 and 0:1.2.
// The agent module's lane settings and port step touch all three ports whatever the layout, as
// the hardware allows (a function that is not there reads all ones and drops writes), so those
// accesses, and only those, go unclaimed.
bool AbsentGraphicsPort(const sim::hw::TraceRecord& r) {
  if (r.space != sim::hw::Space::Cfg) return false;
  const auto l = r.Loc();
  return l.Bus() == 0 && l.Device() == 1 && (l.Function() == 1 || l.Function() == 2);
}

TEST(DefaultBoardBoot, TouchesNothingTheModelDoesNotDecode) {
  const auto run = testsupport::BootBoard("{}", 2);
  for (const auto& b : run.boots) {
    std::uint64_t expected = 0;  // the device scan's probes and the accesses to ports the layout lacks
    for (const auto& r : b.trace) {
      if (testsupport::IsScanProbe(r) || (r.status == AccessStatus::Unclaimed && AbsentGraphicsPort(r))) {
        expected += r.repeat;
        continue;
      }
      EXPECT_EQ(r.status, AccessStatus::Ok) << "boot " << b.index << ": " << sim::hw::FormatLocation(r.Loc()) << " by "
                                            << b.actors[r.actor];
    }
    EXPECT_EQ(b.unclaimed, expected) << "boot " << b.index << ": nothing else goes unclaimed";
  }
}

TEST(DefaultBoardBoot, EveryModuleOfTheBuildRunsAndSucceeds) {
  const auto run = testsupport::BootBoard();
  const auto& b = run.boots[0];
  ASSERT_EQ(b.end, sim::hw::EndReason::Completed) << b.endDetail;
  std::size_t firmware = 0;
  for (const auto& d : b.dispatched) {
    EXPECT_TRUE(d.ran) << d.name;
    EXPECT_EQ(d.status, 0u) << d.name;
  }
  for (const auto& m : sim::foundation::FirmwareModules())
    for (const auto& d : b.dispatched) firmware += d.name == m.name;
  EXPECT_EQ(firmware, sim::foundation::FirmwareModules().size());
}

TEST(DefaultBoardBoot, TwoRunsOfOneBoardAreTheSameToTheAccess) {
  const auto a = testsupport::BootBoard("{}", 2);
  const auto b = testsupport::BootBoard("{}", 2);
  for (int boot = 0; boot < 2; ++boot) {
    const auto& ta = a.boots[boot].trace;
    const auto& tb = b.boots[boot].trace;
    ASSERT_EQ(ta.size(), tb.size()) << "boot " << boot + 1;
    for (std::size_t i = 0; i < ta.size(); ++i) {
      ASSERT_EQ(ta[i].timeNs, tb[i].timeNs) << i;
      ASSERT_EQ(ta[i].address, tb[i].address) << i;
      ASSERT_EQ(ta[i].value, tb[i].value) << i;
      ASSERT_EQ(ta[i].repeat, tb[i].repeat) << i;
    }
  }
}

}  // namespace
