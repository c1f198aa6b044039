/*
 * Builds two boot outcomes by hand, compares them with report::Diff and checks the resulting rows
 * by what they name. Five rows are expected: a config register with two values, a write found only
 * on the left, one found only on the right, the PPI count and the way the boot ended.
 */
#include <gtest/gtest.h>

#include "sim/report/report.h"
#include "tests/support/sim_fixture.h"

using namespace sim;

namespace {
session::WrittenLocation W(const char* loc, std::optional<std::uint64_t> v) { return {testsupport::Loc(loc), v, 1}; }
}  // namespace

TEST(Diff, ListsChangedValuesOneSidedWritesEndsAndPpis) {
  session::BootOutcome a, b;
  a.written = {W("io:0x0080/8", 0x12), W("cfg:00:1f.0+0x0f0/32", 0xFED1C001), W("mem:0xfed1c000/32", 1)};
  // A write without a value shows as "(unclaimed)", which is kept apart from a location missing on
  // one side, "(not written)".
  b.written = {W("io:0x0080/8", 0x12), W("cfg:00:1f.0+0x0f0/32", 0xFED1C000), W("io:0x0cf9/8", std::nullopt)};
  a.ppis = {{{}, "HubPolicyPpi", "BoardEarly", 0}};
  b.ppis = {{{}, "HubPolicyPpi", "BoardEarly", 0}, {{}, "HubPolicyPpi", "BoardEarly", 0}};
  b.end = hw::EndReason::Reset;
  b.endDetail = "port 0xcf9";
  const auto d = report::Diff(a, b);
  std::map<std::string, std::pair<std::string, std::string>> by;
  for (const auto& x : d) by[x.what] = {x.left, x.right};
  EXPECT_EQ(by.size(), 5u);
  EXPECT_EQ(by["cfg:00:1f.0+0x0f0/32"], (std::pair<std::string, std::string>{"0xfed1c001", "0xfed1c000"}));
  EXPECT_EQ(by["mem:0xfed1c000/32"].second, "(not written)");
  EXPECT_EQ(by["io:0x0cf9/8"], (std::pair<std::string, std::string>{"(not written)", "(unclaimed)"}));
  EXPECT_EQ(by["PPI HubPolicyPpi"], (std::pair<std::string, std::string>{"1", "2"}));
  EXPECT_TRUE(by.count("end"));
  EXPECT_FALSE(by.count("io:0x0080/8"));  // same on both sides
}
