// The per-domain decisions of the voltage and ratio step: which domains take part, what each is
// asked to become, and when a write is due.
#include <gtest/gtest.h>

#include "firmware/agent_init/vf_command.h"
#include "firmware/agent_init/vf_domain_rules.h"

using namespace agent_init;

namespace {

AgentVfConfig Policy() {
  AgentVfConfig p{};
  p.VfEnable = 1;
  p.Domain1MaxRatio = 0x28;
  p.Domain1VoltageMode = 0;
  p.Domain1VoltageMode0 = 1100;
  p.Domain1VoltageMode1 = 1250;
  p.Domain1VoltageOffset = -50;
  p.Domain3VoltageOffset = -20;
  p.Domain4VoltageOffset = 30;
  p.Domain5VoltageOffset = -40;
  return p;
}

}  // namespace

TEST(VfDomainRules, DomainsOneThreeFourFiveInOrder) {
  ASSERT_EQ(std::size(kVfDomains), 4u);
  EXPECT_EQ(kVfDomains[0], 1);
  EXPECT_EQ(kVfDomains[1], 3);
  EXPECT_EQ(kVfDomains[2], 4);
  EXPECT_EQ(kVfDomains[3], 5);
}

TEST(VfDomainRules, ADomainTakesPartWithCodeZeroAndAnyCapabilityBit) {
  VfCapabilities caps{};
  EXPECT_FALSE(VfDomainTakesPart(caps, 0)) << "all three bits 0";
  caps.CapMaxRatio = 0xFF;
  EXPECT_FALSE(VfDomainTakesPart(caps, 0)) << "the ratio is no capability bit";
  for (int bit = 0; bit < 3; ++bit) {
    VfCapabilities one{};
    (bit == 0 ? one.CapBit8 : bit == 1 ? one.CapBit9 : one.CapBit10) = 1;
    EXPECT_TRUE(VfDomainTakesPart(one, 0)) << bit;
    EXPECT_FALSE(VfDomainTakesPart(one, 1)) << bit << ": a nonzero completion code skips";
  }
}

TEST(VfDomainRules, DomainOneTakesRatioModeTheModesTargetAndOffset) {
  AgentVfConfig p = Policy();
  VfSettings w = VfWantedSettings(p, 1);
  EXPECT_EQ(w.Domain, 1);
  EXPECT_EQ(w.MaxRatio, 0x28);
  EXPECT_EQ(w.VoltageMode, 0);
  EXPECT_EQ(w.TargetVoltage, 1100) << "mode 0 takes Domain1VoltageMode0";
  EXPECT_EQ(w.VoltageOffset, -50);
  p.Domain1VoltageMode = 1;
  w = VfWantedSettings(p, 1);
  EXPECT_EQ(w.VoltageMode, 1);
  EXPECT_EQ(w.TargetVoltage, 1250) << "a nonzero mode takes Domain1VoltageMode1";
}

TEST(VfDomainRules, OtherDomainsTakeOnlyTheirOffset) {
  const AgentVfConfig p = Policy();
  const struct {
    UINT8 domain;
    INT16 offset;
  } cases[] = {{3, -20}, {4, 30}, {5, -40}};
  for (const auto& c : cases) {
    const VfSettings w = VfWantedSettings(p, c.domain);
    EXPECT_EQ(w.Domain, c.domain);
    EXPECT_EQ(w.VoltageOffset, c.offset) << int(c.domain);
    EXPECT_EQ(w.MaxRatio, 0);
    EXPECT_EQ(w.VoltageMode, 0);
    EXPECT_EQ(w.TargetVoltage, 0);
  }
}

TEST(VfDomainRules, DomainOneWritesWhenAnyFieldDiffers) {
  const VfSettings wanted = VfWantedSettings(Policy(), 1);
  EXPECT_FALSE(VfSettingsChanged(wanted, wanted));
  VfSettings current = wanted;
  current.MaxRatio++;
  EXPECT_TRUE(VfSettingsChanged(wanted, current));
  current = wanted;
  current.TargetVoltage++;
  EXPECT_TRUE(VfSettingsChanged(wanted, current));
  current = wanted;
  current.VoltageMode = 1;
  EXPECT_TRUE(VfSettingsChanged(wanted, current));
}

TEST(VfDomainRules, OtherDomainsWriteOnlyWhenTheOffsetDiffers) {
  const VfSettings wanted = VfWantedSettings(Policy(), 4);
  VfSettings current = wanted;
  current.MaxRatio = 0x30;  // what the processor holds besides the offset is not compared
  current.TargetVoltage = 900;
  EXPECT_FALSE(VfSettingsChanged(wanted, current));
  current.VoltageOffset = 0;
  EXPECT_TRUE(VfSettingsChanged(wanted, current));
  // The write then carries ratio 0, mode 0, target 0 and the new offset.
  const VfCommand c = BuildVfCommand(&wanted, kVfWriteSettings);
  EXPECT_EQ(c.Command, 0x411u);
  EXPECT_EQ(c.Data, 31u << 21) << "30 mV is 30 720 / 1000 = 30 remainder 720: 31 units";
}

TEST(VfDomainRules, DomainOneSettingsReadBackAfterTheirWriteAsUnchanged) {
  // A second boot with the same policy must find nothing to write: the processor holds what the
  // first boot's data word said, and that reads back as the policy's values.
  const VfSettings wanted = VfWantedSettings(Policy(), 1);
  const VfSettings back = VfSettingsFromData(BuildVfCommand(&wanted, kVfWriteSettings).Data, 1);
  EXPECT_FALSE(VfSettingsChanged(wanted, back));
}
