// Whole boots of the default board: everything the firmware touches is modelled, every module
// runs to success, and a run is a pure function of its board.
#include <gtest/gtest.h>

#include "sim/foundation/module_table.h"
#include "tests/support/sim_fixture.h"

namespace {

using sim::hw::AccessStatus;

TEST(DefaultBoardBoot, TouchesNothingTheModelDoesNotDecode) {
  const auto run = testsupport::BootBoard("{}", 2);
  for (const auto& b : run.boots) {
    EXPECT_EQ(testsupport::UnclaimedBesidesProbes(b), 0u) << "boot " << b.index;
    for (const auto& r : b.trace)
      if (!testsupport::IsScanProbe(r))
        EXPECT_EQ(r.status, AccessStatus::Ok) << "boot " << b.index << ": " << sim::hw::FormatLocation(r.Loc()) << " by "
                                            << b.actors[r.actor];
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
