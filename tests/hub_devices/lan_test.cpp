// The LAN step: the LAN-disable bit against the policy, the flash region test, the controller
// probe through the temporary window, and the reset types asked of the outside reset service.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "firmware/hub_init/hub_steps.h"
#include "sim/foundation/hub_reset_model.h"
#include "sim/hw/boot_end.h"
#include "tests/support/hub_fixture.h"

namespace {

using sim::hw::Dir;
using testsupport::Accesses;
using testsupport::HubStepFixture;

// The byte at Rcba + 0x3414, with Rcba at 0xFED1C000, so it is the same register that the overlays
// seed as "0x3414/8". Bit 5 (0x20) is the LAN-disable bit.
constexpr const char* kLanControl = "mem:0xfed1f414/8";

// One row of the table. hub is a list of JSON members without outer braces, because Overlay adds
// them. finalDisabled and writes are checked apart, since a right final bit does not show whether
// the step wrote the register.
struct LanCase {
  const char* what;
  bool hardwareDisabled;
  bool policyEnable;
  const char* hub;  // more "hub" keys
  bool ec;
  bool finalDisabled;
  std::uint32_t resetType;  // 0: no reset asked
  std::size_t writes;       // to the LAN-disable byte
};

// Where both sides hold an object under the same key the merge goes down into it, and any other
// value replaces what was there. So the "rcba" of kPending adds 0x3420 beside the 0x3414 that
// Overlay seeded, where a plain assignment would drop it.
void Merge(nlohmann::ordered_json& into, const nlohmann::ordered_json& from) {
  for (auto it = from.begin(); it != from.end(); ++it) {
    if (it.value().is_object() && into.contains(it.key())) Merge(into[it.key()], it.value());
    else into[it.key()] = it.value();
  }
}

// The reset service returns, so that the step's end can be seen; the case's hub keys go over the
// LAN state of the hardware.
std::string Overlay(const LanCase& c) {
  nlohmann::ordered_json j = {{"producers", {{"hub_reset", {{"returns", true}}}}},
                              {"hub", {{"rcba", {{"init", {{"0x3414/8", c.hardwareDisabled ? "0x20" : "0x00"}}}}}}}};
  // An empty fragment becomes "{}" and changes nothing. The fragment goes in last, so a key it
  // shares with the seeded LAN state wins.
  Merge(j["hub"], nlohmann::ordered_json::parse(std::string("{") + c.hub + "}"));
  return j.dump();
}

class LanStep : public ::testing::TestWithParam<LanCase> {};

// Runs the step alone on hardware seeded by the overlay, then compares the disable bit, the number
// of writes to its byte and the calls that the reset model recorded. Policy values have to be set
// before Run, because the step reads them there.
TEST_P(LanStep, BitResetAndTypeFollowTheCase) {
  const LanCase& c = GetParam();
  HubStepFixture fx(Overlay(c));
  fx.Policy().lan.Enable = c.policyEnable;
  fx.Policy().board.EcPresent = c.ec;
  const auto trace = fx.Run([&] { EXPECT_EQ(hub_init::LanStep(fx.Services(), &fx.Policy().top), EFI_SUCCESS); }, "HubBringup");
  EXPECT_EQ((fx.Get(kLanControl) & 0x20) != 0, c.finalDisabled);
  // Tells apart cases that end alike: already_enabled and enable_with_region both finish with the
  // bit clear, the first after 0 writes and the second after 1.
  EXPECT_EQ(Accesses(trace, Dir::Write, kLanControl).size(), c.writes);
  const auto& calls = fx.Producer<sim::foundation::HubResetModel>()->Calls();
  if (c.resetType == 0) {
    EXPECT_TRUE(calls.empty());
  } else {
    // An ASSERT, because calls[0] below would read past the end of an empty list.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].type, c.resetType);
    // The reset comes after the register was changed and read back.
    const auto lastWrite = Accesses(trace, Dir::Write, kLanControl);
    // pending_reset_first asks for a reset without having written the byte, so there may be no
    // last write to compare with. Equal times are accepted.
    if (!lastWrite.empty()) EXPECT_LE(lastWrite.back().timeNs, calls[0].atNs);
  }
}

constexpr const char* kNoSignature = R"("flash_descriptor": {"dwords": {"0:0": "0xFFFFFFFF"}})";
constexpr const char* kInvalidDescriptor = R"("flash_descriptor": {"valid": false})";
// Low half 0x7FFF is the region's base and high half 0 its limit. A base above the limit marks a
// region that is not in use; the board's usual 0x00020001 runs from 1 to 2.
constexpr const char* kNoRegion = R"("flash_descriptor": {"lan_region": "0x00007FFF"})";
// Bit 15 of the word at offset 0x5B54 in the controller's window. With it set, disabling the LAN
// asks for a reset; the same case without it asks for none.
constexpr const char* kNeedsReset = R"("lan": {"word_5b54": "0x8000"})";
// Bit 7 at Rcba + 0x3420 is a reset request already waiting. The step then resets before it
// touches the disable bit, hence 0 writes and a LAN still disabled although the policy wants it
// on.
constexpr const char* kPending = R"("rcba": {"init": {"0x3414/8": "0x20", "0x3420/8": "0x80"}})";
// The value 2 at Rcba + 0x3428 turns the request into type 3. The case that uses it has EcPresent
// set, so it also shows that this choice goes before type 5.
constexpr const char* kWarm = R"("lan": {"word_5b54": "0x8000"}, "rcba": {"init": {"0x3414/8": "0x00", "0x3428": "0x00000002"}})";

// The type is 4 without an EC, 5 with one, and 3 when the warm reset is selected. Enabling without
// a usable flash region leaves the bit set and writes nothing, while disabling goes ahead without
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanStep,
    ::testing::Values(LanCase{"already_enabled", false, true, "", false, false, 0, 0},
                      LanCase{"already_disabled", true, false, "", false, true, 0, 0},
                      LanCase{"enable_with_region", true, true, "", false, false, 4, 1},
                      LanCase{"enable_with_region_and_ec", true, true, "", true, false, 5, 1},
                      LanCase{"enable_without_valid_descriptor", true, true, kInvalidDescriptor, false, true, 0, 0},
                      LanCase{"enable_without_signature", true, true, kNoSignature, false, true, 0, 0},
                      LanCase{"enable_without_lan_region", true, true, kNoRegion, false, true, 0, 0},
                      LanCase{"disable_without_region", false, false, kNoRegion, false, true, 0, 1},
                      LanCase{"disable_controller_needs_no_reset", false, false, "", false, true, 0, 1},
                      LanCase{"disable_controller_needs_reset", false, false, kNeedsReset, false, true, 4, 1},
                      LanCase{"disable_needs_reset_with_ec", false, false, kNeedsReset, true, true, 5, 1},
                      LanCase{"warm_reset_selected", false, false, kWarm, true, true, 3, 1},
                      LanCase{"pending_reset_first", true, true, kPending, false, true, 4, 0}),
    [](const auto& info) { return std::string(info.param.what); });

// The probe needs the controller's memory window, so it moves the base register to the temporary
// base, turns decoding on, reads one word and puts both registers back. The start values differ
// from the temporary ones, which makes the restore visible.
TEST(LanProbe, ControllerWindowIsBorrowedAndGivenBack) {
  HubStepFixture fx(R"({"producers": {"hub_reset": {"returns": true}}, "hub": {"lan": {"word_5b54": "0x8000"}}})");
  fx.Set("cfg:00:19.0+0x10/32", 0xF7E00000);
  // Bus mastering on, memory decoding (bit 1) off. The step has to add that bit, 0x0004 | 0x0002 =
  // 0x0006, and must later return to 0x0004, not to 0.
  fx.Set("cfg:00:19.0+0x04/16", 0x0004);
  fx.Policy().lan.Enable = 0;
  const auto trace = fx.Run([&] { static_cast<void>(hub_init::LanStep(fx.Services(), &fx.Policy().top)); }, "HubBringup");
  const auto bar = testsupport::ValuesOf(Accesses(trace, Dir::Write, "cfg:00:19.0+0x10/32"));
  EXPECT_EQ(bar, (std::vector<std::uint64_t>{testsupport::kHubTempBase, 0xF7E00000}));
  const auto command = testsupport::ValuesOf(Accesses(trace, Dir::Write, "cfg:00:19.0+0x04/16"));
  EXPECT_EQ(command, (std::vector<std::uint64_t>{0x0006, 0x0004}));
  // The word was read while the window decoded at the temporary base, between the two.
  const auto word = testsupport::FirstIndex(trace, Dir::Read, "mem:0xfeff5b54/16");
  // Stops here if the read never happened, since trace[word] is indexed further down.
  ASSERT_NE(word, std::string::npos);
  EXPECT_GT(word, testsupport::FirstIndex(trace, Dir::Write, "cfg:00:19.0+0x04/16"));
  // The inner search finds the first write of the base register, the temporary one. Starting one
  // entry later, the outer search finds the second, which restores it, and the read has to come
  // before that.
  EXPECT_LT(word, testsupport::FirstIndex(trace, Dir::Write, "cfg:00:19.0+0x10/32", testsupport::FirstIndex(trace, Dir::Write, "cfg:00:19.0+0x10/32") + 1));
  EXPECT_EQ(trace[word].value, 0x8000u);
  EXPECT_EQ(fx.Get("cfg:00:19.0+0x10/32"), 0xF7E00000u);
  EXPECT_EQ(fx.Get("cfg:00:19.0+0x04/16"), 0x0004u);
  EXPECT_EQ(fx.Producer<sim::foundation::HubResetModel>()->Calls().size(), 1u);
}

TEST(LanProbe, MissingControllerReadsAllOnesAndIsNotAskedFurther) {
  HubStepFixture fx(R"({"producers": {"hub_reset": {"returns": true}}, "hub": {"lan": {"present": false}}})");
  fx.Policy().lan.Enable = 0;
  const auto trace = fx.Run([&] { static_cast<void>(hub_init::LanStep(fx.Services(), &fx.Policy().top)); }, "HubBringup");
  // 0xFEFF5B54 is the temporary base 0xFEFF0000 plus 0x5B54, the word that the probe would read if
  // a controller answered.
  for (const auto& r : trace) EXPECT_FALSE(r.space == sim::hw::Space::Mem && r.address == 0xFEFF5B54);
  EXPECT_NE(fx.Get(kLanControl) & 0x20, 0u);
  EXPECT_TRUE(fx.Producer<sim::foundation::HubResetModel>()->Calls().empty());
}

TEST(LanReset, WithoutTheServiceTheChangeWaitsForTheNextReset) {
  HubStepFixture fx(R"({"producers": {"hub_reset": {"present": false}}, "hub": {"rcba": {"init": {"0x3414/8": "0x20"}}}})");
  // Starts as a value other than EFI_SUCCESS, so the check below cannot pass unless the step
  // really returned success.
  EFI_STATUS status = 1;
  fx.Run([&] { status = hub_init::LanStep(fx.Services(), &fx.Policy().top); }, "HubBringup");
  EXPECT_EQ(status, EFI_SUCCESS);
  EXPECT_EQ(fx.Get(kLanControl) & 0x20, 0u);
  // The function stays hidden until a platform reset finds the bit clear.
  EXPECT_EQ(fx.Get("cfg:00:19.0+0x00/16"), 0xFFFFu);
  fx.M().PlatformReset(sim::hw::ResetKind::Cold);
  EXPECT_NE(fx.Get("cfg:00:19.0+0x00/16"), 0xFFFFu);
}

// Here the reset service keeps its usual behaviour and does not return, so the boot ends inside
// the LAN step. The missing write to 0:31.0 + 0xAC and the missing HubInitDonePpi show that
// nothing after it ran.
TEST(LanReset, AResetThatDoesNotReturnEndsTheBootBeforeTheLaterSteps) {
  const auto boot = testsupport::BootHub({.overlay = R"({"hub": {"lan": {"word_5b54": "0x8000"}}})",
                                                    .editPolicy = [](auto& p) { p.lan.Enable = 0; }});
  const auto& b = boot.Outcome();
  EXPECT_EQ(b.end, sim::hw::EndReason::Reset);
  EXPECT_TRUE(b.coldReset);
  EXPECT_NE(b.endDetail.find("type 4"), std::string::npos) << b.endDetail;
  EXPECT_TRUE(Accesses(b.trace, Dir::Write, "cfg:00:1f.0+0xac/32").empty()) << "device settings ran after the reset";
  for (const auto& p : b.ppis) EXPECT_NE(p.name, "HubInitDonePpi");
  EXPECT_EQ(b.producers["hub_reset_calls"].size(), 1u);
}

}  // namespace
