// HubInitPpi's services as the agent module calls them: the DMI channels from the traffic-class
// map, the link-speed raise, the strap data word, USB on request.
#include <gtest/gtest.h>

#include "firmware/hub_init/hub_bringup_entry.h"
#include "firmware/include/dmi_tc_vc_map_ppi.h"
#include "firmware/include/guids.h"
#include "firmware/include/hub_init_ppi.h"
#include "firmware/include/hub_usb_policy_ppi.h"
#include "firmware/platform/register_access.h"
#include "tests/support/hub_fixture.h"

namespace hubtest {
using namespace testsupport;  // the hub fixture and its queries
namespace {

using sim::hw::Dir;

constexpr std::uint32_t kR[4] = {0xFED1E014, 0xFED1E020, 0xFED1E030, 0xFED1E040};
constexpr std::uint32_t kS[4] = {0xFED1E01A, 0xFED1E026, 0xFED1E036, 0xFED1E046};
constexpr const char* kDmiControl = "mem:0xfed1c050/32";

// Writes to registers: the configuration index port that reading a register through the ports
// needs is not one.
std::vector<sim::hw::TraceRecord> RegisterWrites(const std::vector<sim::hw::TraceRecord>& trace) {
  std::vector<sim::hw::TraceRecord> out;
  for (const auto& r : testsupport::Accesses(trace, Dir::Write))
    if (!(r.space == sim::hw::Space::Io && r.address == 0xCF8)) out.push_back(r);
  return out;
}

std::string Mem32(std::uint32_t a) {
  char s[32];
  std::snprintf(s, sizeof s, "mem:0x%08x/32", a);
  return s;
}
std::string Mem16(std::uint32_t a) {
  char s[32];
  std::snprintf(s, sizeof s, "mem:0x%08x/16", a);
  return s;
}

// A platform with the hub module's entry run: both PPIs published.
class HubServices : public ::testing::Test {
 protected:
  void Start(const std::string& overlay = "{}") {
    fx_ = std::make_unique<testsupport::MachineFixture>(overlay);
    OpenHubWindows(*fx_);
    fx_->Run([&] { ASSERT_EQ(HubBringupEntry(nullptr, fx_->Services()), EFI_SUCCESS); }, "HubBringup");
    ppi_ = static_cast<const HubInitPpi*>(fx_->F().FindPpi(guids::kHubInitPpiGuid));
    map_ = static_cast<DmiTcVcMapPpi*>(const_cast<void*>(fx_->F().FindPpi(guids::kDmiTcVcMapPpiGuid)));
    ASSERT_NE(ppi_, nullptr);
    ASSERT_NE(map_, nullptr);
  }
  // A channel negotiates once both ends of the link enable it with the same ID: the agent end
  // as the agent module leaves it before it asks for the hub end.
  void AgentEndFromMap() {
    constexpr std::uint32_t kDmiBar = 0xFED18000;
    constexpr std::uint32_t kAgentControl[4] = {0x14, 0x20, 0x2C, 0x38};
    fx_->Set("cfg:00:00.0+0x68/32", kDmiBar | 1);
    fx_->Run([&] {
      for (std::uint32_t c = 0; c < kDmiChannels; ++c)
        if (map_->Channel[c].ChannelEnable == kDmiChannelEnabled)
          reg::Mem::Write32(kDmiBar + kAgentControl[c], 0x80000000u | std::uint32_t(map_->Channel[c].ChannelId & 7) << 24);
    });
  }
  EFI_STATUS Program() {
    AgentEndFromMap();
    EFI_STATUS status = 0;
    trace_ = fx_->Run([&] { status = ppi_->ProgramDmiChannels(fx_->Services()); }, "AgentBringup");
    return status;
  }
  std::size_t WritesTo(const std::string& loc) { return testsupport::Accesses(trace_, Dir::Write, loc).size(); }
  std::uint64_t ReadsOf(const std::string& loc) { return AccessCount(testsupport::Accesses(trace_, Dir::Read, loc)); }

  std::unique_ptr<testsupport::MachineFixture> fx_;
  const HubInitPpi* ppi_ = nullptr;
  DmiTcVcMapPpi* map_ = nullptr;
  std::vector<sim::hw::TraceRecord> trace_;
};

TEST_F(HubServices, DefaultMapProgramsFourChannels) {
  Start();
  fx_->Set(Mem32(kR[1]), 0x4055AA01);  // bits outside the ID and class fields are kept
  ASSERT_EQ(Program(), EFI_SUCCESS);
  EXPECT_EQ(fx_->Get(Mem32(kR[0])), 0x80000079u);
  EXPECT_EQ(fx_->Get(Mem32(kR[1])), 0xC155AA03u);
  EXPECT_EQ(fx_->Get(Mem32(kR[2])), 0x82000004u);
  EXPECT_EQ(fx_->Get(Mem32(kR[3])), 0x87000080u);
  EXPECT_EQ(fx_->Get(kDmiControl), 0x802A0000u);
  for (std::uint32_t s : kS) EXPECT_GE(ReadsOf(Mem16(s)), 1u);
  // Channels are enabled before the link control bit 31, and waited for after it.
  std::vector<std::string> order;
  for (const auto& r : RegisterWrites(trace_)) order.push_back(sim::hw::FormatLocation(r.Loc()));
  const std::vector<std::string> expected = {kDmiControl, Mem32(kR[0]), Mem32(kR[1]), Mem32(kR[2]), Mem32(kR[3]), kDmiControl};
  EXPECT_EQ(std::vector<std::string>(order.end() - 6, order.end()), expected);
}

TEST_F(HubServices, ChannelsTheAgentDisabledAreNotTouched) {
  Start();
  // As the agent side leaves the map: channels 1 and 2 off, their classes moved to channel 0.
  map_->Channel[1].ChannelEnable = 0;
  map_->Channel[2].ChannelEnable = 0;
  map_->TcChannel[1] = 0;
  map_->TcChannel[2] = 0;
  ASSERT_EQ(Program(), EFI_SUCCESS);
  EXPECT_EQ(fx_->Get(Mem32(kR[0])) & 0xFF, 0x7Fu);
  EXPECT_EQ(fx_->Get(Mem32(kR[3])), 0x87000080u);
  EXPECT_EQ(WritesTo(Mem32(kR[1])), 0u);
  EXPECT_EQ(WritesTo(Mem32(kR[2])), 0u);
  EXPECT_EQ(ReadsOf(Mem16(kS[1])), 0u);
  EXPECT_EQ(ReadsOf(Mem16(kS[2])), 0u);
  EXPECT_EQ(fx_->Get(kDmiControl), 0x80200000u);  // no bits 19 and 17 without channel 2
}

TEST_F(HubServices, OnlyTheValueOneEnablesAChannel) {
  Start();
  map_->Channel[3].ChannelEnable = 2;
  ASSERT_EQ(Program(), EFI_SUCCESS);
  EXPECT_EQ(WritesTo(Mem32(kR[3])), 0u);
}

TEST_F(HubServices, ATrafficClassPastTheLastChannelIsCarriedByNone) {
  Start();
  map_->TcChannel[6] = 9;
  ASSERT_EQ(Program(), EFI_SUCCESS);
  EXPECT_EQ(fx_->Get(Mem32(kR[0])) & 0xFF, 0x39u);
  for (std::uint32_t r : kR) EXPECT_EQ(fx_->Get(Mem32(r)) & 0x40, 0u);
}

TEST_F(HubServices, NegotiationThatNeverCompletesIsBounded) {
  Start(R"({"hub": {"dmi": {"never_negotiates": [3]}}})");
  EXPECT_EQ(Program(), EFI_TIMEOUT);
  // 1,000 polls of channel 3's status; the other channels completed.
  EXPECT_EQ(ReadsOf(Mem16(kS[3])), 1000u);
  EXPECT_EQ(fx_->Get(Mem16(kS[0])) & 2, 0u);
  EXPECT_EQ(fx_->Get(Mem16(kS[3])) & 2, 2u);
  // Reported once, as an error, naming the channel.
  const auto& codes = fx_->F().StatusCodes();
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].type, 0x40000002u);
  EXPECT_EQ(codes[0].value, 0x00068104u);
  EXPECT_EQ(codes[0].instance, 3u);
}

TEST_F(HubServices, LateNegotiationIsWaitedFor) {
  Start(R"({"hub": {"dmi": {"negotiation_us": 20000}}})");
  EXPECT_EQ(Program(), EFI_SUCCESS);
  for (std::uint32_t s : kS) EXPECT_EQ(fx_->Get(Mem16(s)) & 2, 0u);
}

TEST(HubServicesMissingMap, ProgramsNothingWithoutTheMap) {
  const HubInitPpi* ppi = nullptr;
  // One boot's cache-as-RAM sits at its platform address: one fixture at a time.
  {
    testsupport::MachineFixture fx;
    OpenHubWindows(fx);
    // Only the services table, as a caller that found it some other way would hold it.
    fx.Run([&] { ASSERT_EQ(HubBringupEntry(nullptr, fx.Services()), EFI_SUCCESS); });
    ppi = static_cast<const HubInitPpi*>(fx.F().FindPpi(guids::kHubInitPpiGuid));  // the module's constant data
  }
  ASSERT_NE(ppi, nullptr);
  testsupport::MachineFixture other;
  OpenHubWindows(other);
  EFI_STATUS status = 0;
  const auto& trace = other.Run([&] { status = ppi->ProgramDmiChannels(other.Services()); });
  EXPECT_EQ(status, EFI_NOT_FOUND);
  for (const auto& r : RegisterWrites(trace)) ADD_FAILURE() << sim::hw::FormatLocation(r.Loc());
}

struct SpeedCase {
  const char* what;
  std::uint16_t deviceId;
  std::uint32_t capability;
  bool raised;
};
class RaiseDmiLinkSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(RaiseDmiLinkSpeed, OnlySeries1WithCapabilityTwo) {
  const auto& c = GetParam();
  char overlay[128];
  std::snprintf(overlay, sizeof overlay, R"({"hub": {"device_id": "0x%04X", "dmi": {"link_capability": "0x%08X"}}})", c.deviceId,
                c.capability);
  testsupport::MachineFixture fx(overlay);
  OpenHubWindows(fx);
  fx.Set("mem:0xfed1e1b0/16", 0x00F5);
  fx.Run([&] { static_cast<void>(HubBringupEntry(nullptr, fx.Services())); });
  const auto* ppi = static_cast<const HubInitPpi*>(fx.F().FindPpi(guids::kHubInitPpiGuid));
  const auto& trace = fx.Run([&] { ppi->RaiseDmiLinkSpeed(fx.Services()); });
  EXPECT_EQ(fx.Get("mem:0xfed1e1b0/16"), c.raised ? 0x00F2u : 0x00F5u);
  if (!c.raised) {
    for (const auto& r : RegisterWrites(trace)) ADD_FAILURE() << sim::hw::FormatLocation(r.Loc());
  }
}

INSTANTIATE_TEST_SUITE_P(Hubs, RaiseDmiLinkSpeed,
                         ::testing::Values(SpeedCase{"s1_cap2", 0x8C44, 0x00012C42, true},
                                           SpeedCase{"s1_cap1", 0x8C44, 0x00012C41, false},
                                           SpeedCase{"s2_cap2", 0x9C43, 0x00012C42, false}),
                         [](const auto& info) { return std::string(info.param.what); });

// --- strap data -----------------------------------------------------------------------------

class StrapData : public HubServices {
 protected:
  EFI_STATUS Access(UINT32 op, UINT16* data) {
    EFI_STATUS status = 1;
    trace_ = fx_->Run([&] { status = ppi_->AccessStrapData(fx_->Services(), op, data); });
    return status;
  }
};

TEST_F(StrapData, GetReadsTheWordOnlyWhenValid) {
  Start(R"({"hub": {"strap_data": {"value": "0x1234", "valid": false}}})");
  UINT16 word = 0xFFFF;
  EXPECT_EQ(Access(kStrapDataGet, &word), EFI_SUCCESS);
  EXPECT_EQ(word, 0u);
  fx_->Set("mem:0xfed1f8f4/32", 1);
  EXPECT_EQ(Access(kStrapDataGet, &word), EFI_SUCCESS);
  EXPECT_EQ(word, 0x1234u);
  EXPECT_TRUE(RegisterWrites(trace_).empty());
}

TEST_F(StrapData, SetWritesMarksValidAndLocks) {
  Start();
  UINT16 word = 0xBEEF;
  EXPECT_EQ(Access(kStrapDataSet, &word), EFI_SUCCESS);
  std::vector<std::string> order;
  for (const auto& r : RegisterWrites(trace_)) order.push_back(sim::hw::FormatLocation(r.Loc()));
  const std::vector<std::string> expected = {"mem:0xfed1f8f8/16", "mem:0xfed1f8f4/8", "mem:0xfed1f8f0/8"};
  EXPECT_EQ(order, expected);
  UINT16 back = 0;
  EXPECT_EQ(Access(kStrapDataGet, &back), EFI_SUCCESS);
  EXPECT_EQ(back, 0xBEEFu);
  // Locked: a later set changes nothing in the hardware.
  word = 0x1111;
  EXPECT_EQ(Access(kStrapDataSet, &word), EFI_SUCCESS);
  EXPECT_EQ(Access(kStrapDataGet, &back), EFI_SUCCESS);
  EXPECT_EQ(back, 0xBEEFu);
}

TEST_F(StrapData, LockOnlyLocksAndUnknownOperationsDoNothing) {
  Start(R"({"hub": {"strap_data": {"value": "0x00aa", "valid": true}}})");
  EXPECT_EQ(Access(kStrapDataLock, nullptr), EFI_SUCCESS);
  EXPECT_EQ(fx_->Get("mem:0xfed1f8f0/8") & 1, 1u);
  EXPECT_EQ(fx_->Get("mem:0xfed1f8f8/16"), 0x00AAu);
  UINT16 word = 0x5555;
  EXPECT_EQ(Access(3, &word), EFI_SUCCESS);
  EXPECT_TRUE(RegisterWrites(trace_).empty());
  EXPECT_EQ(word, 0x5555u);
}

TEST_F(StrapData, MissingDataWordIsRefused) {
  Start();
  EXPECT_EQ(Access(kStrapDataGet, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Access(kStrapDataSet, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(RegisterWrites(trace_).empty());
}

// --- USB on request ---------------------------------------------------------------------------

TEST_F(HubServices, InitUsbNeedsTheUsbPolicy) {
  Start();
  EFI_STATUS status = 0;
  fx_->Run([&] { status = ppi_->InitUsb(fx_->Services()); });
  EXPECT_EQ(status, EFI_NOT_FOUND);

  static HubUsbPolicyPpi usbPolicy{};
  static const EFI_PEI_PPI_DESCRIPTOR descriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                                    &guids::kHubUsbPolicyPpiGuid, &usbPolicy};
  fx_->F().InstallPpi(&descriptor);
  usbPolicy.UsbConfig = nullptr;
  fx_->Run([&] { status = ppi_->InitUsb(fx_->Services()); });
  EXPECT_EQ(status, EFI_INVALID_PARAMETER);

  static HubUsbConfig config{};
  usbPolicy.UsbConfig = &config;
  usbPolicy.Revision = 4;
  fx_->Set("mem:0xfed1f418/32", 0x00002000);
  const auto& trace = fx_->Run([&] { status = ppi_->InitUsb(fx_->Services()); });
  EXPECT_EQ(status, EFI_SUCCESS);
  const auto back = testsupport::Accesses(trace, Dir::Write, "mem:0xfed1f418/32");
  ASSERT_EQ(back.size(), 1u);
  // An all-zero record enables no controller: EHCI 0 (bit 15), EHCI 1 (bit 13) and xHCI (bit 27)
  // are disabled on top of what the register held.
  EXPECT_EQ(back[0].value, 0x0800A000u);
}

}  // namespace
}  // namespace hubtest
