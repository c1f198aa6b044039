// The preset search's course on the graphics-port model: the default board's card in the slot of
// 0:1.0, its link training as the board says, and noiseless lanes whose eyes are widest at preset 3
// and wide enough at every candidate for 8 GT/s. What the search measures, resets, programs and
// saves follows from the saved block, the request PPI, the policy and the link.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "firmware/agent_init/graphics_port/peg_link.h"
#include "firmware/agent_init/graphics_port/peg_preset_search.h"
#include "firmware/include/guids.h"
#include "firmware/include/peg_search_request_ppi.h"
#include "tests/agent_init/peg_model_bench.h"

using namespace agent_init;
using searchtest::CfgAt;

namespace {

constexpr std::uint32_t kDeviceId = 0x10400C0D;  // the default board's display card
// The slot's reset is active high here, so that the line the firmware has not driven yet leaves
// the card running.
const std::string kSlot = R"("slot": {"present": true, "max_speed": 3, "reset_gpio": 50, "reset_active_high": true)";
// Lanes with a wide eye at every candidate, so that no preset keeps a link from 8 GT/s.
const std::string kWideLanes = R"("lanes": {"noise": false, "all": {"optimum_preset": 3, "peak_margin_centisteps": 1500}, "each": []})";
std::string Board(const std::string& slotMore = "", const std::string& top = "") {
  return "{\"graphics_port\": {" + kWideLanes + ", " + kSlot + slotMore + "}}" + (top.empty() ? "" : ", " + top) + "}";
}
const char* kCpu306C1 = R"("cpu": {"cpuid": {"0x1": ["0x000306C1", "0x00100800", "0x7FFAFBFF", "0xBFEBFBFF"]}})";
const char* kCpu306C2 = R"("cpu": {"cpuid": {"0x1": ["0x000306C2", "0x00100800", "0x7FFAFBFF", "0xBFEBFBFF"]}})";

int gRequests = 0;
UINT8 gRequestAnswer = 0;
EFI_STATUS Request(PeiServicesPtr, UINT32 selector, UINT8* again) {
  ++gRequests;
  EXPECT_EQ(selector, 0u);
  *again = gRequestAnswer;
  return EFI_SUCCESS;
}
const PegSearchRequestPpi kRequestPpi = {0, Request};

struct SearchMachine {
  searchtest::ModelBench bench;
  AgentPlatformData platform{};
  AgentDataHob hob{};
  EFI_PEI_PPI_DESCRIPTOR requestDescriptor{EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                           &guids::kPegSearchRequestPpiGuid, const_cast<PegSearchRequestPpi*>(&kRequestPpi)};

  explicit SearchMachine(const std::string& board = Board()) : bench(board) {
    bench.Pin().AssertLevel = 1;
    platform.MchBarBase = 0xFED10000;
    platform.AuxBar1Base = 0xFED98000;
    AgentPcieConfig& pcie = bench.Pcie();
    for (auto& s : pcie.PegMaxLinkSpeed) s = 3;
    for (auto& p : pcie.PegEndpointPreset) p = 9;
    pcie.PegPresetSearch = 1;
    pcie.PegSearchDwellTime = 20;
    bench.Policy().Revision = 3;
    bench.Policy().PlatformData = &platform;
    gRequests = 0;
    gRequestAnswer = 0;
    // The link comes up as after the port step.
    bench.Run([&] { fwlib::IgnoreStatus(WaitLinkActive(bench.Services(), bench.Stall(), PegPortRef{0, 1, 0, 3})); });
  }

  // A saved block from an earlier boot that saw `id` behind 0:1.0 and chose preset lane % 10.
  void SavedBlock(std::uint32_t id) {
    hob.PegSavedDataValid = 1;
    hob.SavedData.EndpointId[0] = id;
    for (std::uint32_t lane = 0; lane < 16; ++lane) hob.SavedData.LanePreset[lane] = std::uint8_t(lane % 10);
  }
  void InstallRequest(UINT8 answer) {
    gRequestAnswer = answer;
    bench.Fx().F().InstallPpi(&requestDescriptor);
  }
  std::vector<sim::hw::TraceRecord> Run(bool withHob = true) {
    return bench.Run([&] { SearchPresets(bench.Services(), &bench.Policy(), bench.Stall(), withHob ? &hob : nullptr); });
  }
  // The device transmitter preset the lane equalization registers of 0:1.0 hold for `lane`.
  std::uint32_t ProgrammedPreset(std::uint32_t lane) {
    const std::uint64_t v = bench.Get(CfgAt(0, 1, 0, 0xDA0 + 4 * (lane / 2)));
    return std::uint32_t(lane % 2 == 0 ? v >> 8 & 0xF : v >> 24 & 0xF);
  }
};

std::string Cfg(std::uint32_t bus, std::uint32_t dev, std::uint32_t f, std::uint32_t reg, unsigned bits) {
  return CfgAt(bus, dev, f, reg, bits);
}

bool Measured(const std::vector<sim::hw::TraceRecord>& trace) {
  for (const auto& r : testsupport::Accesses(trace, sim::hw::Dir::Write)) {
    const auto loc = r.Loc();
    if (r.space == sim::hw::Space::Cfg && loc.Device() == 7) return true;
    if (r.space == sim::hw::Space::Mem && r.address >= 0xFED85000 && r.address < 0xFED85030) return true;
  }
  return false;
}
bool SlotReset(const std::vector<sim::hw::TraceRecord>& trace) {
  for (const auto& r : testsupport::Accesses(trace, sim::hw::Dir::Write, Cfg(0, 1, 0, 0xB0, 16)))
    if (r.value & 0x10) return true;
  return false;
}

}  // namespace

TEST(PresetSearch, TheSameDeviceAsLastBootReusesTheSavedPresetsWithoutMeasuringOrResetting) {
  SearchMachine m;
  m.SavedBlock(kDeviceId);
  const auto trace = m.Run();
  EXPECT_FALSE(Measured(trace));
  EXPECT_FALSE(SlotReset(trace));
  for (std::uint32_t lane = 0; lane < 16; ++lane) EXPECT_EQ(m.ProgrammedPreset(lane), lane % 10) << lane;
  EXPECT_EQ(std::uint32_t(m.hob.SavedData.EndpointId[0]), kDeviceId);
  EXPECT_EQ(int(m.hob.SavedData.LanePreset[9]), 9) << "nothing saved over";
}

TEST(PresetSearch, ANewDeviceIsMeasuredAndItsIdentityAndPresetsSaved) {
  SearchMachine m;
  m.SavedBlock(0x0BAD10DE);
  const auto trace = m.Run();
  EXPECT_TRUE(Measured(trace));
  EXPECT_TRUE(SlotReset(trace)) << "the winners are programmed with the slot held in reset";
  EXPECT_EQ(std::uint32_t(m.hob.SavedData.EndpointId[0]), kDeviceId);
  // Every lane's eye is widest at preset 3.
  for (std::uint32_t lane = 0; lane < 16; ++lane) {
    EXPECT_EQ(int(m.hob.SavedData.LanePreset[lane]), 3) << lane;
    EXPECT_EQ(m.ProgrammedPreset(lane), 3u) << lane;
  }
  const auto enables = testsupport::Accesses(trace, sim::hw::Dir::Write, Cfg(0, 0, 0, 0x54, 32));
  ASSERT_EQ(enables.size(), 2u);
  EXPECT_NE(enables[0].value & 1u << 14, 0u) << "the counter device shown for the measurement";
  EXPECT_EQ(enables[1].value & 1u << 14, 0u) << "and hidden again";
}

TEST(PresetSearch, WithoutABlockAndWithoutAStablePresetThePolicysPresetsAreProgrammed) {
  SearchMachine m(Board(R"(, "faults": {"speed_cap": 2})"));  // the link never reaches 8 GT/s
  const auto trace = m.Run(false);
  EXPECT_TRUE(Measured(trace));
  for (std::uint32_t lane = 0; lane < 16; ++lane) EXPECT_EQ(m.ProgrammedPreset(lane), 9u) << lane;
  EXPECT_EQ(int(m.hob.SavedData.LanePreset[0]), 0) << "nothing saved";
}

TEST(PresetSearch, ARequestOrPegForceSearchMeasuresTheSameDeviceAgain) {
  const struct {
    const char* what;
    int requestAnswer;  // -1: no PPI
    std::uint8_t forceSearch;
    std::uint8_t revision;
    bool measured;
  } cases[] = {
      {"no PPI, no force", -1, 0, 3, false},
      {"the PPI answers 0", 0, 0, 3, false},
      {"the PPI answers nonzero", 0x5A, 0, 3, true},
      {"PegForceSearch 1", -1, 1, 3, true},
      {"PegForceSearch 1 in a revision without it", -1, 1, 1, false},
      {"PegForceSearch 2 is not 1", -1, 2, 3, false},
  };
  for (const auto& c : cases) {
    SearchMachine m;
    m.SavedBlock(kDeviceId);
    m.bench.Pcie().PegForceSearch = c.forceSearch;
    m.bench.Policy().Revision = c.revision;
    if (c.requestAnswer >= 0) m.InstallRequest(UINT8(c.requestAnswer));
    const auto trace = m.Run();
    EXPECT_EQ(Measured(trace), c.measured) << c.what;
    EXPECT_EQ(gRequests, c.requestAnswer >= 0 ? 1 : 0) << c.what;
  }
}

TEST(PresetSearch, TheRequestIsAskedOnlyWithAValidSavedBlock) {
  SearchMachine m;
  m.InstallRequest(1);
  const auto trace = m.Run();  // a block that was never loaded
  EXPECT_EQ(gRequests, 0);
  EXPECT_TRUE(Measured(trace)) << "no valid block: measured anyway";
}

TEST(PresetSearch, NothingIsDoneWhereTheSearchMayNotRun) {
  const struct {
    const char* what;
    std::string board;
    std::uint8_t speed;
  } cases[] = {
      {"every port limited to 5 GT/s", Board(), 2},
      {"lanes reversed", "{\"graphics_port\": {\"lanes_reversed\": true, " + kWideLanes + ", " + kSlot + "}}}", 3},
      {"a 306C0 of stepping 1", Board("", kCpu306C1), 3},
  };
  for (const auto& c : cases) {
    SearchMachine m(c.board);
    for (auto& s : m.bench.Pcie().PegMaxLinkSpeed) s = c.speed;
    const auto trace = m.Run();
    EXPECT_TRUE(testsupport::Accesses(trace, sim::hw::Dir::Write).empty()) << c.what;
  }
}

TEST(PresetSearch, LowLanesTakeTheThirdLanesResult) {
  // A 306C0 of stepping 2: the search runs and leaves lanes 0 and 1 out of the measurement. Their
  // own eyes are widest at 5, lane 2's (and every other's) at 3: they get 3.
  const std::string lanes =
      R"("lanes": {"noise": false, "all": {"optimum_preset": 3, "peak_margin_centisteps": 1500},
                   "each": [{"lane": 0, "optimum_preset": 5}, {"lane": 1, "optimum_preset": 5}]})";
  SearchMachine m("{\"graphics_port\": {" + lanes + ", " + kSlot + "}}, " + kCpu306C2 + "}");
  const auto trace = m.Run(false);
  EXPECT_TRUE(Measured(trace));
  for (std::uint32_t lane = 0; lane < 16; ++lane) EXPECT_EQ(m.ProgrammedPreset(lane), 3u) << lane;
  // Lanes 0 and 1 never had their margin offset set; lane 2 had.
  for (std::uint32_t lane : {0u, 1u})
    for (const auto& r : testsupport::Accesses(trace, sim::hw::Dir::Write, Cfg(0, 1, 0, 0xA00 + 0x10 * lane, 32)))
      EXPECT_EQ(r.value & 0x400, 0u) << lane;
  bool lane2Offset = false;
  for (const auto& r : testsupport::Accesses(trace, sim::hw::Dir::Write, Cfg(0, 1, 0, 0xA20, 32)))
    lane2Offset = lane2Offset || (r.value & 0x400) != 0;
  EXPECT_TRUE(lane2Offset);
}

TEST(PresetSearch, AnEqualizationThatNeverCompletesAfterTheEarlySlotResetIsReported) {
  // A card that advertises 8 GT/s but never equalizes: the link runs at 5 GT/s, so the slot is
  // reset before the measurement, and Equalization Complete never comes.
  SearchMachine m(Board(R"(, "faults": {"equalization_never_completes": true})"));
  const double before = m.bench.NowUs();
  m.Run(false);
  const auto expired = m.bench.ExpiredWaits();
  EXPECT_EQ(std::count(expired.begin(), expired.end(), searchtest::Expired(0x00068B20, 0)), 1);
  EXPECT_GE(m.bench.NowUs() - before, 100000.0) << "the bound: 100 checks with 1,000 us after each failed one";
}

TEST(PresetSearch, ALinkAlreadyAtEightGigaTransfersGetsNoEarlySlotReset) {
  SearchMachine m;
  m.SavedBlock(kDeviceId);
  const auto trace = m.Run();
  // Speed 3 from the start: no early recovery, so 0:1.0 + 0xDD8 is never touched.
  EXPECT_TRUE(testsupport::Accesses(trace, sim::hw::Dir::Write, Cfg(0, 1, 0, 0xDD8, 32)).empty());
}

TEST(PresetSearch, OnlyPortsWithAnEightGigaTransferDeviceAreWaitedForAfterTheEarlySlotReset) {
  // 0:1.0's card never equalizes and so runs at 5 GT/s; 0:1.1 holds a 5 GT/s card that never
  // equalizes by its nature.
  SearchMachine m("{\"graphics_port\": {\"layout\": \"x8+x8\", " + kWideLanes + ", " + kSlot +
                  R"(, "width": 8, "faults": {"equalization_never_completes": true}}, "slot_1": {"max_speed": 2, "width": 8}}})");
  m.Run(false);
  const auto expired = m.bench.ExpiredWaits();
  EXPECT_EQ(std::count(expired.begin(), expired.end(), searchtest::Expired(0x00068B20, 0)), 1);
  EXPECT_EQ(std::count(expired.begin(), expired.end(), searchtest::Expired(0x00068B20, 1)), 0);
}
