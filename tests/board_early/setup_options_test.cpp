// From "Setup", "MeBiosExtensionSetup", straps and probes to policy values.
#include "tests/board_early/board_early_support.h"

#include "firmware/board_early/policy_builder.h"

namespace board_early_test {
namespace {

using testsupport::BootBoard;

// Returns only the outcome of the first boot. Tests that also read registers after the boot call
// BootBoard directly and keep its result.
sim::session::BootOutcome BootWith(const std::vector<Json>& variables, const Json& extra = Json::object()) {
  return BootBoard(Board(variables, extra)).boots.at(0);
}

TEST(SetupOptions, WithoutSetupEveryOptionKeepsItsDefault) {
  // The empty list means no variable exists at all, so the read of "Setup" finds nothing.
  const auto boot = BootWith({});
  EXPECT_EQ(PolicyNum(boot, "LanConfig.Enable"), 1u);
  EXPECT_EQ(PolicyNum(boot, "SataConfig.Mode"), 0u);
  EXPECT_EQ(PolicyNum(boot, "Port80ToPci"), 0u);
  // UsbSupport defaults to 0: the whole USB record is zero, XhciSetting 3 has no effect.
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.UsbEnable"), 0u);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.XhciControl"), 0u);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.EhciEnable[0]"), 0u);
  // With USB on, this port would get an over-current pin from the board's list; 0 shows that the
  // list was not applied.
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.Usb2OcPin[2]"), 0u);
  // AfterPowerLoss defaults to 2: bit 0 of GEN_PMCON_3 cleared.
  EXPECT_EQ(WritesTo(boot, "cfg:00:1f.0+0xa4/16").back() & 1, 0u);
  // No "Setup" means no MeBiosExtensionSetup read either: the USB rules stopped first.
  for (const auto& r : boot.producers["variable_reads"]) EXPECT_NE(r["name"], "MeBiosExtensionSetup");
}

TEST(SetupOptions, ReadsSetupIntoItsFullBufferSize) {
  const auto boot = BootWith({SetupVar({{503, {1}}})});
  const auto& reads = boot.producers["variable_reads"];
  // The size is asserted first, since the following lines index the first read. "Setup" has to be
  // the first variable read of the boot.
  ASSERT_GE(reads.size(), 1u);
  EXPECT_EQ(reads[0]["name"], "Setup");
  // The size asked for is the whole 1126-byte buffer, whatever the length of the stored variable.
  EXPECT_EQ(reads[0]["asked"], 1126);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.UsbEnable"), 1u);
}

TEST(SetupOptions, ALargerSetupIsAnErrorAndLeavesTheDefaults) {
  // One byte more than the 1126-byte buffer holds. Each byte set here differs from its default
  // (USB 1 against 0, LAN 0 against 1, power loss 0 against 2), so a partly used variable would
  // show in one of the checks.
  const auto boot = BootWith({SetupVar({{503, {1}}, {281, {0}}, {501, {0}}}, 1127)});
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.UsbEnable"), 0u);
  EXPECT_EQ(PolicyNum(boot, "LanConfig.Enable"), 1u);
  // The last write to this register decides the bit. The default of 2 clears it, while the 0 in
  // the oversized variable would have left it set.
  EXPECT_EQ(WritesTo(boot, "cfg:00:1f.0+0xa4/16").back() & 1, 0u);
}

TEST(SetupOptions, BytesPastAShortSetupReadAsZeroNotAsLeftovers) {
  // 282 bytes: byte 281 (LAN) is there, everything from 282 on is not. The buffer was cleared, so
  // AfterPowerLoss (byte 501) reads 0 (stay off after power loss) rather than whatever the stack
  // held, and UsbSupport (503) 0.
  const auto boot = BootWith({SetupVar({{281, {1}}}, 282)});
  EXPECT_EQ(PolicyNum(boot, "LanConfig.Enable"), 1u);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.UsbEnable"), 0u);
  // The opposite of the case without "Setup": a short variable is still a successful read, so its
  // missing bytes become 0 instead of the default 2, and bit 0 ends up set.
  EXPECT_EQ(WritesTo(boot, "cfg:00:1f.0+0xa4/16").back() & 1, 1u);
}

TEST(SetupOptions, AFailingSetupReadLeavesTheDefaults) {
  Json setup = SetupVar({{503, {1}}});
  // The variable still carries UsbSupport 1, so only the failing status can keep USB off.
  setup["status"] = "device_error";
  EXPECT_EQ(PolicyNum(BootWith({setup}), "UsbConfig.UsbEnable"), 0u);
  // The second way to fail: the variable service itself is absent, although a valid "Setup" is
  // configured.
  EXPECT_EQ(PolicyNum(BootWith({SetupVar({{503, {1}}})}, {{"producers", {{"variables", {{"present", false}}}}}}),
                      "UsbConfig.UsbEnable"),
            0u);
}

TEST(SetupOptions, Port80RouteAndSataMode) {
  EXPECT_EQ(PolicyNum(BootWith({SetupVar({{502, {1}}})}), "Port80ToPci"), 1u);
  // Byte 134 on series 1 and other hubs, byte 135 on series 2.
  const Bytes sata = {{134, {2}}, {135, {3}}};
  // The two bytes hold different modes, so the result tells which one was read.
  EXPECT_EQ(PolicyNum(BootWith({SetupVar(sata)}), "SataConfig.Mode"), 2u);
  EXPECT_EQ(PolicyNum(BootWith({SetupVar(sata)}, Hub("0x9c43")), "SataConfig.Mode"), 3u);
  EXPECT_EQ(PolicyNum(BootWith({SetupVar(sata)}, Hub("0x1234")), "SataConfig.Mode"), 2u);
}

// LAN: the option, byte 1104, and the descriptor's LAN-present strap.
struct LanCase {
  const char* name;
  unsigned byte281, byte1104;
  bool descriptorValid;
  // Dword 9 of descriptor section 4, where bit 11 (0x800) says that LAN is present.
  const char* dword9;
  unsigned enable;
};
class LanRule : public ::testing::TestWithParam<LanCase> {};

TEST_P(LanRule, EnableFollowsOptionAndStrap) {
  const LanCase& c = GetParam();
  // The key "4:9" means section 4, dword 9.
  const Json hub = {{"hub", {{"flash_descriptor", {{"valid", c.descriptorValid}, {"dwords", {{"4:9", c.dword9}}}}}}}};
  const auto boot = BootWith({SetupVar({{281, {c.byte281}}, {1104, {c.byte1104}}})}, hub);
  EXPECT_EQ(PolicyNum(boot, "LanConfig.Enable"), c.enable);
  // The descriptor is read only when it is valid: the LAN step clears the selector, then sets it.
  // (The hub module selects descriptor words of its own later.)
  const auto selector = WritesBy(boot, "BoardEarly", "mem:0xfed1f8b0/32");
  if (c.descriptorValid) {
    // The size is asserted before indexing. A selector value holds the section from bit 12 up and
    // the dword's byte offset below it: dword 15 is 15 * 4 = 0x3C, giving 0x403C, and dword 9 is
    // 0x24, giving 0x4024.
    ASSERT_EQ(selector.size(), 3u);   // strap (one write), LAN (two)
    EXPECT_EQ(selector[0], 0x403Cu);  // section 4, dword 15
    EXPECT_EQ(selector[1], 0x0000u);
    EXPECT_EQ(selector[2], 0x4024u);  // section 4, dword 9: stays selected
  } else {
    // With an invalid descriptor neither the throttling nor the LAN step may touch the selector.
    EXPECT_TRUE(selector.empty());
  }
}

// In the last case the strap dword is 0 as in the case before it, yet LAN stays on: without a
// valid descriptor the strap is ignored and the options alone decide.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanRule,
    ::testing::Values(LanCase{"on", 1, 0, true, "0x800", 1}, LanCase{"option_off", 0, 0, true, "0x800", 0},
                      LanCase{"byte1104_forces_off", 1, 1, true, "0x800", 0},
                      LanCase{"strap_says_absent", 1, 0, true, "0x000", 0},
                      LanCase{"no_valid_descriptor", 1, 0, false, "0x000", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SetupOptions, MemoryThrottlingFollowsTheDescriptorStrap) {
  // Boots without "Setup" and returns the throttling enable. The strap is bit 14 of dword 15 and
  // is inverted: 0x4000 turns throttling off. An invalid descriptor also gives off, unlike the LAN
  // rule, where it leaves LAN on.
  auto with = [](bool valid, const char* dword15) {
    const Json hub = {{"hub", {{"flash_descriptor", {{"valid", valid}, {"dwords", {{"4:15", dword15}}}}}}}};
    return PolicyNum(BootWith({}, hub), "ThrottleConfig.MemoryThrottling.Enable");
  };
  EXPECT_EQ(with(true, "0x00000000"), 1u);
  EXPECT_EQ(with(true, "0x00004000"), 0u);
  EXPECT_EQ(with(false, "0x00000000"), 0u);
}

TEST(SetupOptions, SataTuningFollowsGpio90) {
  // Flattens one port's tuning into six numbers, a value and its enable for each of the three
  // generations: {4, 1, 2, 1, 7, 1} is 4, 2 and 7, all enabled.
  auto values = [](const sim::session::BootOutcome& b, unsigned port) {
    std::vector<std::uint64_t> v;
    for (unsigned g = 0; g < 3; ++g) {
      const std::string p = "SataConfig.Tuning.PortGen[" + std::to_string(port) + "][" + std::to_string(g) + "].";
      v.push_back(PolicyNum(b, p + "Value"));
      v.push_back(PolicyNum(b, p + "Enable"));
    }
    return v;
  };
  const auto high = BootWith({}, {{"hub", {{"gpio", {{"inputs_high", {90}}}}}}});
  EXPECT_EQ(values(high, 0), (std::vector<std::uint64_t>{4, 1, 2, 1, 7, 1}));
  EXPECT_EQ(values(high, 1), (std::vector<std::uint64_t>{4, 1, 2, 1, 7, 1}));
  // The set for a high pin covers ports 0 and 1 only; the one for a low pin, below, covers port 0
  // only.
  EXPECT_EQ(values(high, 2), (std::vector<std::uint64_t>{0, 0, 0, 0, 0, 0}));
  // The neighbours of pin 90 are high, so the low set is chosen only if exactly pin 90 is read.
  const auto low = BootWith({}, {{"hub", {{"gpio", {{"inputs_high", {89, 91}}}}}}});
  EXPECT_EQ(values(low, 0), (std::vector<std::uint64_t>{8, 1, 3, 1, 9, 1}));
  EXPECT_EQ(values(low, 1), (std::vector<std::uint64_t>{0, 0, 0, 0, 0, 0}));
  // Series 2 reads the pin's own configuration register.
  const auto s2 = BootWith({}, Merge(Hub("0x9c43"), {{"hub", {{"gpio", {{"inputs_high", {90}}}}}}}));
  EXPECT_EQ(values(s2, 1), (std::vector<std::uint64_t>{4, 1, 2, 1, 7, 1}));
  // A minimum rather than an exact count, as applying the board GPIO table on this layout goes
  // through the same register.
  EXPECT_GE(ReadsOf(s2, "io:0x1fd0/32"), 1u);
}

// USB rules, in a table: options in, the fields they decide out.
struct UsbCase {
  const char* name;
  const char* deviceId;
  Bytes setup;
  EFI_BOOT_MODE bootMode;  // as the hub's state decides it (see SleepState)
  // Expected policy values. usbEnable can also be 2, which is UsbSupport 2 passed through.
  unsigned usbEnable, xhciControl, ehci0, ehci1;
};

// Builds the board settings that make the boot end up in the wanted mode. S4 comes from the hub:
// wake status (0x8000) with sleep type 6 (0x1800 >> 10). Recovery is set directly as boot mode
// 0x20. For other modes nothing is added, which suits a full boot, mode 0 in the table.
Json SleepState(EFI_BOOT_MODE mode) {
  if (mode == BOOT_ON_S4_RESUME) return {{"hub", {{"acpi", {{"pm1_status", "0x8000"}, {"pm1_control", "0x1800"}}}}}};
  if (mode == BOOT_IN_RECOVERY_MODE) return {{"foundation", {{"boot_mode", "0x20"}}}};
  return Json::object();
}

class UsbRules : public ::testing::TestWithParam<UsbCase> {};

// Turning both EHCI bytes off never yields two disabled controllers while XhciSetting is 0: series
// 1 gets 1 and 0, series 2 gets 1 and 1. In S4 and recovery, UsbSupport 1 leaves all four fields
// 0, while UsbSupport 2 keeps USB on in S4.
TEST_P(UsbRules, DecideEnableModeAndControllers) {
  const UsbCase& c = GetParam();
  const auto boot = BootWith({SetupVar(c.setup)}, Merge(Hub(c.deviceId), SleepState(c.bootMode)));
  // Confirms first that the settings really produced the wanted mode; without it the USB results
  // would say nothing about that mode.
  EXPECT_EQ(boot.bootMode, c.bootMode);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.UsbEnable"), c.usbEnable);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.XhciControl"), c.xhciControl);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.EhciEnable[0]"), c.ehci0);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.EhciEnable[1]"), c.ehci1);
}

// Setup bytes: 503 UsbSupport, 504 XhciSetting, 506/507 EhciSetting, 524-526 XhciFlagA-C.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsbRules,
    ::testing::Values(
        UsbCase{"auto_defaults", "0x8c44", {{503, {1}}, {504, {3}}, {506, {1, 1}}, {524, {1, 1, 0}}}, 0, 1, 0x27, 1, 1},
        UsbCase{"setting4_mode2_bit4", "0x8c44", {{503, {1}}, {504, {4}}, {506, {1, 1}}, {524, {0, 0, 1}}}, 0, 1, 0x52, 1, 1},
        UsbCase{"setting1_ehci_off_series1", "0x8c44", {{503, {1}}, {504, {1}}, {506, {1, 1}}}, 0, 1, 0x01, 0, 0},
        UsbCase{"setting1_ehci1_off_series2", "0x9c43", {{503, {1}}, {504, {1}}, {506, {0, 1}}}, 0, 1, 0x01, 0, 1},
        UsbCase{"setting5_low_bits", "0x8c44", {{503, {1}}, {504, {5}}, {506, {1, 1}}, {524, {1, 0, 0}}}, 0, 1, 0x05, 0, 0},
        UsbCase{"series2_never_both_off", "0x9c43", {{503, {1}}, {504, {0}}, {506, {0, 0}}}, 0, 1, 0x00, 1, 1},
        UsbCase{"series1_both_off_turns_first_on", "0x8c44", {{503, {1}}, {504, {0}}, {506, {0, 0}}}, 0, 1, 0x00, 1, 0},
        UsbCase{"s4_turns_usb_off", "0x8c44", {{503, {1}}, {504, {3}}}, BOOT_ON_S4_RESUME, 0, 0, 0, 0},
        UsbCase{"recovery_turns_usb_off", "0x8c44", {{503, {1}}, {504, {3}}}, BOOT_IN_RECOVERY_MODE, 0, 0, 0, 0},
        UsbCase{"forced_on_in_s4", "0x8c44", {{503, {2}}, {504, {0}}, {506, {1, 1}}, {524, {0, 0, 0}}}, BOOT_ON_S4_RESUME, 2, 0, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SetupOptions, UsbOffLeavesTheWholeRecordZero) {
  // Everything but UsbSupport asks for something: an xHCI setting, both EHCI controllers, per-port
  // control and the redirect. A rule that still ran with USB off would leave a nonzero field.
  const auto boot = BootWith({SetupVar({{503, {0}}, {504, {3}}, {506, {1, 1}}, {508, {1}}}), MeSetup(1)});
  const Json& p = boot.records["HubPolicyPpi"];
  // Walks whatever fields the report holds, so a field added under "UsbConfig." is covered without
  // a change here. A zero can be reported as a number or as the string "0x00".
  for (auto it = p.begin(); it != p.end(); ++it)
    if (it.key().rfind("UsbConfig.", 0) == 0) EXPECT_TRUE(it.value() == 0 || it.value() == "0x00") << it.key();
}

TEST(SetupOptions, PerPortSettingsAndRouting) {
  // Per-port control on: port 3 off; routing per port for USB 2 (select 3), all to xHCI for USB 3.
  std::vector<unsigned> ports(14, 1);
  // Ports are numbered from 0, so this is byte 513, as the port enables start at byte 510.
  ports[3] = 0;
  std::vector<unsigned> routes(14, 0);
  routes[5] = 1;
  // Byte 508 turns per-port control on, 510 starts the port enables, 527 is the USB 2 route select
  // with its per-port routes from 528, and 542 is the USB 3 route select. No per-port bytes are
  // given for USB 3, since select 2 does not need them.
  const auto boot = BootWith({SetupVar({{503, {1}}, {508, {1}}, {510, ports}, {527, {3}}, {528, routes}, {542, {2}}})});
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.PerPortControl"), 1u);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.Usb2Port[3].Enable"), 0u);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.Usb2Port[4].Enable"), 1u);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.Usb2PortRoute[5]"), 1u);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.Usb2PortRoute[4]"), 0u);
  for (unsigned k = 0; k < 6; ++k) EXPECT_EQ(PolicyNum(boot, "UsbConfig.Usb3PortRoute[" + std::to_string(k) + "]"), 1u);
  // Over-current pins from the board's list, a few of them.
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.Usb2OcPin[3]"), 8u);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.Usb2OcPin[13]"), 6u);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.Usb3OcPin[5]"), 2u);
  // Without per-port control every port is on whatever its byte says; route select 1: EHCI.
  const auto plain = BootWith({SetupVar({{503, {1}}, {508, {0}}, {510, ports}, {527, {1}}, {528, routes}})});
  // The same port bytes as before, with port 3 still 0, now without effect because byte 508 is 0.
  EXPECT_EQ(PolicyNum(plain, "UsbConfig.Usb2Port[3].Enable"), 1u);
  // Route byte 5 is still 1 but counts only with select 3.
  EXPECT_EQ(PolicyNum(plain, "UsbConfig.Usb2PortRoute[5]"), 0u);
}

TEST(SetupOptions, RedirectFollowsMeBiosExtensionSetup) {
  const Bytes usb = {{503, {1}}};
  EXPECT_EQ(PolicyNum(BootWith({SetupVar(usb), MeSetup(1)}), "UsbConfig.Ehci1Redirect"), 1u);
  EXPECT_EQ(PolicyNum(BootWith({SetupVar(usb), MeSetup(1)}), "UsbConfig.Ehci2Redirect"), 1u);
  // 0xFE is nonzero with bit 0 clear, so a plain test for nonzero would wrongly turn the redirect
  // on.
  EXPECT_EQ(PolicyNum(BootWith({SetupVar(usb), MeSetup(0xFE)}), "UsbConfig.Ehci1Redirect"), 0u);
  EXPECT_EQ(PolicyNum(BootWith({SetupVar(usb)}), "UsbConfig.Ehci1Redirect"), 0u);
  // Too large for its 26-byte buffer: an error, so no redirect.
  Json big = Variable("MeBiosExtensionSetup", "MeBiosExtensionSetupGuid", 27, {{14, {1}}});
  // Byte 14, the redirect byte, is 1 here, so only the size of 27 keeps the redirect off.
  EXPECT_EQ(PolicyNum(BootWith({SetupVar(usb), big}), "UsbConfig.Ehci1Redirect"), 0u);
  // Shorter than byte 14: the cleared buffer says no redirect.
  Json small = Variable("MeBiosExtensionSetup", "MeBiosExtensionSetupGuid", 10, {{9, {1}}});
  // A 10-byte variable is read successfully but ends before byte 14, which therefore keeps the 0
  // from the cleared buffer.
  EXPECT_EQ(PolicyNum(BootWith({SetupVar(usb), small}), "UsbConfig.Ehci1Redirect"), 0u);
}

// USB 2.0 tuning per hub: the built-in port values give these on every port but port 6.
struct TuneCase {
  const char* deviceId;
  // The pair a, b is expected on port 0, with a also on port 5, and the pair a6, b6 on port 6.
  unsigned a, b, a6, b6;
};
class UsbTuning : public ::testing::TestWithParam<TuneCase> {};

TEST_P(UsbTuning, BuiltInPortsPerDeviceId) {
  const TuneCase& c = GetParam();
  const auto boot = BootWith({SetupVar({{503, {1}}})}, Hub(c.deviceId));
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.Usb2Port[0].TuneA"), c.a);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.Usb2Port[0].TuneB"), c.b);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.Usb2Port[5].TuneA"), c.a);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.Usb2Port[6].TuneA"), c.a6);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.Usb2Port[6].TuneB"), c.b6);
  // Port 6 gets its own values because its location differs. On 0x8c44 its location 0 with length
  // 0x100 falls between the thresholds 0x80 and 0x130 and gives 4 and 3, while the ports at
  // location 1 get 3 and 2.
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.Usb2Port[6].Location"), 0u);
  EXPECT_EQ(PolicyNum(boot, "UsbConfig.Usb2Port[7].Location"), 1u);
}

// The last hub, 0x8c52, has ports but no tuning rule, so both values stay 0.
INSTANTIATE_TEST_SUITE_P(Hubs, UsbTuning,
                         ::testing::Values(TuneCase{"0x8c44", 3, 2, 4, 3}, TuneCase{"0x8c5c", 3, 2, 4, 3},
                                           TuneCase{"0x8c41", 6, 3, 6, 3}, TuneCase{"0x8c4f", 6, 3, 6, 3},
                                           TuneCase{"0x9c43", 5, 2, 6, 3}, TuneCase{"0x8c52", 0, 0, 0, 0}));

// The tuning tables' thresholds, straight from the module's rule.
TEST(UsbTuningRule, LengthThresholdsAndLocationGroups) {
  using board_early::Usb2PortTuning;
  struct Row {
    std::uint16_t id;
    std::uint8_t location;
    std::uint16_t length;
    std::uint8_t a, b;
  };
  // Most rows come in pairs around a threshold. On 0x8C44 at location 0, TuneA stays 4 while TuneB
  // steps from 2 to 3 at 0x80 and to 4 at 0x130. On 0x8C41, location 1 raises TuneA from 5 to 6 at
  // 0x70, and location 3 raises TuneB from 2 to 3 at 0x100. The last two IDs have no rule and give
  // 0 and 0.
  const Row rows[] = {
      {0x8C44, 0, 0x7F, 4, 2}, {0x8C44, 0, 0x80, 4, 3}, {0x8C44, 0, 0x12F, 4, 3}, {0x8C44, 0, 0x130, 4, 4},
      {0x8C44, 5, 0x7F, 3, 2}, {0x8C41, 5, 0x10, 5, 2}, {0x8C41, 2, 0x4F, 4, 1}, {0x8C41, 2, 0x50, 4, 2},
      {0x8C41, 1, 0x6F, 5, 2}, {0x8C41, 1, 0x70, 6, 2}, {0x8C41, 3, 0xFF, 6, 2}, {0x8C41, 3, 0x100, 6, 3},
      {0x9C41, 3, 0x6F, 5, 2}, {0x9C47, 0, 0x100, 6, 3}, {0x9C43, 2, 0x4F, 4, 1}, {0x9C43, 4, 0x200, 5, 2},
      {0x8C58, 0, 0x10, 0, 0}, {0x1234, 0, 0x10, 0, 0},
  };
  for (const Row& r : rows) {
    const auto t = Usb2PortTuning(r.id, r.location, r.length);
    // The location is cast because an 8-bit value would print as a character. std::hex stays in
    // force, so the length prints in hexadecimal too.
    EXPECT_EQ(t.TuneA, r.a) << std::hex << r.id << " L" << unsigned(r.location) << " N" << r.length;
    EXPECT_EQ(t.TuneB, r.b) << std::hex << r.id << " L" << unsigned(r.location) << " N" << r.length;
  }
}

// Embedded-controller probe: only on the hubs that pair with one; leaves the decode as found.
struct EcCase {
  const char* name;
  const char* deviceId;
  bool present;
  const char* decode;  // LPC_EN before the boot
  unsigned ecPresent;
  // Writes of the decode register: two when the probe has to open the decode and put it back, one
  // when it was already open, none when the hub is not probed.
  std::size_t decodeWrites;
};
class EmbeddedControllerProbe : public ::testing::TestWithParam<EcCase> {};

TEST_P(EmbeddedControllerProbe, ProbesPort66AndRestoresTheDecode) {
  const EcCase& c = GetParam();
  const Json extra = Merge(Hub(c.deviceId), {{"embedded_controller", {{"present", c.present}}},
                                             {"init", {{"cfg:00:1f.0+0x82/16", c.decode}}}});
  const auto b = BootBoard(Board({}, extra));
  const auto& boot = b.boots.at(0);
  EXPECT_EQ(PolicyNum(boot, "BoardData.EcPresent"), c.ecPresent);
  const auto writes = WritesTo(boot, "cfg:00:1f.0+0x82/16");
  EXPECT_EQ(writes.size(), c.decodeWrites);
  // Base 16 makes stoull accept the 0x prefix, so the same string serves as seed and as expected
  // value.
  EXPECT_EQ(b.Get("cfg:00:1f.0+0x82/16"), std::stoull(c.decode, nullptr, 16));
  // The opening write may only add bit 11, the decode of ports 0x62 and 0x66; the other decode
  // bits have to pass through unchanged.
  if (c.decodeWrites == 2) EXPECT_EQ(writes[0], std::stoull(c.decode, nullptr, 16) | 0x0800);
  // A probed hub reads the status port exactly once, with or without a controller behind it.
  EXPECT_EQ(ReadsOf(boot, "io:0x66/8"), c.decodeWrites ? 1u : 0u);
}

// The desktop case has a controller present and still expects 0, so the device ID alone rules the
// probe out there.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmbeddedControllerProbe,
    ::testing::Values(EcCase{"mobile_with_ec", "0x8c41", true, "0x0000", 1, 2},
                      EcCase{"mobile_without_ec", "0x8c4b", false, "0x0000", 0, 2},
                      EcCase{"decode_already_on", "0x9c43", true, "0x0800", 1, 1},
                      EcCase{"desktop_not_probed", "0x8c44", true, "0x0000", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace board_early_test
