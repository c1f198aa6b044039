// The outside producers of the agent's inputs (AgentPolicyPpi, AuxPolicyPpi, the change guard)
// as the board configures them, and the report's decoding of the agent policy and data block.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware/agent_init/vf_command.h"
#include "firmware/agent_init/vf_domain_rules.h"
#include "firmware/include/agent_data_hob.h"
#include "firmware/include/agent_policy.h"
#include "firmware/include/aux_policy_ppi.h"
#include "firmware/include/change_guard_ppi.h"
#include "firmware/include/guids.h"
#include "sim/board/board_node.h"
#include "sim/foundation/agent_policy_model.h"
#include "sim/foundation/aux_policy_model.h"
#include "sim/foundation/change_guard_model.h"
#include "sim/report/agent_policy_record.h"
#include "sim/report/pool_record.h"
#include "tests/support/sim_fixture.h"

using sim::foundation::AgentPolicyModel;
using sim::foundation::AuxPolicyModel;
using testsupport::MachineFixture;

namespace {

// Construction builds the machine from the JSON overlay and runs the producers at once, so the
// accessors see only what was already installed. Policy and Aux look the PPI up by GUID and cast
// an untyped pointer, so the GUID and the cast type have to match; both return null when the
// producer was told to stay absent.
struct Started {
  explicit Started(const std::string& overlay) : fx(overlay) { fx.StartProducers(); }
  const AgentPolicyPpi* Policy() { return static_cast<const AgentPolicyPpi*>(fx.F().FindPpi(guids::kAgentPolicyPpiGuid)); }
  const AuxPolicyPpi* Aux() { return static_cast<const AuxPolicyPpi*>(fx.F().FindPpi(guids::kAuxPolicyPpiGuid)); }
  // The range check covers sizeof(T) bytes from p, not just the first byte, so T has to be the
  // full record type that the pointer is meant to reach.
  template <class T>
  bool InPool(const T* p) { return sim::report::InPoolRange(fx.F(), p, sizeof(T)); }
  MachineFixture fx;
};

// The body has to be one complete JSON value, because the two outer braces are closed after it.
// For example {"present": false} becomes {"producers": {"agent_policy": {"present": false}}}.
std::string AgentPolicy(const std::string& body) { return R"({"producers": {"agent_policy": )" + body + "}}"; }

// The load failure comes back as text, so a test can search it for the JSON path of the rejected
// key.
std::string LoadError(const std::string& overlay) { return testsupport::BoardLoadError(overlay); }

}  // namespace

// Walks the record tree from the top and checks each pointer before it is followed. The unary plus
// on the fields makes a value of them: a byte promotes to int and prints as a number, and gtest's
// reference parameters bind to a temporary instead of the field.
TEST(AgentPolicyProducer, DefaultBoardGivesTheDocumentedPolicy) {
  Started s("{}");
  const AgentPolicyPpi* p = s.Policy();
  ASSERT_NE(p, nullptr);
  // An assertion rather than an expectation, since the lines after it dereference the pointer; the
  // same holds for each sub-record below.
  ASSERT_TRUE(s.InPool(p));
  EXPECT_EQ(+(p->Revision), 12);
  const AgentPlatformData* pd = p->PlatformData;
  ASSERT_TRUE(s.InPool(pd));
  EXPECT_EQ(+(pd->MchBarBase), 0xFED10000u);
  EXPECT_EQ(+(pd->DmiBarBase), 0xFED18000u);
  EXPECT_EQ(+(pd->EpBarBase), 0xFED19000u);
  EXPECT_EQ(+(pd->AuxBar1Base), 0xFED84000u);
  EXPECT_EQ(+(pd->AuxBar2Base), 0xFED80000u);
  const AgentPcieConfig* c = p->PcieConfig;
  ASSERT_TRUE(s.InPool(c));
  EXPECT_EQ(+(c->DmiChannel1Enable), 1);
  EXPECT_EQ(+(c->DmiChannel2Enable), 1);
  EXPECT_EQ(+(c->DmiChannel3Enable), 1);
  EXPECT_EQ(+(c->DmiGen2Enable), 1);
  EXPECT_EQ(+(c->PegPresetSearch), 1);  // the default board searches and calibrates
  EXPECT_EQ(+(c->PegLaneCalibration), 1);
  EXPECT_EQ(+(c->PegSearchDwellTime), 1000);
  EXPECT_EQ(+(c->PegSavedDataIn), nullptr);
  // Automatic is the value 255, which the decoder test below also sees for port 2.
  for (UINT32 port = 0; port < kPegPorts; ++port) EXPECT_EQ(+(c->PegPowerDownBundles[port]), kPegPowerDownAuto);
  const PegSlotResetControl* reset = c->PegSlotReset;
  ASSERT_TRUE(s.InPool(reset));
  EXPECT_EQ(+(reset->Enable), 1);
  const PegResetPin* pin = reset->Pin;
  ASSERT_TRUE(s.InPool(pin));
  // GPIO 95 is the last one with a level bit where 32 GPIOs share a port: the third port holds 64
  // to 95, and higher numbers read as low. The exact pin is left open.
  EXPECT_LE(+(pin->GpioNumber), 95);
  const AgentVfConfig* v = p->VfConfig;
  ASSERT_TRUE(s.InPool(v));
  EXPECT_EQ(+(v->VfEnable), 1);
  // Domains 3 to 5 ask for no offset: with the processor holding none, they are not written.
  EXPECT_EQ(+(v->Domain3VoltageOffset), 0);
  EXPECT_EQ(+(v->Domain4VoltageOffset), 0);
  EXPECT_EQ(+(v->Domain5VoltageOffset), 0);
  // The cast hands InPool a plain record pointer to deduce T from, so the size checked is that of
  // the whole sub-record.
  EXPECT_TRUE(s.InPool(static_cast<const AgentGraphicsConfig*>(p->GraphicsConfig)));
  EXPECT_TRUE(s.InPool(static_cast<const AgentMiscConfig*>(p->MiscConfig)));
  const AgentGpioConfig* g = p->GpioConfig;
  ASSERT_TRUE(s.InPool(g));
  EXPECT_TRUE(s.InPool(static_cast<const AgentGpioDescriptor*>(g->GpioD)));
}

// Encodes the wanted settings into the command's data word and decodes that word again. The
// default offset of domain 1 is -50; if the round trip lost any compared part of the settings, the
// comparison would report a change on each boot and the write would be repeated.
TEST(AgentPolicyProducer, TheDefaultDomainOneSettingReadsBackAsWrittenSoASecondBootWritesNothing) {
  Started s("{}");
  const AgentVfConfig& v = *s.Policy()->VfConfig;
  const agent_init::VfSettings wanted = agent_init::VfWantedSettings(v, 1);
  const agent_init::VfCommand write = agent_init::BuildVfCommand(&wanted, agent_init::kVfWriteSettings);
  // The decoder has to be given the same domain number, 1, as the call that built the wanted
  // settings.
  EXPECT_FALSE(agent_init::VfSettingsChanged(wanted, agent_init::VfSettingsFromData(write.Data, 1)));
}

// The overlay mixes plain numbers, hexadecimal strings and a signed decimal string, and reaches
// records up to three levels down. It is merged field by field, so giving part of a sub-record
// leaves the rest of it at the defaults.
TEST(AgentPolicyProducer, TheBoardSetsFieldsOfEverySubRecord) {
  Started s(AgentPolicy(R"({
    "Revision": 2,
    "PlatformData": {"MchBarBase": "0xFEC10000", "IgdSubsystemBits": "0xF902", "HandOffByte2": 7},
    "GraphicsConfig": {"IgdEnableMode": 1, "TempMmioBase": "0xD0000000"},
    "MiscConfig": {"MmioSizeFixed": 1},
    "PcieConfig": {"DmiChannel2Enable": 0, "PegMaxLinkSpeed": [3, 2, 1],
                   "PegEndpointPreset": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15],
                   "HandOffWord": "0x1234", "PegPresetSearch": 2, "PegBundleSetting": [1,2,3,4,5,6,7,8],
                   "PegSlotReset": {"Enable": 0, "Pin": {"GpioNumber": 17, "AssertLevel": 1}}},
    "VfConfig": {"Domain4VoltageOffset": -600, "Domain1VoltageOffset": "-20", "VfEnable": 0},
    "GpioConfig": {"Mode": 1, "GpioD": {"Number": 40, "ActiveHigh": 0}}
  })"));
  const AgentPolicyPpi* p = s.Policy();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(+(p->Revision), 2);
  EXPECT_EQ(+(p->PlatformData->MchBarBase), 0xFEC10000u);
  EXPECT_EQ(+(p->PlatformData->DmiBarBase), 0xFED18000u) << "the fields not given keep their defaults";
  EXPECT_EQ(+(p->PlatformData->IgdSubsystemBits), 0xF902);
  EXPECT_EQ(+(p->PlatformData->HandOffByte2), 7);
  EXPECT_EQ(+(p->GraphicsConfig->IgdEnableMode), 1);
  EXPECT_EQ(+(p->GraphicsConfig->TempMmioBase), 0xD0000000u);
  EXPECT_EQ(+(p->MiscConfig->MmioSizeFixed), 1);
  const AgentPcieConfig* c = p->PcieConfig;
  // DmiChannel1Enable is not in the overlay although its neighbour DmiChannel2Enable is, so naming
  // one field of PcieConfig must not reset the others.
  EXPECT_EQ(+(c->DmiChannel1Enable), 1);
  EXPECT_EQ(+(c->DmiChannel2Enable), 0);
  EXPECT_EQ(+(c->PegMaxLinkSpeed[0]), 3);
  EXPECT_EQ(+(c->PegMaxLinkSpeed[2]), 1);
  // ClampLanePresetTables would turn an endpoint preset of 12 into 7, so reading 12 here proves
  // that no clamp ran on the way in.
  EXPECT_EQ(+(c->PegEndpointPreset[12]), 12) << "the producer passes values as given; clamping is the module's";
  EXPECT_EQ(+(c->HandOffWord), 0x1234);
  EXPECT_EQ(+(c->PegPresetSearch), 2);
  // First and last entry are both checked, which fixes the order of the array as well as its
  // length.
  EXPECT_EQ(+(c->PegBundleSetting[7]), 8);
  EXPECT_EQ(+(c->PegBundleSetting[0]), 1);
  EXPECT_EQ(+(c->PegSlotReset->Enable), 0);
  EXPECT_EQ(+(c->PegSlotReset->Pin->GpioNumber), 17);
  EXPECT_EQ(+(c->PegSlotReset->Pin->AssertLevel), 1);
  EXPECT_EQ(+(p->VfConfig->Domain4VoltageOffset), -600);
  // Given as the string "-20", while domain 4 above is given as a bare negative number; both forms
  // have to keep their sign.
  EXPECT_EQ(+(p->VfConfig->Domain1VoltageOffset), -20);
  EXPECT_EQ(+(p->VfConfig->VfEnable), 0);
  EXPECT_EQ(+(p->GpioConfig->Mode), 1);
  EXPECT_EQ(+(p->GpioConfig->GpioD->Number), 40);
  EXPECT_EQ(+(p->GpioConfig->GpioD->ActiveHigh), 0);
}

// Absence is checked from both sides: the PPI database finds nothing under the GUID, and the
// producer itself reports that it installed nothing.
TEST(AgentPolicyProducer, AbsentInstallsNothing) {
  Started s(AgentPolicy(R"({"present": false})"));
  EXPECT_EQ(s.Policy(), nullptr);
  EXPECT_FALSE(s.fx.F().HasPpi(guids::kAgentPolicyPpiGuid));
  // The producer object still exists when it is configured as absent; only its installation is
  // skipped.
  ASSERT_NE(s.fx.Producer<AgentPolicyModel>(), nullptr);
  EXPECT_EQ(s.fx.Producer<AgentPolicyModel>()->Installed(), nullptr);
}

// A name is the dotted path from the top record to the pointer, so "VfConfig" cuts a whole
// sub-record and "PcieConfig.PegSlotReset.Pin" cuts only the last step.
TEST(AgentPolicyProducer, NamedPointersAreLeftNull) {
  Started s(AgentPolicy(R"({"null_pointers": ["VfConfig", "PcieConfig.PegSlotReset.Pin", "GpioConfig.GpioD"]})"));
  const AgentPolicyPpi* p = s.Policy();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(+(p->VfConfig), nullptr);
  // The parents of a nulled pointer stay in place, and so do its siblings such as GpioC below.
  // Without that, the next line would dereference null.
  EXPECT_NE(+(p->PcieConfig->PegSlotReset), nullptr);
  EXPECT_EQ(+(p->PcieConfig->PegSlotReset->Pin), nullptr);
  EXPECT_NE(+(p->GpioConfig->GpioC), nullptr);
  EXPECT_EQ(+(p->GpioConfig->GpioD), nullptr);
  EXPECT_NE(+(p->PlatformData), nullptr);
}

// The saved block can be described by content, in which case the producer places it in the pool
// and points to it, or by a bare address that is stored as given.
TEST(AgentPolicyProducer, SavedDataAsAPlacedBlockOrARawAddress) {
  {  // one Foundation at a time: it lives at the board's cache-as-RAM address
    Started placed(AgentPolicy(R"({"PcieConfig": {"PegSavedDataBlock":
        {"EndpointId": ["0x13C210DE", 0, 0], "LanePreset": [7,7,7,7,7,7,7,7,5,5,5,5,5,5,5,5],
         "SearchMode": 1, "LinkDownMask": "0xFE", "Carried": [1, 2]}}})"));
    const PegSavedData* in = placed.Policy()->PcieConfig->PegSavedDataIn;
    ASSERT_TRUE(placed.InPool(in));
    UINT32 id0 = 0;
    // Copying the four bytes reads the identifier without needing an aligned UINT32 access into
    // the record.
    std::memcpy(&id0, &in->EndpointId[0], 4);
    EXPECT_EQ(id0, 0x13C210DEu);
    // Lane 8 is the first of the second run of eight, so a 5 here shows that the lane order was
    // kept.
    EXPECT_EQ(+(in->LanePreset[8]), 5);
    EXPECT_EQ(+(in->SearchMode), 1);
    EXPECT_EQ(+(in->LinkDownMask), 0xFE);
    EXPECT_EQ(+(in->Carried[1]), 2);
  }
  Started raw(AgentPolicy(R"({"PcieConfig": {"PegSavedDataIn": "0x00100000"}})"));
  // The address is compared as a number and not dereferenced; nothing was placed there.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(raw.Policy()->PcieConfig->PegSavedDataIn), 0x00100000u);
}

// Each row pairs a faulty policy body with a part of the JSON path that the message must contain.
// A value of the wrong length, range or kind is refused at load time, as is an unknown key, so no
// machine is started for these rows.
TEST(AgentPolicyProducer, BadValuesAreOneLineErrorsNamingTheKey) {
  // GPIO 128 is the first number that does not fit the seven number bits of a packed descriptor.
  // PegSavedDataIn cannot be listed under null_pointers, and giving it together with
  // PegSavedDataBlock is a conflict that is reported against the block.
  const struct {
    const char* body;
    const char* path;
  } cases[] = {
      {R"({"PcieConfig": {"PegMaxLinkSpeed": [1, 2]}})", "/producers/agent_policy/PcieConfig/PegMaxLinkSpeed"},
      {R"({"PcieConfig": {"PegEndpointPreset": [256,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]}})", "/PcieConfig/PegEndpointPreset"},
      {R"({"VfConfig": {"Domain3VoltageOffset": "minus five"}})", "/VfConfig/Domain3VoltageOffset"},
      {R"({"VfConfig": {"Domain3VoltageOffset": 40000}})", "/VfConfig/Domain3VoltageOffset"},
      {R"({"GpioConfig": {"GpioB": {"Number": 128}}})", "/GpioConfig/GpioB/Number"},
      {R"({"GraphicsConfig": {"GmsCode": 32}})", "/GraphicsConfig/GmsCode"},
      {R"({"null_pointers": ["PcieConfig.PegSavedDataIn"]})", "/null_pointers/0"},
      {R"({"PcieConfig": {"PegSavedDataIn": 4096, "PegSavedDataBlock": {}}})", "/PcieConfig/PegSavedDataBlock"},
      {R"({"PlatformData": {"MchBase": 1}})", "/PlatformData/MchBase"},
  };
  for (const auto& c : cases) {
    const std::string error = LoadError(AgentPolicy(c.body));
    // A substring search, so most rows can leave out the common prefix of the path. The body is
    // printed on failure to tell the rows apart.
    EXPECT_NE(error.find(c.path), std::string::npos) << c.body << " gave: " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// Flags is reached through one pointer and the record through two, and each hop is checked against
// the pool before the next one is taken.
TEST(AuxPolicyProducer, FlagsAndTheRecordByteBehindTwoPointers) {
  {  // one Foundation at a time: it lives at the board's cache-as-RAM address
    Started s("{}");
    const AuxPolicyPpi* aux = s.Aux();
    ASSERT_NE(aux, nullptr);
    ASSERT_TRUE(s.InPool(aux->Flags));
    EXPECT_NE(+(*aux->Flags & kAuxPolicyFlagCopyByte), 0) << "the default board sets flag bit 4";
    ASSERT_TRUE(s.InPool(aux->Record));
    const AuxPolicyRecord* record = *aux->Record;
    ASSERT_TRUE(s.InPool(record));
    // Pins the byte at offset 0x301 from the start of the record, by reading it once by raw index
    // and once by name.
    EXPECT_EQ(reinterpret_cast<const UINT8*>(record)[0x301], record->AuxPolicyByte);
  }
  Started set(R"({"producers": {"aux_policy": {"Flags": "0x2F", "AuxPolicyByte": "0xA5"}}})");
  // 0x2F has bit 4 clear, while the default has it set, so the overlay's value replaces the
  // default and is not merged into it.
  EXPECT_EQ(+(*set.Aux()->Flags), 0x2F);
  EXPECT_EQ((*set.Aux()->Record)->AuxPolicyByte, 0xA5);
}

// The two pointers to the record can be cut separately: "Record.Record" nulls the inner one and
// leaves the outer one valid.
TEST(AuxPolicyProducer, AbsentOrWithNullPointers) {
  {  // one Foundation at a time: it lives at the board's cache-as-RAM address
    Started absent(R"({"producers": {"aux_policy": {"present": false}}})");
    EXPECT_EQ(absent.Aux(), nullptr);
  }
  Started nulls(R"({"producers": {"aux_policy": {"null_pointers": ["Flags", "Record.Record"]}}})");
  ASSERT_NE(nulls.Aux(), nullptr);
  EXPECT_EQ(+(nulls.Aux()->Flags), nullptr);
  // The outer pointer has to be valid before the next line reads the inner one through it.
  ASSERT_NE(nulls.Aux()->Record, nullptr);
  EXPECT_EQ(+(*nulls.Aux()->Record), nullptr);
  // "Record.Flags" is no pointer of this PPI. The error names the entry by its index in the list,
  // 0.
  EXPECT_NE(LoadError(R"({"producers": {"aux_policy": {"null_pointers": ["Record.Flags"]}}})").find("/producers/aux_policy/null_pointers/0"),
            std::string::npos);
}

// The calls are made inside Run under a module name, which is how the model can record who made
// them.
TEST(ChangeGuardProducer, RecordsEveryCallWithItsMemberAndValue) {
  Started s("{}");
  const auto* guard = static_cast<const ChangeGuardPpi*>(s.fx.F().FindPpi(guids::kChangeGuardPpiGuid));
  ASSERT_NE(guard, nullptr);
  s.fx.Run([&] {
    guard->Member0(60);
    // The same value a second time on purpose: equal calls must not be folded into one entry,
    // which the count of three below depends on.
    guard->Member0(60);
    guard->Member2();
  }, "AgentBringup");
  const auto& calls = s.fx.Producer<sim::foundation::ChangeGuardModel>()->Calls();
  // Stops the test before the entries are indexed if fewer calls were recorded.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].member, 0);
  EXPECT_EQ(calls[0].argument, 60u);
  EXPECT_EQ(calls[1].argument, 60u);
  EXPECT_EQ(calls[2].member, 2);
  EXPECT_EQ(calls[0].by, "AgentBringup");
}

// The record tree is flattened into one JSON object whose keys are the dotted paths, with the
// index in brackets for array entries. Addresses come out as lower-case hexadecimal strings, while
// counts and presets stay numbers.
TEST(AgentPolicyDecoder, NamesEveryFieldByItsDottedName) {
  Started s(AgentPolicy(R"({"PcieConfig": {"PegEndpointPreset": [0,1,2,12,4,5,6,7,8,9,0,1,2,3,4,5]},
                            "GpioConfig": {"GpioD": {"Number": 40}}, "null_pointers": ["GpioConfig.GpioA"]})"));
  nlohmann::ordered_json out;
  sim::report::DecodeAgentPolicy(s.fx.F(), out);
  ASSERT_TRUE(out.is_object());
  EXPECT_EQ(out["Revision"], 12);
  EXPECT_EQ(out["PlatformData.MchBarBase"], "0xfed10000");
  EXPECT_EQ(out["PcieConfig.PegEndpointPreset[3]"], 12);
  // Compared with the live record, so the test does not depend on which pin the default board
  // uses.
  EXPECT_EQ(out["PcieConfig.PegSlotReset.Pin.GpioNumber"], s.Policy()->PcieConfig->PegSlotReset->Pin->GpioNumber);
  EXPECT_EQ(out["GpioConfig.GpioD.Number"], 40);
  // A null pointer gives one entry, the string "null" under its own name, and no entries for the
  // fields behind it.
  EXPECT_EQ(out["GpioConfig.GpioA"], "null");
  EXPECT_FALSE(out.contains("GpioConfig.GpioA.Number"));
  EXPECT_EQ(out["VfConfig.Domain1VoltageOffset"], -50);
  EXPECT_EQ(out["PcieConfig.PegPowerDownBundles[2]"], 255);
  // As the record stands when decoded: a write-back of the module shows.
  const_cast<AgentGraphicsConfig*>(static_cast<const AgentGraphicsConfig*>(s.Policy()->GraphicsConfig))->MmioSize = 1792;
  // Decoding into the same object again has to replace the entry for MmioSize, not keep the value
  // from the first pass.
  sim::report::DecodeAgentPolicy(s.fx.F(), out);
  EXPECT_EQ(out["GraphicsConfig.MmioSize"], 1792);
}

TEST(AgentPolicyDecoder, APointerOutsideThePoolIsNamedNotFollowed) {
  {  // one Foundation at a time: it lives at the board's cache-as-RAM address
    Started s(AgentPolicy(R"({"PcieConfig": {"PegSavedDataIn": "0x00100000"}})"));
    nlohmann::ordered_json out;
    sim::report::DecodeAgentPolicy(s.fx.F(), out);
    // The conversion to std::string throws if the decoder stored a number here, so this line also
    // requires a text entry.
    const std::string v = out["PcieConfig.PegSavedDataIn"];
    EXPECT_NE(v.find("0x00100000"), std::string::npos) << v;
    EXPECT_NE(v.find("not followed"), std::string::npos) << v;
    EXPECT_FALSE(out.contains("PcieConfig.PegSavedDataIn.SearchMode"));
  }
  nlohmann::ordered_json none;
  Started absent(AgentPolicy(R"({"present": false})"));
  sim::report::DecodeAgentPolicy(absent.fx.F(), none);
  // Without a policy the output is left untouched: it stays JSON null instead of becoming an empty
  // object.
  EXPECT_TRUE(none.is_null());
}

TEST(AgentDataHobDecoder, DecodesTheBlockFieldByField) {
  AgentDataHob h;
  // The fill pattern marks the bytes that nobody writes, so that NotWritten1 below can be
  // recognised by it.
  std::memset(&h, 0xAF, sizeof h);
  h.AuxMarker = 2;
  h.AuxPolicyByte = 0x5A;
  h.PegSavedDataValid = 1;
  std::memset(&h.SavedData, 0, sizeof h.SavedData);
  h.SavedData.LanePreset[15] = 7;
  h.SavedData.LinkDownMask = 0xFA;
  h.HandOffWord = 0x1234;
  h.HandOffByte = 0;
  h.GpioGatedMode = 1;
  h.GpioMode = 1;
  // Entry 3 is decoded as PackedGpioD. 0xA8 is 0x80, active-high, plus 0x28, GPIO 40.
  h.PackedGpio[3] = 0xA8;
  h.PegRecoveryFlag = 0;
  std::vector<std::uint8_t> bytes(sizeof h);
  std::memcpy(bytes.data(), &h, sizeof h);
  const auto out = sim::report::DecodeAgentDataHob(bytes);
  EXPECT_EQ(out["AuxMarker"], 2);
  EXPECT_EQ(out["AuxPolicyByte"], "0x5a");
  EXPECT_EQ(out["PegSavedDataValid"], 1);
  EXPECT_EQ(out["PegSavedData.LanePreset[15]"], 7);
  EXPECT_EQ(out["PegSavedData.LinkDownMask"], "0xfa");
  EXPECT_EQ(out["HandOffWord"], "0x1234");
  EXPECT_EQ(out["PackedGpioD"], "0xa8");
  EXPECT_EQ(out["PackedGpioD.Number"], 40);
  EXPECT_EQ(out["PackedGpioD.ActiveHigh"], 1);
  EXPECT_EQ(out["NotWritten1"].get<std::string>().substr(0, 4), "afaf") << "leftover bytes show as they are";
  // 0x80 bytes is four short of the full 0x84. The decoder has to answer with an error entry
  // instead of reading past the end.
  bytes.resize(0x80);
  EXPECT_TRUE(sim::report::DecodeAgentDataHob(bytes).contains("error"));
}

// Goes through a full boot and the finished report, where the tests above call the decoder
// directly.
TEST(AgentRecordsInTheReport, TheDefaultBootDecodesTheAgentPolicy) {
  const auto booted = testsupport::BootBoard();
  ASSERT_EQ(booted.boots.size(), 1u);
  const auto& records = booted.boots[0].records;
  // The records are const, and a const lookup of a missing key does not insert it, so the key has
  // to be proved present first.
  ASSERT_TRUE(records.contains("AgentPolicyPpi"));
  EXPECT_EQ(records["AgentPolicyPpi"]["Revision"], 12);
  EXPECT_EQ(records["AgentPolicyPpi"]["PcieConfig.DmiGen2Enable"], 1);
}
