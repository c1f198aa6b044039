// The board's link settings: the defaults describe a working link, and each value that cannot
// describe one is refused in one line naming its field.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/pcie_link/link_fixture.h"

using namespace pcie_link_test;

TEST(PcieLinkSettings, TheDefaultsDescribeAWorking8GTsX16Link) {
  const PcieLinkSettings s;
  EXPECT_NO_THROW(ValidatePcieLinkSettings(s));
  VirtualClock clock;
  PcieLink link(clock, s);
  // Both times are needed. After trainingNs alone an 8 GT/s link is still equalizing at 2.5 GT/s,
  // so LinkUp() would be false here.
  clock.Advance(s.trainingNs + s.equalizationNs);
  EXPECT_TRUE(link.Status().LinkUp());
  EXPECT_EQ(link.Status().speed, kSpeed8GT);
  EXPECT_EQ(link.Status().width, 16u);
}

TEST(PcieLinkSettings, EachImpossibleValueIsRefusedNamingItsField) {
  struct Case {
    std::function<void(PcieLinkSettings&)> set;
    std::string message;
  };
  // Each message is the start of the expected text. An entry may stop before the hint in brackets,
  // as the second does: its value is kMaxLinkTimeNs + 1, 10000000001, one past the 10 s limit.
  const Case cases[] = {
      {[](PcieLinkSettings& s) { s.trainingNs = 0; }, "trainingNs: 0 is not a link time (1 ns to 10 s, given in ns)"},
      {[](PcieLinkSettings& s) { s.trainingNs = kMaxLinkTimeNs + 1; }, "trainingNs: 10000000001 is not a link time"},
      {[](PcieLinkSettings& s) { s.equalizationNs = 0; }, "equalizationNs: 0 is not a link time"},
      {[](PcieLinkSettings& s) { s.partner.maxSpeed = 0; }, "partner/maxSpeed: 0 is not a speed (1, 2 or 3)"},
      {[](PcieLinkSettings& s) { s.partner.maxSpeed = 4; }, "partner/maxSpeed: 4 is not a speed"},
      {[](PcieLinkSettings& s) { s.partner.maxWidth = 0; }, "partner/maxWidth: 0 is not a link width"},
      {[](PcieLinkSettings& s) { s.partner.maxWidth = 12; }, "partner/maxWidth: 12 is not a link width (1, 2, 4, 8 or 16)"},
      {[](PcieLinkSettings& s) { s.partner.maxWidth = 32; }, "partner/maxWidth: 32 is not a link width"},
      {[](PcieLinkSettings& s) { s.faults.speedCap = 4; }, "faults/speedCap: 4 is not a speed (0 for none, 1, 2 or 3)"},
      {[](PcieLinkSettings& s) { s.faults.failsAboveSpeed = 9; }, "faults/failsAboveSpeed: 9 is not a speed"},
      {[](PcieLinkSettings& s) { s.faults.dropsAfterRetrain = s.faults.trainsOnlyAfterRetrain = true; },
       "faults/dropsAfterRetrain: contradicts faults/trainsOnlyAfterRetrain"},
  };
  for (const Case& c : cases) {
    // Fresh defaults for each case leave the value under test as the only reason to refuse.
    PcieLinkSettings s;
    c.set(s);
    try {
      ValidatePcieLinkSettings(s);
      // Reached only when nothing was thrown. It records the failure and lets the remaining cases
      // run; an exception of another type is not caught below and fails the test.
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const PcieLinkSettingsError& e) {
      const std::string what = e.what();
      // rfind from position 0 can match only at the start, so the field name must come first in
      // the message.
      EXPECT_EQ(what.rfind(c.message, 0), 0u) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
}

TEST(PcieLinkSettings, TheEdgesOfEachRangeAreAccepted) {
  PcieLinkSettings s;
  s.trainingNs = 1;
  // The longest time accepted; one nanosecond more is refused in the test above.
  s.equalizationNs = kMaxLinkTimeNs;
  s.partner.maxSpeed = kSpeed2_5GT;
  s.partner.maxWidth = 1;
  s.faults.speedCap = kSpeed8GT;
  EXPECT_NO_THROW(ValidatePcieLinkSettings(s));
  for (unsigned w : kLinkWidths) {
    // The other fields keep their edge values from above, so each width is tried together with
    // them.
    s.partner.maxWidth = w;
    EXPECT_NO_THROW(ValidatePcieLinkSettings(s)) << w;
  }
}

TEST(PcieLinkSettings, ALinkIsNeverBuiltFromSettingsThatFailValidation) {
  PcieLinkSettings s;
  s.partner.maxWidth = 3;
  VirtualClock clock;
  EXPECT_THROW(PcieLink(clock, s), PcieLinkSettingsError);
  // A refused link must leave no event on the clock, which outlives it: a training end firing
  // later would act on an object that was never built.
  EXPECT_EQ(clock.Pending(), 0u);
}
