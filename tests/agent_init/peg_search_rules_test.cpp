// The preset search's decisions: when it may run, the port table of every layout, which ports are
// measured, the choice among the candidates and the preset each lane finally gets.
#include <gtest/gtest.h>

#include <vector>

#include "firmware/agent_init/graphics_port/peg_search_rules.h"
#include "firmware/platform/processor.h"

using namespace agent_init;

// Checks the search rules on hand-filled structs, with no modelled machine behind them. Policy,
// processor family and step decide whether a search may run; layout and probed widths become a
// port table, whose entries are then marked as needing the search or not. Measured margins are
// merged into two arrays that hold the best preset and margin of a lane so far, and the final
// preset comes from that result, the policy or the saved block. InitSearchResults has to run
// before the merges, and the merges must follow the candidate order, because a tie keeps the value
// already there.
TEST(SearchGate, AnyPortMayRunGen3WhenASpeedIsAutomaticOrEight) {
  // One port at 0 or 3 is enough, wherever it stands: {3, 1, 1} passes on the first port alone.
  // {4, 5, 6} fails, so the rule is a match on those two values and not "3 or more".
  const struct {
    UINT8 s0, s1, s2;
    bool may;
  } cases[] = {{1, 2, 1, false}, {2, 2, 2, false}, {1, 2, 0, true}, {3, 1, 1, true},
               {1, 3, 2, true},  {4, 5, 6, false}, {0, 0, 0, true}};
  for (const auto& c : cases) {
    AgentPcieConfig p{};
    p.PegMaxLinkSpeed[0] = c.s0;
    p.PegMaxLinkSpeed[1] = c.s1;
    p.PegMaxLinkSpeed[2] = c.s2;
    EXPECT_EQ(AnyPortMayRunGen3(p), c.may) << int(c.s0) << int(c.s1) << int(c.s2);
  }
}

TEST(SearchGate, EarlyClassStepsAndReversedLanesStopTheSearch) {
  AgentPcieConfig p{};  // all automatic
  // The zeroed config passes the speed rule, so these results depend on family, step and the last
  // argument. 306C0 is refused at steps 0 and 1 and accepted at 2, while 40660 is accepted at step
  // 0: the step limit belongs to the family.
  EXPECT_FALSE(SearchAllowed(p, fwlib::CpuFamily306C0, 0, 0));
  EXPECT_FALSE(SearchAllowed(p, fwlib::CpuFamily306C0, 1, 0));
  EXPECT_TRUE(SearchAllowed(p, fwlib::CpuFamily306C0, 2, 0));
  EXPECT_TRUE(SearchAllowed(p, fwlib::CpuFamily40660, 0, 0));
  EXPECT_FALSE(SearchAllowed(p, fwlib::CpuFamily40660, 1, 1u << 20));
  // The complement sets all bits except 20, so this shows that no other bit of the word stops the
  // search.
  EXPECT_TRUE(SearchAllowed(p, fwlib::CpuFamily40660, 1, ~(1u << 20)));
  // Family, step and bit 20 would all allow a search here; speed 2 on all three ports is what
  // refuses it.
  p.PegMaxLinkSpeed[0] = p.PegMaxLinkSpeed[1] = p.PegMaxLinkSpeed[2] = 2;
  EXPECT_FALSE(SearchAllowed(p, fwlib::CpuFamily40660, 1, 0));
}

namespace {

// Widths are given in function order. A layout with fewer ports ignores the surplus: X16 lists one
// port from widths 16, 8, 4.
SearchPortProbe AllPresent(UINT8 w0, UINT8 w1, UINT8 w2) { return {{true, true, true}, {w0, w1, w2}}; }

// Reads the first LaneCount entries of Lanes, so one comparison checks count, values and order and
// ignores whatever lies beyond the count.
std::vector<int> LanesOf(const PegSearchPort& p) { return std::vector<int>(p.Lanes, p.Lanes + p.LaneCount); }

// Both ends are included: Range(0, 15) is sixteen lanes.
std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

}  // namespace

TEST(ListSearchPorts, EveryLayoutWithAndWithoutLowLanes) {
  const struct {
    LaneLayout layout;
    bool low;
    std::vector<std::vector<int>> lanes;  // per listed port, functions 0, 1, 2 in order
  } cases[] = {
      {LaneLayout::X16, false, {Range(0, 15)}},
      {LaneLayout::X16, true, {Range(2, 15)}},
      {LaneLayout::Other1, false, {Range(0, 15)}},
      {LaneLayout::X8X8, false, {Range(0, 7), Range(8, 15)}},
      {LaneLayout::X8X8, true, {Range(2, 7), Range(10, 15)}},
      {LaneLayout::X8X4X4, false, {Range(0, 7), Range(8, 11), Range(12, 15)}},
      {LaneLayout::X8X4X4, true, {Range(2, 7), Range(10, 11), Range(14, 15)}},
  };
  for (const auto& c : cases) {
    PegSearchPort ports[kPegPorts];
    // One probe serves all the layouts because a width above the port's nominal lanes is cut to
    // them: in X8X4X4 function 0 reports 16 but lists 0..7, and function 1 reports 8 but lists
    // 8..11. With `low` set, the first two lanes of a port are left out, so 8..11 becomes 10..11.
    const UINT32 count = ListSearchPorts(ports, c.layout, AllPresent(16, 8, 4), c.low);
    // A wrong count must end the test here, since the loop below indexes c.lanes by it.
    ASSERT_EQ(count, c.lanes.size()) << int(c.layout);
    for (UINT32 i = 0; i < count; ++i) {
      // Function equals the position in the table only because all functions answer here; with
      // 0:1.1 missing, entry 1 is function 2.
      EXPECT_EQ(ports[i].Function, i);
      EXPECT_EQ(ports[i].PortIndex, i);
      EXPECT_EQ(ports[i].Bus, 0);
      EXPECT_EQ(ports[i].Device, 1);
      // The state of a port before anything is known of its device: search needed, not stable, no
      // endpoint.
      EXPECT_EQ(ports[i].NeedsSearch, 1);
      EXPECT_EQ(ports[i].Stable, 0);
      EXPECT_EQ(ports[i].Gen3Endpoint, 0);
      EXPECT_EQ(ports[i].EndpointId, 0u);
      EXPECT_EQ(ports[i].EndpointMaxSpeed, 0);
      EXPECT_EQ(LanesOf(ports[i]), c.lanes[i]) << "layout " << int(c.layout) << " low " << c.low << " port " << i;
    }
  }
}

TEST(ListSearchPorts, OnlyAnsweringFunctionsAreListedAndKeepTheirOwnLanes) {
  PegSearchPort ports[kPegPorts];
  SearchPortProbe probe = AllPresent(8, 4, 4);
  probe.Present[1] = false;
  // The table is packed, so the missing function leaves no gap. Lanes follow from function and
  // layout, not from the position, which would suggest 8..11 for entry 1.
  ASSERT_EQ(ListSearchPorts(ports, LaneLayout::X8X4X4, probe, false), 2u);
  EXPECT_EQ(ports[1].Function, 2);
  EXPECT_EQ(LanesOf(ports[1]), Range(12, 15)) << "0:1.2 keeps lanes 12..15 when 0:1.1 is missing";

  probe = AllPresent(16, 8, 8);
  EXPECT_EQ(ListSearchPorts(ports, LaneLayout::X16, probe, false), 1u) << "x16 has no second or third port";
  probe.Present[0] = false;
  EXPECT_EQ(ListSearchPorts(ports, LaneLayout::X16, probe, false), 0u);
}

TEST(ListSearchPorts, TheNegotiatedWidthChoosesTheLanesWithinTheNominalOnes) {
  PegSearchPort ports[kPegPorts];
  ListSearchPorts(ports, LaneLayout::X16, AllPresent(8, 0, 0), false);
  EXPECT_EQ(LanesOf(ports[0]), Range(0, 7)) << "an x8 card in the x16 slot";
  ListSearchPorts(ports, LaneLayout::X16, AllPresent(0, 0, 0), true);
  EXPECT_EQ(ports[0].LaneCount, 0) << "no link: no lanes, and no count below zero";
  // Width 1 covers lane 0, which is itself one of the two lanes left out. The count stops at 0
  // where 1 - 2 would be negative.
  ListSearchPorts(ports, LaneLayout::X16, AllPresent(1, 0, 0), true);
  EXPECT_EQ(ports[0].LaneCount, 0);
  ListSearchPorts(ports, LaneLayout::X8X4X4, AllPresent(63, 63, 63), false);
  EXPECT_EQ(LanesOf(ports[0]), Range(0, 7)) << "a width field of 63 never reaches the next port";
  EXPECT_EQ(LanesOf(ports[2]), Range(12, 15));
}

TEST(ListSearchPorts, Gen3EndpointNeedsBothEndsAndAnAnsweringDevice) {
  // The arguments are the root port's speed, whether the link failed to come up, whether the
  // device has the PCI Express capability, and the device's highest speed. The two speeds are
  // judged differently: 4 is accepted for the device but not for the root port.
  EXPECT_TRUE(Gen3EndpointFrom(3, false, true, 3));
  EXPECT_TRUE(Gen3EndpointFrom(3, false, true, 4));
  EXPECT_FALSE(Gen3EndpointFrom(2, false, true, 3)) << "root port below 8 GT/s";
  EXPECT_FALSE(Gen3EndpointFrom(4, false, true, 3)) << "only a root-port speed of exactly 3 counts";
  EXPECT_FALSE(Gen3EndpointFrom(3, true, true, 3)) << "the link did not come up";
  EXPECT_FALSE(Gen3EndpointFrom(3, false, false, 3)) << "no PCI Express capability";
  EXPECT_FALSE(Gen3EndpointFrom(3, false, true, 2));
}

TEST(SearchNeed, SavedIdentityForceAndGen3) {
  PegSavedData saved{};
  saved.EndpointId[1] = 0x12345678;
  PegSearchPort port{};
  // PortIndex stays 0 while Function is 1, so the "same device" row passes only if the saved
  // identity is looked up by function: EndpointId[0] is 0 and would not match.
  port.Function = 1;
  port.EndpointId = 0x12345678;
  port.Gen3Endpoint = 1;
  // The two answers are independent. In the last row the new identity is stored although the
  // missing 8 GT/s device overrules both ways of forcing a search; in the request row a search is
  // forced but the identity, being unchanged, is not stored.
  const struct {
    const char* what;
    bool hob, valid, request, forceSet;
    UINT32 id;
    UINT8 gen3;
    bool needs, store;
  } cases[] = {
      {"no block", false, false, false, false, 0x12345678, 1, true, false},
      {"block not valid", true, false, false, false, 0x12345678, 1, true, true},
      {"same device as last boot", true, true, false, false, 0x12345678, 1, false, false},
      {"a new device", true, true, false, false, 0x87654321, 1, true, true},
      {"the request PPI", true, true, true, false, 0x12345678, 1, true, false},
      {"PegForceSearch", true, true, false, true, 0x12345678, 1, true, false},
      {"no 8 GT/s device", true, true, true, true, 0x87654321, 0, false, true},
  };
  for (const auto& c : cases) {
    port.EndpointId = c.id;
    port.Gen3Endpoint = c.gen3;
    // A missing block is passed as null: with no identity to compare, the port is searched, and
    // there is nowhere to store one.
    const SearchNeed n = DecideSearchNeed(port, c.hob ? &saved : nullptr, c.valid, c.request, c.forceSet);
    EXPECT_EQ(n.NeedsSearch, c.needs) << c.what;
    EXPECT_EQ(n.StoreEndpointId, c.store) << c.what;
  }
}

namespace {

SearchCandidate Candidate(UINT8 preset, INT32 all) {
  SearchCandidate c{preset, {}};
  for (INT32& m : c.Margin) m = all;
  return c;
}

}  // namespace

// The order is part of the outcome: at equal margins 7 wins over 3, and 3 over 5.
TEST(SearchSelection, CandidatesAreSevenThreeFiveInThatOrder) {
  ASSERT_EQ(kSearchCandidates, 3u);
  EXPECT_EQ(kSearchCandidatePresets[0], 7);
  EXPECT_EQ(kSearchCandidatePresets[1], 3);
  EXPECT_EQ(kSearchCandidatePresets[2], 5);
}

TEST(SearchSelection, EqualMarginsKeepTheEarlierCandidate) {
  UINT8 preset[kPegLanes];
  INT32 margin[kPegLanes];
  // The start margin of -1 lies below a measured 0, so even a margin of zero replaces it, while a
  // lane that gets no margin stays at preset 7.
  InitSearchResults(preset, margin);
  for (UINT32 lane = 0; lane < kPegLanes; ++lane) {
    EXPECT_EQ(preset[lane], 7);
    EXPECT_EQ(margin[lane], -1);
  }
  SearchCandidate seven = Candidate(7, 800), three = Candidate(3, 800), five = Candidate(5, 800);
  three.Margin[4] = 801;  // strictly better on lane 4
  five.Margin[5] = 1200;  // best on lane 5
  five.Margin[4] = 801;   // equal to three's: three keeps it
  // Lane 4 goes from -1 to 800 with preset 7, then to 801 with preset 3, and five's 801 is not
  // greater. Lane 5 stays at 800 through three and moves to 1200 with five.
  TakeBetterMargins(seven, preset, margin);
  TakeBetterMargins(three, preset, margin);
  TakeBetterMargins(five, preset, margin);
  for (UINT32 lane = 0; lane < kPegLanes; ++lane) {
    const UINT8 want = lane == 4 ? 3 : lane == 5 ? 5 : 7;
    EXPECT_EQ(preset[lane], want) << lane;
  }
  EXPECT_EQ(margin[4], 801);
  EXPECT_EQ(margin[5], 1200);
}

TEST(SearchSelection, UnmeasuredLanesKeepSevenAndAFailedMeasurementCountsAsZero) {
  UINT8 preset[kPegLanes];
  INT32 margin[kPegLanes];
  InitSearchResults(preset, margin);
  SearchCandidate seven = Candidate(7, -1);  // never measured
  seven.Margin[0] = 300;
  const SearchCandidate threeFailed = Candidate(3, 0);  // its measurement failed: all zero
  SearchCandidate five = Candidate(5, -1);
  five.Margin[0] = 2500;
  // Lane 0 goes from -1 to 300, ignores three's 0 and ends at 2500. The other lanes stay at -1
  // after seven, take three's 0, and are not changed by five's -1.
  TakeBetterMargins(seven, preset, margin);
  TakeBetterMargins(threeFailed, preset, margin);
  TakeBetterMargins(five, preset, margin);
  EXPECT_EQ(preset[0], 5);
  EXPECT_EQ(margin[0], 2500);
  for (UINT32 lane = 1; lane < kPegLanes; ++lane) {
    EXPECT_EQ(preset[lane], 3) << "zero beats not measured";
    EXPECT_EQ(margin[lane], 0);
  }

  // The arrays still hold the previous round and must be reset, or lane 9 would keep preset 3.
  // After that, -1 against -1 is not strictly greater.
  InitSearchResults(preset, margin);
  TakeBetterMargins(Candidate(3, -1), preset, margin);
  EXPECT_EQ(preset[9], 7) << "-1 is never a margin";
  EXPECT_EQ(margin[9], -1);
}

TEST(SearchSelection, LowLanesCopyTheThirdLaneOfTheirPort) {
  UINT8 preset[kPegLanes];
  INT32 margin[kPegLanes];
  InitSearchResults(preset, margin);
  preset[2] = 3, margin[2] = 640;
  preset[10] = 5, margin[10] = 900;
  // lane 14 not measured
  PegSearchPort port{};
  for (UINT8 f = 0; f < 3; ++f) {
    // Function alone selects the lanes: bases 0, 8 and 12, each copied from base + 2. The port's
    // lane list is empty here and plays no part.
    port.Function = f;
    CopyLowLanes(port, preset, margin);
  }
  EXPECT_EQ(preset[0], 3);
  EXPECT_EQ(preset[1], 3);
  EXPECT_EQ(margin[1], 640);
  EXPECT_EQ(preset[8], 5);
  EXPECT_EQ(margin[9], 900);
  EXPECT_EQ(preset[12], 7);
  EXPECT_EQ(margin[13], -1);
  EXPECT_EQ(preset[11], 7) << "only the two base lanes take the copy";
  EXPECT_EQ(margin[3], -1);
}

TEST(ResolveLanePreset, TheWholeTable) {
  AgentPcieConfig c{};
  // Four different values make the source of a result visible: 4 is the policy, 9 the saved block,
  // 5 the search result and 7 the fallback.
  for (UINT32 lane = 0; lane < kPegLanes; ++lane) c.PegEndpointPreset[lane] = 4;
  c.PegEndpointPreset[6] = 12;  // not clamped: the tables were not programmed
  const struct {
    const char* what;
    UINT8 needs, stable;
    bool hob;
    UINT8 lane, want;
    bool stored;
  } cases[] = {
      {"lane 16", 1, 1, true, 16, 7, false},
      {"searched, stable", 1, 1, true, 3, 5, true},
      {"searched, stable, no block", 1, 1, false, 3, 5, false},
      {"searched, unstable: policy", 1, 0, true, 3, 4, true},
      {"searched, unstable, no block", 1, 0, false, 3, 4, false},
      {"searched, unstable, policy entry above 9 as the policy holds it", 1, 0, false, 6, 12, false},
      {"not searched: saved preset", 0, 0, true, 3, 9, false},
      {"not searched, stable: saved preset", 0, 1, true, 3, 9, false},
      {"not searched, no block, unstable", 0, 0, false, 3, 4, false},
      {"not searched, no block, stable", 0, 1, false, 3, 7, false},
  };
  for (const auto& k : cases) {
    // A searched lane writes its preset into the block, so a fresh block per row keeps one row
    // from changing the next.
    PegSavedData saved{};
    for (UINT8& p : saved.LanePreset) p = 9;
    PegSearchPort port{};
    port.NeedsSearch = k.needs;
    port.Stable = k.stable;
    EXPECT_EQ(ResolveLanePreset(port, k.lane, c, k.hob ? &saved : nullptr, 5), k.want) << k.what;
    // Storing follows the search, not its success: an unstable port stores the policy's 4. Lane 16
    // has no entry to check.
    if (k.hob && k.lane < kPegLanes) {
      EXPECT_EQ(saved.LanePreset[k.lane], k.stored ? k.want : 9) << k.what;
    }
  }
}

TEST(ResolveLanePreset, ASavedPresetAboveNineIsTakenAsSeven) {
  AgentPcieConfig c{};
  PegSavedData saved{};
  saved.LanePreset[2] = 0xEE;
  saved.LanePreset[3] = 9;
  PegSearchPort port{};
  // The limit of 9 applies to what is read from the block: 0xEE becomes 7 and 9 passes. A policy
  // entry is not limited this way, as the 12 in the table above shows.
  EXPECT_EQ(ResolveLanePreset(port, 2, c, &saved, 3), 7);
  EXPECT_EQ(ResolveLanePreset(port, 3, c, &saved, 3), 9);
  EXPECT_EQ(saved.LanePreset[2], 0xEE) << "nothing is stored when the port was not searched";
}

TEST(SearchGate, LowLanesOnEarlySteppingParts) {
  // The step limit differs by family, and 40650 is refused even at step 0. Both cases that are
  // true here are also accepted by SearchAllowed.
  EXPECT_TRUE(LowLanes(fwlib::CpuFamily306C0, 2));
  EXPECT_FALSE(LowLanes(fwlib::CpuFamily306C0, 3));
  EXPECT_TRUE(LowLanes(fwlib::CpuFamily40660, 0));
  EXPECT_FALSE(LowLanes(fwlib::CpuFamily40660, 1));
  EXPECT_FALSE(LowLanes(fwlib::CpuFamily40650, 0));
}

TEST(EarlyRecovery, TheFirstPortThatShouldRunEightGigaTransfersButDoesNot) {
  PegSearchPort ports[3]{};
  ports[0].Gen3Endpoint = 0;
  ports[1].Gen3Endpoint = 1;
  ports[2].Gen3Endpoint = 1;
  const UINT8 slow[3] = {1, 2, 2};
  // The result is an index into the table, and the port count means none, so it must be compared
  // with the count before it is used. For an empty table the 0 therefore also means none.
  EXPECT_EQ(EarlyRecoveryPort(ports, slow, 3), 1u) << "0:1.0 has no 8 GT/s device";
  const UINT8 fast[3] = {1, 3, 3};
  EXPECT_EQ(EarlyRecoveryPort(ports, fast, 3), 3u) << "none";
  const UINT8 second[3] = {1, 3, 1};
  EXPECT_EQ(EarlyRecoveryPort(ports, second, 3), 2u);
  EXPECT_EQ(EarlyRecoveryPort(ports, slow, 0), 0u);
}
