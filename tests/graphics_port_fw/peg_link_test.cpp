// The link primitives against the root ports' registers: which register each one reads and
// writes, with which value, how long its waits last and what a wait that runs out reports.
#include <gtest/gtest.h>

#include "firmware/agent_init/graphics_port/peg_link.h"
#include "firmware/include/wait_status_codes.h"
#include "tests/graphics_port_fw/peg_bench.h"

namespace pegtest {
namespace {

using namespace agent_init;

constexpr PegPortRef kPort0Gen3{0, 1, 0, 3};
constexpr PegPortRef kPort0Gen2{0, 1, 0, 2};

// ---- capability walk ----

TEST(FindCapability, WalksTheListOfTheFunctionAsked) {
  PegBench b;
  // 0:1.1: 0x40 (id 0x01) -> 0x50 (id 0x05) -> 0x60 (id 0x10), end.
  b.Hold(1, 0x34, 1, 0x40);
  b.Set(Port(1, 0x40, 16), 0x5001);
  b.Set(Port(1, 0x50, 16), 0x6005);
  b.Set(Port(1, 0x60, 16), 0x0010);
  std::uint8_t found = 0, missing = 1, otherFunction = 1;
  b.Run([&] {
    found = FindCapability(0, 1, 1, 0x10);
    missing = FindCapability(0, 1, 1, 0x11);
    otherFunction = FindCapability(0, 1, 2, 0x10);
  });
  EXPECT_EQ(found, 0x60);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(otherFunction, 0xA0) << "0:1.2 keeps its own list: its PCI Express capability";
}

TEST(FindCapability, FindsTheRootPortsOwnExpressCapability) {
  PegBench b;
  std::uint8_t found = 0;
  b.Run([&] { found = FindCapability(0, 1, 2, 0x10); });
  EXPECT_EQ(found, 0xA0);  // Link Capabilities at + 0x0C: 0xAC
}

TEST(FindCapability, ALoopingListStopsAfterFortyEightCapabilities) {
  PegBench b;
  b.Hold(0, 0x34, 1, 0x40);
  b.Set(Port(0, 0x40, 16), 0x4801);  // 0x40 -> 0x48 -> 0x40 ...
  b.Set(Port(0, 0x48, 16), 0x4002);
  std::uint8_t found = 1;
  const auto& t = b.Run([&] { found = FindCapability(0, 1, 0, 0x10); });
  EXPECT_EQ(found, 0);
  // The pointer, then an identifier and a next pointer per capability visited.
  std::uint64_t reads = 0;
  for (unsigned r : {0x40, 0x41, 0x48, 0x49}) reads += Reads(t, Port(0, r, 8));
  EXPECT_EQ(reads, 2u * 48);
}

TEST(FindCapability, NothingAnsweringReadsOnlyThePointer) {
  PegBench b;
  std::uint8_t found = 1;
  const auto& t = b.Run([&] { found = FindCapability(1, 0, 0, 0x10); });  // bus 1: nothing behind the port
  EXPECT_EQ(found, 0);
  EXPECT_EQ(TouchesOf(t, 1, 0, 0), 1u);
}

// ---- lane command register and preset fields ----

TEST(LaneCommands, FullSwingIsReadWithTheReadCommandAndTheRegisterCleared) {
  PegBench b;
  b.ChangesAfter(0, 0x814, 4, 45u << 6 | 0x3F, 45u << 6 | 0x3F, 0);  // the lane answers FS 45
  std::uint8_t fs = 0;
  const auto& t = b.Run([&] { fs = ReadFullSwing(9); });
  EXPECT_EQ(fs, 45);
  EXPECT_EQ(Writes(t, Port(0, 0x814)), (std::vector<std::uint64_t>{9u << 19 | 0x02840000u, 0}));
}

TEST(LaneCommands, CoefficientsAreForcedWithTheWriteEnableThenCleared) {
  PegBench b;
  const auto& t = b.Run([&] { WriteLaneCoefficients(5, 6, 44, 13); });
  // Lane 5 in bits 23:19, write enable bit 18, main 44 in 17:12, pre 6 in 11:6, post 13 in 5:0.
  EXPECT_EQ(Writes(t, Port(0, 0x814)), (std::vector<std::uint64_t>{0x002EC18Du, 0}));
}

struct PresetFieldCase {
  std::uint8_t field, function, lane;
  unsigned port;  // function whose register changes
  unsigned reg;
  std::uint32_t bits;  // the field's mask
};
class SetLanePresetFieldOn : public ::testing::TestWithParam<PresetFieldCase> {};

TEST_P(SetLanePresetFieldOn, ChangesOnlyItsFourBits) {
  const auto& c = GetParam();
  PegBench b;
  b.Set(Port(c.port, c.reg), 0xA5A5A5A5);
  const auto& t = b.Run([&] { SetLanePresetField(c.field, 0x6, c.function, c.lane); });
  const std::uint32_t shift = __builtin_ctz(c.bits);
  EXPECT_EQ(b.Get(Port(c.port, c.reg)), (0xA5A5A5A5u & ~c.bits) | 6u << shift);
  std::size_t writes = 0;
  for (unsigned f = 0; f < 3; ++f)
    for (unsigned r = 0xDA0; r <= 0xDBC; r += 4) writes += Writes(t, Port(f, r)).size();
  EXPECT_EQ(writes, 1u);
}
INSTANTIATE_TEST_SUITE_P(
    Lanes, SetLanePresetFieldOn,
    ::testing::Values(PresetFieldCase{0, 0, 0, 0, 0xDA0, 0x0000000F},    // even lane, root-port field
                      PresetFieldCase{1, 0, 0, 0, 0xDA0, 0x00000F00},    // even lane, device field
                      PresetFieldCase{0, 0, 7, 0, 0xDAC, 0x000F0000},    // odd lane, root-port field
                      PresetFieldCase{1, 1, 9, 1, 0xDA0, 0x0F000000},    // 0:1.1 lane 9: its second lane
                      PresetFieldCase{2, 1, 15, 1, 0xDAC, 0x0F000000},   // any nonzero field is the device's
                      PresetFieldCase{0, 2, 12, 2, 0xDA0, 0x0000000F},   // 0:1.2 starts at lane 12
                      PresetFieldCase{1, 2, 15, 2, 0xDA4, 0x0F000000}));

TEST(SetLanePresetField, LanesBeforeTheFunctionsOwnWriteNothing) {
  PegBench b;
  const auto& t = b.Run([&] {
    SetLanePresetField(1, 5, 2, 9);   // 0:1.2 begins at lane 12
    SetLanePresetField(1, 5, 1, 7);   // 0:1.1 begins at lane 8
    SetLanePresetField(0, 5, 0, 16);  // there is no lane 16
  });
  for (const auto& r : t) EXPECT_NE(r.dir, Dir::Write) << sim::hw::FormatLocation(r.Loc());
}

// ---- link width and speed ----

TEST(LinkStatusFields, WidthAndSpeedOfThePortOfTheRow) {
  PegBench b;
  b.Hold(1, 0xB2, 2, 0x0883);  // training, x8, 8 GT/s
  const PegPortRef p{0, 1, 1, 0};
  std::uint8_t width = 0, speed = 0;
  b.Run([&] { width = LinkWidth(p), speed = LinkSpeed(p); });
  EXPECT_EQ(width, 8);
  EXPECT_EQ(speed, 3);
  PegPortEntry entry{0, 1, 1, 1, 1, 8, 3};
  EXPECT_EQ(PortRef(entry).Function, 1);
  EXPECT_EQ(PortRef(entry).EndpointMaxSpeed, 3);
}

// ---- WaitLinkActive: one budget over both phases ----

struct LinkWaitCase {
  const char* what;
  PegPortRef port;
  double equalizedAtUs;  // < 0: never
  double upAtUs;         // < 0: never
  EFI_STATUS status;
  double minUs, maxUs;         // how long the wait took
  std::uint64_t statePolls;    // reads of + 0x214
  std::int64_t expired;        // the code reported, or -1
};
class WaitLinkActiveCase : public ::testing::TestWithParam<LinkWaitCase> {};

TEST_P(WaitLinkActiveCase, SpendsOneBudget) {
  const auto& c = GetParam();
  PegBench b;
  b.ChangesAfter(0, 0xD2, 2, 0, c.equalizedAtUs < 0 ? 0 : 2, c.equalizedAtUs < 0 ? 0 : c.equalizedAtUs);
  b.ChangesAfter(0, 0x214, 4, 0x00010000, c.upAtUs < 0 ? 0x00010000 : 0x00070000, c.upAtUs < 0 ? 0 : c.upAtUs);
  EFI_STATUS st = 1;
  const double start = b.NowUs();
  const auto& t = b.Run([&] { st = WaitLinkActive(b.Services(), b.Stall(), c.port); });
  const double took = b.NowUs() - start;
  EXPECT_EQ(st, c.status);
  EXPECT_GE(took, c.minUs);
  EXPECT_LT(took, c.maxUs);
  EXPECT_EQ(Reads(t, Port(0, 0x214)), c.statePolls);
  if (c.port.EndpointMaxSpeed < 3) {
    EXPECT_EQ(Reads(t, Port(0, 0xD2, 16)), 0u) << "no equalization phase";
  }
  const auto codes = b.ExpiredWaits();
  if (c.expired < 0)
    EXPECT_TRUE(codes.empty());
  else
    EXPECT_EQ(codes, (std::vector<std::uint64_t>{Expired(std::uint32_t(c.expired), 0)}));
}
INSTANTIATE_TEST_SUITE_P(
    Phases, WaitLinkActiveCase,
    ::testing::Values(
        // Equalized after 30 ms: 70 stalls are left for the link, which never comes up.
        LinkWaitCase{"EqualizedAt30msLeaves70", kPort0Gen3, 30000, -1, EFI_TIMEOUT, 100000, 102000, 70,
                     wait_codes::kPegLinkActive},
        LinkWaitCase{"UpAt50ms", kPort0Gen3, 30000, 50000, EFI_SUCCESS, 50000, 52000, 21, -1},
        // Never equalized: the whole budget goes there and the link state is never read.
        LinkWaitCase{"NeverEqualized", kPort0Gen3, -1, 0, EFI_TIMEOUT, 100000, 102000, 0, wait_codes::kPegEqualization},
        // A device below 8 GT/s has no equalization phase.
        LinkWaitCase{"Gen2DeviceSkipsEqualization", kPort0Gen2, -1, 20000, EFI_SUCCESS, 20000, 22000, 21, -1},
        LinkWaitCase{"Gen2NeverUp", kPort0Gen2, -1, -1, EFI_TIMEOUT, 100000, 102000, 100, wait_codes::kPegLinkActive},
        LinkWaitCase{"AllAtOnce", kPort0Gen3, 0, 0, EFI_SUCCESS, 0, 200, 1, -1}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(WaitLinkActive, WithoutAWorkingStallTheBoundIsThePollCount) {
  // No stall service (or a dead timer): the delays end, the polls do not.
  PegBench b;
  b.Hold(0, 0x214, 4, 0x00010000);
  EFI_STATUS st = 1;
  const double start = b.NowUs();
  const auto& t = b.Run([&] { st = WaitLinkActive(b.Services(), nullptr, kPort0Gen2); });
  EXPECT_EQ(st, EFI_TIMEOUT);
  EXPECT_EQ(Reads(t, Port(0, 0x214)), 100u);
  EXPECT_LT(b.NowUs() - start, 1000) << "no stall was made";
}

TEST(RetrainAndWait, RetrainsThePortOfTheRowThenWaits) {
  PegBench b;
  b.Hold(1, 0x214, 4, 0x00070000);
  EFI_STATUS st = 1;
  const auto& t = b.Run([&] { st = RetrainAndWait(b.Services(), b.Stall(), PegPortRef{0, 1, 1, 2}); });
  EXPECT_EQ(st, EFI_SUCCESS);
  const auto w = Writes(t, Port(1, 0xB0, 16));
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0] & 0x0030, 0x0020u) << "Retrain Link, Link Disable left clear";
  EXPECT_TRUE(Writes(t, Port(0, 0xB0, 16)).empty());
  EXPECT_EQ(Reads(t, Port(1, 0x214)), 1u);
}

// ---- WaitVcNegotiation ----

TEST(WaitVcNegotiation, OnlyOnAnEnabledPortAndSilentAtExpiry) {
  PegBench b;                         // 0:1.2's slot is empty: pending for good
  b.EnablePorts(0x1D);                // 0:1.2's bit (bit 1) clear: hidden
  const auto& hidden = b.Run([&] { WaitVcNegotiation(b.Services(), b.Stall(), 0, 1, 2); });
  EXPECT_EQ(TouchesOf(hidden, 0, 1, 2), 0u);

  b.EnablePorts(0x1F);
  const double start = b.NowUs();
  const auto& t = b.Run([&] { WaitVcNegotiation(b.Services(), b.Stall(), 0, 1, 2); });
  EXPECT_EQ(Reads(t, Port(2, 0x11A, 16)), 100u);
  EXPECT_GE(b.NowUs() - start, 100000);
  EXPECT_LT(b.NowUs() - start, 102000);
  EXPECT_TRUE(b.ExpiredWaits().empty());
}

TEST(WaitVcNegotiation, EndsWhenTheChannelIsNegotiated) {
  PegBench b;
  b.ChangesAfter(0, 0x11A, 2, 2, 0, 5000);
  const double start = b.NowUs();
  b.Run([&] { WaitVcNegotiation(b.Services(), b.Stall(), 0, 1, 0); });
  EXPECT_GE(b.NowUs() - start, 5000);
  EXPECT_LT(b.NowUs() - start, 7000);
}

}  // namespace
}  // namespace pegtest
