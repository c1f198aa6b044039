/*
 * Turns the agent's policy interface and its data block into flat JSON objects keyed by dotted
 * field names. The policy is read in place, through pointers that are range-checked before use,
 * while the data block is decoded from a copy of its bytes and has no pointers to follow. Both
 * paths write through the same small helper class and share the decoder for the saved PCIe data.
 * Static objects at the end register the two decoders.
 */
#include "sim/report/agent_policy_record.h"

#include <cstring>
#include <string>

#include "firmware/include/agent_data_hob.h"
#include "firmware/include/agent_policy.h"
#include "firmware/include/guids.h"
#include "sim/hw/location.h"
#include "sim/report/pool_record.h"
#include "sim/report/records.h"
#include "sim/report/report.h"

namespace sim::report {
namespace {

using Json = nlohmann::ordered_json;

std::string Index(const std::string& name, unsigned i) { return name + "[" + std::to_string(i) + "]"; }

// Writes named values into a JSON object it does not own, so that object and the foundation must
// outlive it. ordered_json keeps insertion order, so the order of the calls below is the order of
// the fields in the output.
class Fields {
 public:
  Fields(const foundation::Foundation* f, Json& out) : f_(f), out_(out) {}
  // A signed 64-bit number holds any field of up to 32 bits, signed or unsigned, without changing
  // its value.
  void Num(const std::string& name, std::int64_t v) { out_[name] = v; }
  void Hex(const std::string& name, std::uint64_t v, unsigned bytes) { out_[name] = hw::Hex(v, bytes); }
  // Takes the array by reference so that N comes from the record's own declaration; a resized
  // array needs no change here.
  template <class T, std::size_t N>
  void Array(const std::string& name, const T (&values)[N]) {
    for (unsigned i = 0; i < N; ++i) Num(Index(name, i), values[i]);
  }
  // Follows a pointer; null (and the reason in the report) when it leads nowhere valid.
  template <class T>
  const T* Follow(const std::string& name, const T* p) {
    if (p == nullptr) {
      // This is the text "null", not a JSON null, so a reader must compare strings.
      out_[name] = "null";
      return nullptr;
    }
    // The size is part of the check because the caller will read the whole record, not just its
    // first byte.
    if (!InPoolRange(*f_, p, sizeof(T))) {
      out_[name] = hw::Hex(std::uint32_t(reinterpret_cast<std::uintptr_t>(p)), 4) + " (not followed: outside the PEI pool)";
      return nullptr;
    }
    // Nothing is written under the pointer's own name on success; its presence shows through the
    // dotted fields the caller adds.
    return p;
  }

 private:
  const foundation::Foundation* f_;
  Json& out_;
};

// The base must end in a dot, because names are joined to it directly: "PegSavedData." gives
// "PegSavedData.EndpointId[0]".
void DecodeSavedData(Fields& r, const std::string& base, const PegSavedData& s) {
  // Copies out of the packed record: its arrays sit at unaligned offsets.
  UINT32 ids[kPegPorts];
  std::memcpy(ids, s.EndpointId, sizeof ids);
  for (unsigned i = 0; i < kPegPorts; ++i) r.Hex(base + Index("EndpointId", i), ids[i], 4);
  r.Array(base + "LanePreset", s.LanePreset);
  r.Num(base + "SearchMode", s.SearchMode);
  r.Hex(base + "LinkDownMask", s.LinkDownMask, 1);
  r.Array(base + "Carried", s.Carried);
}

void DecodePcie(Fields& r, const AgentPcieConfig& c) {
  const std::string b = "PcieConfig.";
  r.Num(b + "DmiChannel1Enable", c.DmiChannel1Enable);
  r.Num(b + "DmiChannel2Enable", c.DmiChannel2Enable);
  r.Num(b + "DmiChannel3Enable", c.DmiChannel3Enable);
  r.Num(b + "DmiGen2Enable", c.DmiGen2Enable);
  r.Num(b + "PegKeepPortsEnabled", c.PegKeepPortsEnabled);
  r.Array(b + "PegMaxLinkSpeed", c.PegMaxLinkSpeed);
  r.Num(b + "PegPresetOverride", c.PegPresetOverride);
  r.Array(b + "PegRootPortPreset", c.PegRootPortPreset);
  r.Array(b + "PegEndpointPreset", c.PegEndpointPreset);
  r.Array(b + "PegEndpointHint", c.PegEndpointHint);
  r.Num(b + "PegLaneCalibration", c.PegLaneCalibration);
  r.Num(b + "PegPresetSearch", c.PegPresetSearch);
  r.Num(b + "PegSearchDwellTime", c.PegSearchDwellTime);
  r.Num(b + "PegLaneSettingsVariant", c.PegLaneSettingsVariant);
  const PegSavedData* in = c.PegSavedDataIn;
  // Tested ahead of Follow so that a null pointer appears as a 4-byte hex zero instead of the text
  // "null". A non-null one still gets the range check.
  if (in == nullptr) {
    r.Hex(b + "PegSavedDataIn", 0, 4);
  } else if (const auto* s = r.Follow(b + "PegSavedDataIn", in)) {
    DecodeSavedData(r, b + "PegSavedDataIn.", *s);
  }
  r.Num(b + "PegForceSearch", c.PegForceSearch);
  r.Hex(b + "HandOffByte", c.HandOffByte, 1);
  r.Hex(b + "HandOffWord", c.HandOffWord, 2);
  if (const auto* reset = r.Follow(b + "PegSlotReset", c.PegSlotReset)) {
    r.Num(b + "PegSlotReset.Enable", reset->Enable);
    // The pin record is reached only once the reset record holding its pointer has passed its own
    // check.
    if (const auto* pin = r.Follow(b + "PegSlotReset.Pin", static_cast<const PegResetPin*>(reset->Pin))) {
      r.Num(b + "PegSlotReset.Pin.GpioNumber", pin->GpioNumber);
      r.Num(b + "PegSlotReset.Pin.AssertLevel", pin->AssertLevel);
    }
  }
  r.Num(b + "PegSearchErrorThreshold", c.PegSearchErrorThreshold);
  r.Num(b + "PegSelectedLaneEnable", c.PegSelectedLaneEnable);
  r.Num(b + "PegSelectedLane", c.PegSelectedLane);
  r.Array(b + "PegBundleSetting", c.PegBundleSetting);
  r.Array(b + "PegPowerDownBundles", c.PegPowerDownBundles);
  r.Num(b + "PegSetControlBit", c.PegSetControlBit);
}

void DecodeGpio(Fields& r, const AgentGpioConfig& g) {
  r.Num("GpioConfig.Mode", g.Mode);
  // The two arrays run in parallel: names[i] labels d[i], so d[3] is reported as
  // "GpioConfig.GpioD.Number". Reordering one means reordering the other.
  const AgentGpioDescriptor* d[4] = {g.GpioA, g.GpioB, g.GpioC, g.GpioD};
  const char* names[4] = {"GpioA", "GpioB", "GpioC", "GpioD"};
  for (int i = 0; i < 4; ++i) {
    const std::string base = std::string("GpioConfig.") + names[i];
    if (const auto* desc = r.Follow(base, d[i])) {
      r.Num(base + ".Number", desc->Number);
      r.Num(base + ".ActiveHigh", desc->ActiveHigh);
    }
  }
}

}  // namespace

void DecodeAgentPolicy(const foundation::Foundation& f, Json& out) {
  const auto* top = static_cast<const AgentPolicyPpi*>(f.FindPpi(guids::kAgentPolicyPpiGuid));
  // Returns before out becomes an object, which keeps a missing interface distinct from one that
  // is installed but cannot be read.
  if (!top) return;
  out = Json::object();
  Fields r(&f, out);
  // The interface itself must pass the same test as its sub-records before its first field is
  // read. On failure the object holds just the error.
  if (!InPoolRange(f, top, sizeof(AgentPolicyPpi))) {
    out["error"] = "the installed interface is not a pool record of the policy's size";
    return;
  }
  r.Num("Revision", top->Revision);
  // Follow takes the size to check from the type it is given, so the cast must name the record
  // this pointer really leads to. A null or refused pointer leaves one string under its name, and
  // the sections after it still run.
  if (const auto* p = r.Follow("PlatformData", static_cast<const AgentPlatformData*>(top->PlatformData))) {
    r.Hex("PlatformData.MchBarBase", p->MchBarBase, 4);
    r.Hex("PlatformData.DmiBarBase", p->DmiBarBase, 4);
    r.Hex("PlatformData.EpBarBase", p->EpBarBase, 4);
    r.Hex("PlatformData.AuxBar1Base", p->AuxBar1Base, 4);
    r.Hex("PlatformData.AuxBar2Base", p->AuxBar2Base, 4);
    r.Num("PlatformData.GpioGatedMode", p->GpioGatedMode);
    r.Hex("PlatformData.IgdSubsystemBits", p->IgdSubsystemBits, 2);
    r.Hex("PlatformData.HandOffByte2", p->HandOffByte2, 1);
  }
  if (const auto* g = r.Follow("GraphicsConfig", static_cast<const AgentGraphicsConfig*>(top->GraphicsConfig))) {
    r.Num("GraphicsConfig.MmioSize", g->MmioSize);
    r.Num("GraphicsConfig.IgdAuxSize", g->IgdAuxSize);
    r.Num("GraphicsConfig.GmsCode", g->GmsCode);
    // ExplainDeviceScan looks up this key and "GraphicsConfig.PrimaryDisplay" by their text. After
    // a rename it would find neither and work with -1 instead of the setting.
    r.Num("GraphicsConfig.IgdEnableMode", g->IgdEnableMode);
    r.Num("GraphicsConfig.PrimaryDisplay", g->PrimaryDisplay);
    r.Num("GraphicsConfig.ApertureSize", g->ApertureSize);
    r.Hex("GraphicsConfig.TempMmioBase", g->TempMmioBase, 4);
    r.Num("GraphicsConfig.IgdExtraControl", g->IgdExtraControl);
  }
  if (const auto* m = r.Follow("MiscConfig", static_cast<const AgentMiscConfig*>(top->MiscConfig)))
    r.Num("MiscConfig.MmioSizeFixed", m->MmioSizeFixed);
  if (const auto* c = r.Follow("PcieConfig", static_cast<const AgentPcieConfig*>(top->PcieConfig))) DecodePcie(r, *c);
  if (const auto* v = r.Follow("VfConfig", static_cast<const AgentVfConfig*>(top->VfConfig))) {
    r.Num("VfConfig.Domain1VoltageOffset", v->Domain1VoltageOffset);
    r.Num("VfConfig.Domain1VoltageMode1", v->Domain1VoltageMode1);
    r.Num("VfConfig.Domain1VoltageMode0", v->Domain1VoltageMode0);
    r.Num("VfConfig.Domain1MaxRatio", v->Domain1MaxRatio);
    r.Num("VfConfig.Domain3VoltageOffset", v->Domain3VoltageOffset);
    r.Num("VfConfig.Domain1VoltageMode", v->Domain1VoltageMode);
    r.Num("VfConfig.VfEnable", v->VfEnable);
    r.Num("VfConfig.Domain4VoltageOffset", v->Domain4VoltageOffset);
    r.Num("VfConfig.Domain5VoltageOffset", v->Domain5VoltageOffset);
  }
  if (const auto* g = r.Follow("GpioConfig", static_cast<const AgentGpioConfig*>(top->GpioConfig))) DecodeGpio(r, *g);
}

Json DecodeAgentDataHob(const std::vector<std::uint8_t>& bytes) {
  Json out = Json::object();
  // Longer input is accepted and its tail ignored; shorter input would make the copy below read
  // past the end of the vector.
  if (bytes.size() < sizeof(AgentDataHob)) {
    out["error"] = "shorter than the block's " + std::to_string(sizeof(AgentDataHob)) + " bytes";
    return out;
  }
  AgentDataHob h;
  // A byte vector promises no alignment for the struct, so the bytes are copied instead of being
  // read through a cast pointer.
  std::memcpy(&h, bytes.data(), sizeof h);
  // Num, Hex and Array do not use the foundation, so null will do here. Follow dereferences it and
  // must not be called on this object.
  Fields r(nullptr, out);
  r.Num("AuxMarker", h.AuxMarker);
  r.Hex("AuxPolicyByte", h.AuxPolicyByte, 1);
  r.Num("PegSavedDataValid", h.PegSavedDataValid);
  DecodeSavedData(r, "PegSavedData.", h.SavedData);
  r.Hex("HandOffWord", h.HandOffWord, 2);
  r.Hex("HandOffByte", h.HandOffByte, 1);
  r.Num("GpioGatedMode", h.GpioGatedMode);
  r.Num("GpioMode", h.GpioMode);
  const char* names[4] = {"PackedGpioA", "PackedGpioB", "PackedGpioC", "PackedGpioD"};
  for (int i = 0; i < 4; ++i) {
    // The raw byte is reported first, then its two parts: the number is masked without a shift,
    // and the level flag is reduced to 0 or 1 wherever its bit lies.
    const UINT8 packed = h.PackedGpio[i];
    r.Hex(names[i], packed, 1);
    r.Num(std::string(names[i]) + ".Number", packed & kPackedGpioNumberMask);
    r.Num(std::string(names[i]) + ".ActiveHigh", (packed & kPackedGpioActiveHigh) ? 1 : 0);
  }
  r.Hex("HandOffByte2", h.HandOffByte2, 1);
  r.Num("PegRecoveryFlag", h.PegRecoveryFlag);
  // The bytes no step writes: what a fresh block holds there is the module's choice, and the
  // report shows it so that leftover pool or HOB contents would be seen.
  auto hex = [](const UINT8* p, std::size_t n) { return HexBytes(std::vector<std::uint8_t>(p, p + n)); };
  // The lambda receives a bare pointer, so each call must pair a member with its own sizeof; a
  // mixed-up pair would read into neighbouring fields or drop bytes.
  out["Reserved0"] = hex(h.Reserved0, sizeof h.Reserved0);
  out["Reserved1"] = hex(h.Reserved1, sizeof h.Reserved1);
  out["NotWritten0"] = hex(h.NotWritten0, sizeof h.NotWritten0);
  out["NotWritten1"] = hex(h.NotWritten1, sizeof h.NotWritten1);
  out["NotWritten2"] = hex(h.NotWritten2, sizeof h.NotWritten2);
  out["NotWritten3"] = hex(h.NotWritten3, sizeof h.NotWritten3);
  return out;
}

namespace {
// Constructing this object during static initialisation is what registers the decoder.
// ExplainDeviceScan looks for a record of this same name, so the two strings must change together.
const RecordDecoderRegistry::Add kPolicy{{30, "AgentPolicyPpi", DecodeAgentPolicy}};
const HobDecoderRegistry::Add kDataHob{{20, "AgentDataHob", &guids::kAgentDataHobGuid, DecodeAgentDataHob}};
}  // namespace

}  // namespace sim::report
