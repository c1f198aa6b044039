// The lane calibration: the sampling passes against lanes whose parameters follow scripted
// distributions (the pass rule, the medians, the progress codes, the eleventh value), and the
// calibration on the machine (the links disabled around it, the sampling control, the gate).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "firmware/agent_init/graphics_port/peg_calibration.h"
#include "firmware/agent_init/graphics_port/peg_calibration_run.h"
#include "firmware/platform/registers/legacy.h"
#include "tests/agent_init/peg_model_bench.h"

using namespace agent_init;

namespace {

// Lanes whose parameter reads follow a function of (lane, parameter, read index of that pair).
struct ScriptedLanes {
  std::function<std::uint8_t(std::uint8_t lane, std::uint8_t parameter, std::uint32_t index)> value;
  std::map<std::pair<int, int>, std::uint32_t> reads;
  std::map<std::pair<int, int>, std::uint8_t> fixed;
  std::vector<std::uint8_t> postCodes;
  std::uint32_t prepares = 0, delays = 0;

  void Prepare(std::uint8_t) { ++prepares; }
  void SampleDelay() { ++delays; }
  std::uint8_t Sample(std::uint8_t lane, std::uint8_t parameter) {
    return value(lane, parameter, reads[{lane, parameter}]++);
  }
  void Fix(std::uint8_t lane, std::uint8_t parameter, std::uint8_t v) { fixed[{lane, parameter}] = v; }
  void PostCode(std::uint8_t code) { postCodes.push_back(code); }
};

// Every parameter of every lane reads `constant`, except lane 5 parameter 0x33, which cycles
// through `special`.
std::function<std::uint8_t(std::uint8_t, std::uint8_t, std::uint32_t)> OneSpecial(std::vector<std::uint8_t> special,
                                                                                  std::uint8_t constant = 21) {
  return [=](std::uint8_t lane, std::uint8_t parameter, std::uint32_t i) {
    return lane == 5 && parameter == 0x33 ? special[i % special.size()] : constant;
  };
}

}  // namespace

TEST(CalibrationRun, ListsOfOneTwoAndFiveValues) {
  const struct {
    const char* what;
    std::vector<std::uint8_t> special;
    std::uint32_t passes;
    std::uint8_t median;
  } cases[] = {
      {"one value everywhere: stops after the 102nd pass", {21}, 102, 21},
      {"two values 7 and 8: unsettled until pass 500, then position 1", {7, 8}, 500, 8},
      {"five values: settled, the middle of the sorted distinct values", {12, 3, 9, 1, 6}, 102, 6},
      {"the top six bits are not part of a value", {0x40 | 17}, 102, 17},
  };
  for (const auto& c : cases) {
    ScriptedLanes lanes;
    lanes.value = OneSpecial(c.special);
    LaneSampleTable table;
    const CalibrationRun run = SampleAndFixLanes(lanes, table);
    EXPECT_EQ(run.End, CalibrationEnd::Fixed) << c.what;
    EXPECT_EQ(run.Passes, c.passes) << c.what;
    EXPECT_EQ(lanes.delays, c.passes) << c.what;
    EXPECT_EQ(lanes.prepares, 16 * c.passes) << c.what << ": every lane prepared every pass";
    EXPECT_EQ(lanes.reads.size(), 96u) << c.what << ": 16 lanes x parameters 0x31..0x36";
    for (const auto& [key, n] : lanes.reads) EXPECT_EQ(n, c.passes) << c.what;
    ASSERT_EQ(lanes.fixed.size(), 96u) << c.what;
    EXPECT_EQ((lanes.fixed[{5, 0x33}]), c.median) << c.what;
    EXPECT_EQ((lanes.fixed[{0, 0x31}]), 21) << c.what;
    EXPECT_EQ((lanes.fixed[{15, 0x36}]), 21) << c.what;
  }
}

TEST(CalibrationRun, TheMedianIsOfDistinctValuesNotWeightedByHits) {
  ScriptedLanes lanes;
  // 5 ninety times in a hundred, 6 and 9 five times each: three values keep the sampling going.
  lanes.value = [](std::uint8_t lane, std::uint8_t parameter, std::uint32_t i) -> std::uint8_t {
    if (lane != 3 || parameter != 0x36) return 2;
    const std::uint32_t k = i % 100;
    return k < 90 ? 5 : k < 95 ? 6 : 9;
  };
  LaneSampleTable table;
  const CalibrationRun run = SampleAndFixLanes(lanes, table);
  EXPECT_EQ(run.Passes, 500u);
  EXPECT_EQ((lanes.fixed[{3, 0x36}]), 6);
}

TEST(CalibrationRun, ProgressCodesAreThePassNumberOverAHundred) {
  ScriptedLanes lanes;
  lanes.value = OneSpecial({7, 8});
  LaneSampleTable table;
  ASSERT_EQ(SampleAndFixLanes(lanes, table).Passes, 500u);
  ASSERT_EQ(lanes.postCodes.size(), 500u) << "one code a pass, nothing else on a good run";
  EXPECT_EQ(lanes.postCodes[0], 0);
  EXPECT_EQ(lanes.postCodes[99], 0);
  EXPECT_EQ(lanes.postCodes[100], 1);
  EXPECT_EQ(lanes.postCodes[499], 4);
}

TEST(CalibrationRun, AnEleventhDistinctValueAbandonsTheCalibration) {
  ScriptedLanes lanes;
  // Lane 5's parameter shows a new value every pass: ten fit, the eleventh pass brings one more.
  lanes.value = [](std::uint8_t lane, std::uint8_t parameter, std::uint32_t i) -> std::uint8_t {
    return lane == 5 && parameter == 0x33 ? std::uint8_t(i) : 4;
  };
  LaneSampleTable table;
  const CalibrationRun run = SampleAndFixLanes(lanes, table);
  EXPECT_EQ(run.End, CalibrationEnd::Abandoned);
  EXPECT_EQ(run.Passes, 11u);
  EXPECT_TRUE(lanes.fixed.empty()) << "no value is fixed";
  ASSERT_FALSE(lanes.postCodes.empty());
  EXPECT_EQ(lanes.postCodes.back(), 0xEE) << "the failure code of sixteen lanes";
  EXPECT_EQ((lanes.reads[{5, 0x34}]), 10u) << "the pass goes no further than the eleventh value";
}

namespace {

constexpr std::uint32_t kPortFunction[3] = {0, 1, 2};

std::string Cfg(std::uint32_t f, std::uint32_t reg, unsigned bits) {
  char s[40];
  std::snprintf(s, sizeof s, "cfg:00:01.%u+0x%03x/%u", f, reg, bits);
  return s;
}

// The stall the board module would publish, timed by the machine's clock.
EFI_STATUS CountingStall(PeiServicesPtr, const EFI_PEI_STALL_PPI*, UINTN us);
std::vector<UINTN>* gStalls = nullptr;
EFI_STATUS CountingStall(PeiServicesPtr, const EFI_PEI_STALL_PPI*, UINTN us) {
  if (gStalls) gStalls->push_back(us);
  return EFI_SUCCESS;
}
constexpr EFI_PEI_STALL_PPI kStall = {1, CountingStall};

struct CalibrationMachine {
  searchtest::ModelBench bench;
  std::vector<UINTN> stalls;
  // `state214`: what 0:1.0 + 0x214 reads throughout (link state in bits 19:16).
  explicit CalibrationMachine(std::uint32_t state214 = 0x00070001, const std::string& overlay = "{}") : bench(overlay) {
    gStalls = &stalls;
    bench.Pin32(0, 0x214, state214);
  }
  ~CalibrationMachine() { gStalls = nullptr; }
  std::vector<sim::hw::TraceRecord> Run(LaneLayout layout) {
    return bench.Run([&] { CalibrateLanes(bench.Services(), &kStall, layout); });
  }
};

}  // namespace

TEST(CalibrateLanes, LinksDisabledAroundTheSamplingOfTheLayoutsPorts) {
  const struct {
    LaneLayout layout;
    std::vector<std::uint32_t> ports;
  } cases[] = {{LaneLayout::X16, {0}}, {LaneLayout::X8X8, {0, 1}}, {LaneLayout::X8X4X4, {0, 1, 2}},
               {LaneLayout::Other1, {0}}};
  for (const auto& c : cases) {
    CalibrationMachine m;
    const auto trace = m.Run(c.layout);
    const auto writes = testsupport::Accesses(trace, sim::hw::Dir::Write);
    for (std::uint32_t f : kPortFunction) {
      const bool involved = std::find(c.ports.begin(), c.ports.end(), f) != c.ports.end();
      const auto linkControl = testsupport::Accesses(trace, sim::hw::Dir::Write, Cfg(f, 0xB0, 16));
      const auto c20 = testsupport::Accesses(trace, sim::hw::Dir::Write, Cfg(f, 0xC20, 16));
      if (!involved) {
        EXPECT_TRUE(linkControl.empty()) << f;
        EXPECT_TRUE(c20.empty()) << f;
        continue;
      }
      ASSERT_EQ(linkControl.size(), 2u) << f;
      EXPECT_EQ(linkControl[0].value & 0x10, 0x10u) << f << ": Link Disable set first";
      EXPECT_EQ(linkControl[1].value & 0x10, 0u) << f << ": and cleared at the end";
      ASSERT_EQ(c20.size(), 2u) << f;
      EXPECT_EQ(c20[0].value & 0xA800, 0xA800u) << f << ": bits 15, 13 and 11";
      EXPECT_EQ(c20[1].value, 0u) << f;
      EXPECT_LT(linkControl[0].timeNs, c20[0].timeNs);
      EXPECT_LT(c20[1].timeNs, linkControl[1].timeNs);
    }
    ASSERT_GE(m.stalls.size(), 3u);
    EXPECT_EQ(m.stalls.front(), 10000u) << "the links settle disabled";
    EXPECT_EQ(m.stalls[1], 10u) << "the sample delay of sixteen lanes";
    EXPECT_EQ(m.stalls.back(), 1000u) << "before the links are enabled again";
  }
}

TEST(CalibrateLanes, TheDefaultBoardsLanesAreFixedAtTheMediansOfWhatTheyShowed) {
  // The default board's lane model: most parameters settle on one value; lane 1's 0x33 dithers
  // between 30 and 31, lane 4's 0x31 over 12..14, lane 13's 0x34 between 40 and 41, and lane 9's
  // 0x36 spreads over six values.
  CalibrationMachine m;
  const auto trace = m.Run(LaneLayout::X16);
  // Lane 2 (bundle 1, even) is prepared first with parameter 0x39 = 1, then 0x3A = 0x0C.
  const auto bundle1 = testsupport::Accesses(trace, sim::hw::Dir::Write, Cfg(0, 0x934, 32));
  ASSERT_GE(bundle1.size(), 4u);
  EXPECT_EQ(bundle1[0].value, 0x70000000u | 0x39u << 21 | 0x80000u | 1u << 1);
  EXPECT_EQ(bundle1[1].value, 0x70000000u | 0x3Au << 21 | 0x80000u | 0x0Cu << 1);
  EXPECT_EQ(bundle1[2].value, 0x70000000u | 0x39u << 21 | 0x100000u | 1u << 1) << "then lane 3 (odd)";
  // Two or three values never settle: all 500 passes run.
  const auto post = testsupport::Accesses(trace, sim::hw::Dir::Write, "io:0x0080/8");
  ASSERT_EQ(post.size(), 500u);
  EXPECT_EQ(post.back().value, 4u);
  // What was fixed sticks: read back through the same port.
  const struct {
    std::uint8_t lane, parameter, median;
  } fixed[] = {{1, 0x33, 31}, {4, 0x31, 13}, {9, 0x36, 33}, {13, 0x34, 41}};
  for (const auto& f : fixed) {
    std::uint16_t v = 0;
    m.bench.Run([&] { v = LaneParamRead(f.lane, f.parameter); });
    EXPECT_EQ(v & 0x3F, f.median) << int(f.lane) << " " << int(f.parameter);
  }
}

TEST(CalibrateLanes, AnEleventhDistinctValueOnTheHardwareLeavesTheLinksEnabled) {
  CalibrationMachine m(0x00070001,
                       R"({"graphics_port": {"lanes": {"each": [{"lane": 2, "parameters": {"0x35": {"values": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]}}}]}}})");
  const auto trace = m.Run(LaneLayout::X16);
  const auto post = testsupport::Accesses(trace, sim::hw::Dir::Write, "io:0x0080/8");
  ASSERT_FALSE(post.empty());
  EXPECT_EQ(post.back().value, 0xEEu);
  EXPECT_LT(post.size(), 500u);
  // The lanes leave sampling and the link comes back as at a normal end.
  EXPECT_EQ(m.bench.Get(Cfg(0, 0xC20, 16)), 0u);
  EXPECT_EQ(m.bench.Get(Cfg(0, 0xB0, 16)) & 0x10, 0u);
  // Nothing was fixed: the last write to each bundle register is a read command, not a write.
  for (const auto& r : testsupport::Accesses(trace, sim::hw::Dir::Write, Cfg(0, 0x934, 32)))
    EXPECT_FALSE((r.value & 0x70000000u) == 0x70000000u && (r.value >> 21 & 0x3F) >= 0x31 && (r.value >> 21 & 0x3F) <= 0x36)
        << std::hex << r.value;
}

TEST(CalibrateLanes, NothingWithoutTheLinkUpState) {
  for (std::uint32_t state : {0x00060001u, 0x00070000u, 0x00000000u}) {
    CalibrationMachine m(state);
    const auto trace = m.Run(LaneLayout::X16);
    EXPECT_TRUE(testsupport::Accesses(trace, sim::hw::Dir::Write).empty()) << std::hex << state;
    EXPECT_TRUE(m.stalls.empty());
  }
}
