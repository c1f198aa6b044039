// The graphics port's saved block across boots: the later phase keeps the agent data block's
// PegSavedData of a finished boot and the next boot's policy points PegSavedDataIn at a copy in
// memory the firmware may trust; a board can have the operating system suspend to S3 in between,
// so that the resume is the boot that uses it.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware/include/agent_data_hob.h"
#include "firmware/include/guids.h"
#include "sim/foundation/agent_policy_model.h"
#include "tests/support/sim_fixture.h"

namespace {

using sim::foundation::AgentPolicyModel;

// A finished boot whose agent data block holds a recognisable saved block.
sim::session::BootOutcome BootWithSavedBlock(sim::hw::EndReason end = sim::hw::EndReason::Completed) {
  sim::session::BootOutcome boot;
  boot.end = end;
  sim::session::HobInfo hob{};
  hob.type = EFI_HOB_TYPE_GUID_EXTENSION;
  hob.hasGuid = true;
  hob.guid = guids::kAgentDataHobGuid;
  hob.bytes.assign(sizeof(AgentDataHob), 0xEE);
  for (unsigned i = 0; i < sizeof(PegSavedData); ++i) hob.bytes[offsetof(AgentDataHob, SavedData) + i] = std::uint8_t(0x40 + i);
  boot.hobs.push_back(hob);
  return boot;
}

const PegSavedData* PolicySavedDataIn(testsupport::MachineFixture& m) {
  m.StartProducers();
  const AgentPolicyPpi* policy = m.Producer<AgentPolicyModel>()->Installed();
  return policy ? policy->PcieConfig->PegSavedDataIn : nullptr;
}

TEST(PegSavedDataAcrossBoots, TheNextPolicyPointsAtACopyOfTheKeptBlockInThePool) {
  testsupport::MachineFixture m(R"({"later_phase": {"keeps_peg_saved_data": true}})");
  m.P().laterPhase.AfterBoot(m.M(), BootWithSavedBlock());
  const auto* kept = m.M().Kept().Find(sim::foundation::kKeptPegSavedData);
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->size(), 32u);
  EXPECT_EQ((*kept)[0], 0x40) << "from HOB offset 0x34 on";
  EXPECT_EQ((*kept)[31], 0x5F);
  const PegSavedData* in = PolicySavedDataIn(m);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(std::memcmp(in, kept->data(), 32), 0);
  // In cache-as-RAM, where the Foundation's pool lies: memory the firmware may trust.
  const auto address = reinterpret_cast<std::uintptr_t>(in);
  const auto& car = m.P().foundationConfig;
  EXPECT_GE(address, car.carBase);
  EXPECT_LE(address + 32, std::uintptr_t(car.carBase) + car.carSize);
}

TEST(PegSavedDataAcrossBoots, NothingIsKeptWithoutTheKnobOrFromABootThatDidNotFinish) {
  {
    testsupport::MachineFixture m(R"({"later_phase": {"keeps_peg_saved_data": false}})");
    m.P().laterPhase.AfterBoot(m.M(), BootWithSavedBlock());
    EXPECT_EQ(m.M().Kept().Find(sim::foundation::kKeptPegSavedData), nullptr);
    EXPECT_EQ(PolicySavedDataIn(m), nullptr) << "the board's PegSavedDataIn, 0";
  }
  {
    testsupport::MachineFixture m(R"({"later_phase": {"keeps_peg_saved_data": true}})");
    m.P().laterPhase.AfterBoot(m.M(), BootWithSavedBlock(sim::hw::EndReason::Hang));
    EXPECT_EQ(m.M().Kept().Find(sim::foundation::kKeptPegSavedData), nullptr);
  }
}

// The fields of one record with a prefix, the prefix taken off.
std::map<std::string, nlohmann::ordered_json> Fields(const nlohmann::ordered_json& record, const std::string& prefix) {
  std::map<std::string, nlohmann::ordered_json> out;
  for (const auto& [k, v] : record.items())
    if (k.rfind(prefix, 0) == 0) out[k.substr(prefix.size())] = v;
  return out;
}

TEST(PegSavedDataAcrossBoots, TwoBootsCarryTheBlockAndTheSecondResumesFromS3) {
  const auto b = testsupport::BootBoard(R"({"later_phase": {"keeps_peg_saved_data": true, "suspends_to_s3": true}})", 2);
  ASSERT_EQ(b.boots.size(), 2u);
  EXPECT_EQ(b.boots[0].bootMode, 0x00u);
  EXPECT_EQ(b.boots[1].bootMode, 0x11u) << "the platform slept in S3 after the first boot";
  nlohmann::ordered_json firstBlock;
  for (const auto& h : b.boots[0].hobs)
    if (h.hasGuid && h.name.find("AgentData") != std::string::npos) firstBlock = h.decoded;
  ASSERT_FALSE(firstBlock.is_null());
  const auto saved = Fields(firstBlock, "PegSavedData.");
  const auto& policy = b.boots[1].records["AgentPolicyPpi"];
  const auto carried = Fields(policy, "PcieConfig.PegSavedDataIn.");
  ASSERT_EQ(saved.size(), 23u) << "three identifiers, sixteen presets, mode, mask, two carried bytes";
  EXPECT_EQ(carried, saved);
  EXPECT_EQ(b.boots[0].producers["agent_policy"]["PegSavedDataIn"], "as the board gives it");
  EXPECT_EQ(b.boots[1].producers["agent_policy"]["PegSavedDataIn"], "a copy of the block the later phase kept");
}

}  // namespace
