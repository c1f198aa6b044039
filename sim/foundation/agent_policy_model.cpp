/*
 * Turns a board section into the agent policy PPI and publishes it to the simulated firmware.
 * Construction reads the whole section into one plain settings struct, filling in defaults and
 * rejecting bad values, so Start needs nothing more from the board node. Start copies the records
 * into the PEI pool from the leaves upward, links them by pointer, leaves out what null_pointers
 * names, and hands the finished record to InstallPpi. The model object must outlive the boot,
 * because the Foundation keeps a pointer to the descriptor stored in it.
 */
#include "sim/foundation/agent_policy_model.h"

#include <cstring>
#include <type_traits>

#include "firmware/include/guids.h"

namespace sim::foundation {
namespace {

// An absent key leaves the array untouched, so a caller that wants a default must fill it first. A
// present key has to give exactly N entries, each read with max as its bound before it is narrowed
// to T. The loop relies on Fail not returning, since it reads N items whatever the list held.
template <class T, std::size_t N>
void ReadArray(const board::BoardNode& node, const char* key, T (&out)[N], std::uint64_t max) {
  if (!node.Has(key)) return;
  const auto items = node.Items(key);
  if (items.size() != N) node.Fail(key, "expected " + std::to_string(N) + " entries, found " + std::to_string(items.size()));
  for (std::size_t i = 0; i < N; ++i) out[i] = T(items[i].AsNumber(max));
}

template <class T, std::size_t N>
void FillAll(T (&out)[N], T value) {
  for (auto& v : out) v = value;
}

void ReadPlatformData(const board::BoardNode& n, AgentPlatformData& p) {
  p.MchBarBase = n.Num<UINT32>("MchBarBase", 0xFED10000);
  p.DmiBarBase = n.Num<UINT32>("DmiBarBase", 0xFED18000);
  p.EpBarBase = n.Num<UINT32>("EpBarBase", 0xFED19000);
  p.AuxBar1Base = n.Num<UINT32>("AuxBar1Base", 0xFED84000);
  p.AuxBar2Base = n.Num<UINT32>("AuxBar2Base", 0xFED80000);
  p.GpioGatedMode = n.Num<UINT8>("GpioGatedMode", 0);
  p.IgdSubsystemBits = n.Num<UINT16>("IgdSubsystemBits", 0);
  p.HandOffByte2 = n.Num<UINT8>("HandOffByte2", 0);
}

void ReadGraphicsConfig(const board::BoardNode& n, AgentGraphicsConfig& g) {
  g.MmioSize = n.Num<UINT16>("MmioSize", 1024);
  g.IgdAuxSize = n.Num<UINT16>("IgdAuxSize", 0);
  // The bound is tighter than the UINT8 field: 5 when the key is absent and at most 0x1F, so the
  // cast loses nothing.
  g.GmsCode = UINT8(n.Number("GmsCode", 5, 0x1F));
  g.IgdEnableMode = n.Num<UINT8>("IgdEnableMode", 2);
  g.PrimaryDisplay = n.Num<UINT8>("PrimaryDisplay", 1);
  g.ApertureSize = n.Num<UINT8>("ApertureSize", 2);
  g.TempMmioBase = n.Num<UINT32>("TempMmioBase", 0xE0000000);
  g.IgdExtraControl = n.Num<UINT8>("IgdExtraControl", 0);
}

PegSavedData ReadSavedBlock(const board::BoardNode& n) {
  // Starts zeroed, so an array the board omits reads as zeros; only LinkDownMask has a nonzero
  // default.
  PegSavedData s{};
  ReadArray(n, "EndpointId", s.EndpointId, 0xFFFFFFFF);
  ReadArray(n, "LanePreset", s.LanePreset, 0xFF);
  s.SearchMode = n.Num<UINT8>("SearchMode", 0);
  s.LinkDownMask = n.Num<UINT8>("LinkDownMask", 0xF8);
  ReadArray(n, "Carried", s.Carried, 0xFF);
  return s;
}

void ReadPcieConfig(const board::BoardNode& n, AgentPolicySettings& s) {
  AgentPcieConfig& c = s.PcieConfig;
  c.DmiChannel1Enable = n.Num<UINT8>("DmiChannel1Enable", 1);
  c.DmiChannel2Enable = n.Num<UINT8>("DmiChannel2Enable", 1);
  c.DmiChannel3Enable = n.Num<UINT8>("DmiChannel3Enable", 1);
  c.DmiGen2Enable = n.Num<UINT8>("DmiGen2Enable", 1);
  c.PegKeepPortsEnabled = n.Num<UINT8>("PegKeepPortsEnabled", 0);
  // Each array gets its default before ReadArray, which leaves it alone when the key is absent.
  // Swapping the two calls would wipe out the board's values.
  FillAll(c.PegMaxLinkSpeed, kPegSpeedAuto);
  ReadArray(n, "PegMaxLinkSpeed", c.PegMaxLinkSpeed, 0xFF);
  c.PegPresetOverride = n.Num<UINT8>("PegPresetOverride", 0);
  FillAll(c.PegRootPortPreset, UINT8(8));
  FillAll(c.PegEndpointPreset, UINT8(7));
  FillAll(c.PegEndpointHint, UINT8(2));
  ReadArray(n, "PegRootPortPreset", c.PegRootPortPreset, 0xFF);
  ReadArray(n, "PegEndpointPreset", c.PegEndpointPreset, 0xFF);
  ReadArray(n, "PegEndpointHint", c.PegEndpointHint, 0xFF);
  c.PegLaneCalibration = n.Num<UINT8>("PegLaneCalibration", 0);
  c.PegPresetSearch = n.Num<UINT8>("PegPresetSearch", 0);
  c.PegSearchDwellTime = n.Num<UINT16>("PegSearchDwellTime", 1000);
  c.PegLaneSettingsVariant = n.Num<UINT8>("PegLaneSettingsVariant", 0);
  c.PegForceSearch = n.Num<UINT8>("PegForceSearch", 0);
  c.HandOffByte = n.Num<UINT8>("HandOffByte", 0);
  c.HandOffWord = n.Num<UINT16>("HandOffWord", 0);
  c.PegSearchErrorThreshold = n.Num<UINT16>("PegSearchErrorThreshold", 4);
  c.PegSelectedLaneEnable = n.Num<UINT8>("PegSelectedLaneEnable", 0);
  c.PegSelectedLane = UINT8(n.Number("PegSelectedLane", 0, 0xFF));
  FillAll(c.PegBundleSetting, UINT8(8));
  ReadArray(n, "PegBundleSetting", c.PegBundleSetting, 0xFF);
  FillAll(c.PegPowerDownBundles, kPegPowerDownAuto);
  ReadArray(n, "PegPowerDownBundles", c.PegPowerDownBundles, 0xFF);
  c.PegSetControlBit = n.Num<UINT8>("PegSetControlBit", 0);

  // PegSavedDataIn: a raw address as given (whatever lies there), or, with "PegSavedDataBlock",
  // the address of a block the producer places in the pool.
  s.SavedDataAddress = n.Num<UINT32>("PegSavedDataIn", 0);
  if (n.Has("PegSavedDataBlock")) {
    // Has tells a given key from a defaulted one, so even an explicit PegSavedDataIn of 0
    // conflicts with a block.
    if (n.Has("PegSavedDataIn")) n.Fail("PegSavedDataBlock", "give PegSavedDataIn or PegSavedDataBlock, not both");
    s.HasSavedBlock = true;
    s.SavedBlock = ReadSavedBlock(n.Child("PegSavedDataBlock"));
  }
  const board::BoardNode reset = n.Child("PegSlotReset");
  s.SlotReset.Enable = reset.Num<UINT8>("Enable", 1);
  const board::BoardNode pin = reset.Child("Pin");
  s.SlotResetPin.GpioNumber = pin.Num<UINT8>("GpioNumber", 50);
  s.SlotResetPin.AssertLevel = pin.Num<UINT8>("AssertLevel", 0);
}

void ReadVfConfig(const board::BoardNode& n, AgentVfConfig& v) {
  // The range is that of INT16, so the cast keeps the value: -50 stays -50, while 40000 is out of
  // bounds instead of wrapping to -25536.
  auto offset = [&n](const char* key, INT16 def) { return INT16(n.Signed(key, def, -32768, 32767)); };
  v.VfEnable = n.Num<UINT8>("VfEnable", 1);
  v.Domain1MaxRatio = n.Num<UINT8>("Domain1MaxRatio", 40);
  v.Domain1VoltageMode = n.Num<UINT8>("Domain1VoltageMode", 0);
  v.Domain1VoltageMode0 = n.Num<UINT16>("Domain1VoltageMode0", 0);
  v.Domain1VoltageMode1 = n.Num<UINT16>("Domain1VoltageMode1", 1200);
  v.Domain1VoltageOffset = offset("Domain1VoltageOffset", -50);
  v.Domain3VoltageOffset = offset("Domain3VoltageOffset", 0);
  v.Domain4VoltageOffset = offset("Domain4VoltageOffset", 0);
  v.Domain5VoltageOffset = offset("Domain5VoltageOffset", 0);
}

// The order ties each name to an index of Gpio: Start places Gpio[0] as GpioA and Gpio[3] as
// GpioD.
constexpr const char* kGpioNames[4] = {"GpioA", "GpioB", "GpioC", "GpioD"};

void ReadGpioConfig(const board::BoardNode& n, AgentPolicySettings& s) {
  s.GpioMode = n.Num<UINT8>("Mode", 0);
  for (int i = 0; i < 4; ++i) {
    const board::BoardNode d = n.Child(kGpioNames[i]);
    s.Gpio[i].Number = UINT8(d.Number("Number", 0, 127));
    s.Gpio[i].ActiveHigh = d.Num<UINT8>("ActiveHigh", 1);
  }
}

// A zeroed pool allocation holding `value`; null when the pool is exhausted.
template <class T>
T* Place(Foundation& f, const T& value) {
  void* p = nullptr;
  if (EFI_ERROR(f.AllocatePool(sizeof(T), &p)) || p == nullptr) return nullptr;
  std::memset(p, 0, sizeof(T));
  // A byte copy, so T has to be trivially copyable. Pointers inside the value are carried over as
  // they are, which is why whatever they lead to must be placed first.
  std::memcpy(p, &value, sizeof(T));
  return static_cast<T*>(p);
}

}  // namespace

// These strings must match the ones Start passes to place. A name listed here but not tested there
// would be accepted from the board and then have no effect.
const std::set<std::string>& AgentPolicyPointerNames() {
  static const std::set<std::string> names = {
      "PlatformData", "GraphicsConfig", "MiscConfig", "PcieConfig", "VfConfig", "GpioConfig",
      "GpioConfig.GpioA", "GpioConfig.GpioB", "GpioConfig.GpioC", "GpioConfig.GpioD",
      "PcieConfig.PegSlotReset", "PcieConfig.PegSlotReset.Pin",
  };
  return names;
}

AgentPolicySettings ReadAgentPolicySettings(const board::BoardNode& node) {
  AgentPolicySettings s;
  s.Revision = node.Num<UINT8>("Revision", 12);
  ReadPlatformData(node.Child("PlatformData"), s.PlatformData);
  ReadGraphicsConfig(node.Child("GraphicsConfig"), s.GraphicsConfig);
  s.MiscConfig.MmioSizeFixed = node.Child("MiscConfig").Num<UINT8>("MmioSizeFixed", 0);
  ReadPcieConfig(node.Child("PcieConfig"), s);
  ReadVfConfig(node.Child("VfConfig"), s.VfConfig);
  ReadGpioConfig(node.Child("GpioConfig"), s);
  for (const auto& item : node.Items("null_pointers")) {
    const std::string name = item.AsString();
    // Checked here so that a misspelt name is an error and not a pointer that quietly stays set.
    if (!AgentPolicyPointerNames().count(name)) {
      std::string known;
      for (const auto& n : AgentPolicyPointerNames()) known += (known.empty() ? "" : ", ") + n;
      item.Fail("", "no pointer \"" + name + "\" in the agent policy (have: " + known + ")");
    }
    s.NullPointers.insert(name);
  }
  return s;
}

void AgentPolicyModel::Start(Foundation& f) {
  installed_ = nullptr;
  // An absent producer has still had its whole section read and checked by the constructor.
  if (!present_) return;
  const AgentPolicySettings& s = settings_;
  auto wanted = [&s](const char* name) { return s.NullPointers.count(name) == 0; };
  // Children first, so each parent is placed with its pointers already set. A pool too small
  // for the policy leaves it uninstalled, as a producer that failed would.
  bool ok = true;
  // Gives null in two cases that must stay apart: a name the board asked to null, which leaves ok
  // as it was, and a failed allocation, which clears ok for good. Passing no name marks a record
  // that null_pointers cannot remove. Nulling a parent does not stop its children being placed:
  // with "PcieConfig" nulled, the slot-reset records still take pool space.
  auto place = [&](const auto& value, const char* name) {
    using T = std::remove_cvref_t<decltype(value)>;
    if (name && !wanted(name)) return static_cast<T*>(nullptr);
    T* p = Place(f, value);
    ok = ok && p != nullptr;
    return p;
  };

  // Local copies, because the pointer fields belong to this boot while settings_ stays as read
  // from the board.
  AgentPcieConfig pcie = s.PcieConfig;
  PegSlotResetControl reset = s.SlotReset;
  reset.Pin = place(s.SlotResetPin, "PcieConfig.PegSlotReset.Pin");
  pcie.PegSlotReset = place(reset, "PcieConfig.PegSlotReset");
  pcie.PegSavedDataIn = s.HasSavedBlock ? place(s.SavedBlock, nullptr)
                                        : reinterpret_cast<PegSavedData*>(std::uintptr_t(s.SavedDataAddress));
  // A block an earlier boot's later phase kept replaces what the board gave: the platform's
  // policy module copies it into memory it owns, so the pointer always names trusted memory.
  savedDataKept_ = false;
  // The size must match exactly before the bytes are read as a PegSavedData; otherwise the board's
  // choice made above stands. On a match a block already placed from the board stays in the pool,
  // but the policy no longer points to it.
  if (const auto* kept = f.Machine().Kept().Find(kKeptPegSavedData); kept && kept->size() == sizeof(PegSavedData)) {
    PegSavedData block;
    std::memcpy(&block, kept->data(), sizeof block);
    pcie.PegSavedDataIn = place(block, nullptr);
    savedDataKept_ = true;
  }
  AgentGpioConfig gpio{};
  gpio.Mode = s.GpioMode;
  gpio.GpioA = place(s.Gpio[0], "GpioConfig.GpioA");
  gpio.GpioB = place(s.Gpio[1], "GpioConfig.GpioB");
  gpio.GpioC = place(s.Gpio[2], "GpioConfig.GpioC");
  gpio.GpioD = place(s.Gpio[3], "GpioConfig.GpioD");

  AgentPolicyPpi top{};
  top.Revision = s.Revision;
  top.PlatformData = place(s.PlatformData, "PlatformData");
  top.GraphicsConfig = place(s.GraphicsConfig, "GraphicsConfig");
  top.MiscConfig = place(s.MiscConfig, "MiscConfig");
  top.PcieConfig = place(pcie, "PcieConfig");
  top.VfConfig = place(s.VfConfig, "VfConfig");
  top.GpioConfig = place(gpio, "GpioConfig");
  AgentPolicyPpi* record = place(top, nullptr);
  // One failed allocation anywhere withholds the whole policy: installed_ stays null and no PPI
  // appears. Pool space already taken is not given back.
  if (!ok) return;

  // InstallPpi stores the descriptor's address, not a copy, so the descriptor is a member and not
  // a local. installed_ is set before the call because notify callbacks run inside InstallPpi.
  descriptor_ = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &guids::kAgentPolicyPpiGuid, record};
  installed_ = record;
  f.InstallPpi(&descriptor_);
}

void AgentPolicyModel::Log(nlohmann::ordered_json& producers) const {
  // Also silent after a failed placement, since Start sets installed_ only once the whole policy
  // is in the pool.
  if (!installed_) return;
  producers["agent_policy"] = {{"PegSavedDataIn", savedDataKept_ ? "a copy of the block the later phase kept"
                                                                   : "as the board gives it"}};
}

namespace {
// Nothing refers to this constant by name: initialising it is what adds the producer under its
// board section key. The lambda builds the model from the section's node, so a bad value is
// reported at creation, before Start.
const ProducerRegistry::Add kRegistered{
    {60, "agent_policy", [](const board::BoardNode& n) { return std::make_unique<AgentPolicyModel>(n); }}};
}  // namespace

}  // namespace sim::foundation
