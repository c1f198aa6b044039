/*
 * Flattens the installed hub policy into one JSON object with dotted names as keys.
 * DecodeHubPolicy finds the top record and walks its sub-records; each pointer to one goes through
 * Fields::Follow, which checks it against the memory the Foundation handed out before anything is
 * read through it. A sub-record that cannot be followed leaves a note under its own name, and its
 * fields are left out.
 */
#include "sim/report/hub_policy_record.h"

#include <string>

#include "firmware/include/guids.h"
#include "firmware/include/hub_policy.h"
#include "sim/hw/location.h"
#include "sim/report/records.h"
#include "firmware/include/guids.h"

namespace sim::report {
namespace {

using Json = nlohmann::ordered_json;

// Calls nest for two dimensions: Index(Index("PortGen", 1), 0) gives "PortGen[1][0]".
std::string Index(const std::string& name, unsigned i) { return name + "[" + std::to_string(i) + "]"; }

// The record behind `p` when it lies wholly inside memory the Foundation handed out (one pool
// allocation or one HOB), whoever asked for it: a module of the system or an outside producer.
template <class T>
const T* InPool(const foundation::Foundation& f, const T* p) {
  // The size comes from T, so the declared type of the pointer decides how many bytes must be
  // there.
  return f.HoldsRecord(p, sizeof(T)) ? p : nullptr;
}

// Holds the Foundation and the output object by reference, so both must outlive it. DecodeUsb is
// handed the same instance and therefore adds to the same object.
class Fields {
 public:
  Fields(const foundation::Foundation& f, Json& out) : f_(f), out_(out) {}
  void Num(const std::string& name, std::uint64_t v) { out_[name] = v; }
  // The byte count is the width given to hw::Hex and should match the field: 4 for Rcba, 2 for
  // PmBase.
  void Hex(const std::string& name, std::uint64_t v, unsigned bytes) { out_[name] = hw::Hex(v, bytes); }
  // Follows a sub-record pointer; false (and a note in the report) when it leads nowhere valid.
  template <class T>
  const T* Follow(const std::string& name, const T* p) {
    // Null is tested first, so HoldsRecord is asked only about non-null pointers and the note can
    // tell a null pointer from one that leads elsewhere.
    const T* r = p ? InPool(f_, p) : nullptr;
    if (!r) out_[name] = p ? "invalid pointer (outside the PEI pool and the HOB list)" : "null";
    return r;
  }

 private:
  const foundation::Foundation& f_;
  Json& out_;
};

// Reads the record without checking it, so the caller must have got it from Follow, as
// DecodeHubPolicy does.
void DecodeUsb(Fields& r, const HubUsbConfig& u) {
  const std::string base = "UsbConfig.";
  r.Num(base + "PerPortControl", u.PerPortControl);
  r.Num(base + "Ehci1Redirect", u.Ehci1Redirect);
  r.Num(base + "Ehci2Redirect", u.Ehci2Redirect);
  for (unsigned j = 0; j < kHubPolicyUsb2Ports; ++j) {
    const std::string p = base + Index("Usb2Port", j) + ".";
    const HubUsb2Port& port = u.Usb2Port[j];
    r.Num(p + "Enable", port.Enable);
    r.Num(p + "Location", port.Location);
    r.Num(p + "Length", port.Length);
    r.Num(p + "TuneA", port.TuneA);
    r.Num(p + "TuneB", port.TuneB);
  }
  for (unsigned i = 0; i < kHubPolicyEhciControllers; ++i) r.Num(base + Index("EhciEnable", i), u.EhciEnable[i]);
  r.Hex(base + "XhciControl", u.XhciControl, 1);
  for (unsigned j = 0; j < kHubPolicyUsb2Ports; ++j) r.Num(base + Index("Usb2PortRoute", j), u.Usb2PortRoute[j]);
  for (unsigned k = 0; k < kHubPolicyUsb3Ports; ++k) r.Num(base + Index("Usb3PortRoute", k), u.Usb3PortRoute[k]);
  for (unsigned j = 0; j < kHubPolicyUsb2Ports; ++j) r.Num(base + Index("Usb2OcPin", j), u.Usb2OcPin[j]);
  for (unsigned k = 0; k < kHubPolicyUsb3Ports; ++k) r.Num(base + Index("Usb3OcPin", k), u.Usb3OcPin[k]);
  r.Num(base + "UsbEnable", u.UsbEnable);
  for (unsigned k = 0; k < kHubPolicyUsb3Ports; ++k) r.Num(base + Index("Usb3PortEnable", k), u.Usb3PortEnable[k]);
}

}  // namespace

// Leaves the output untouched when no policy is installed. Otherwise the output becomes an object
// that holds either a single error or the decoded fields.
void DecodeHubPolicy(const foundation::Foundation& f, Json& out) {
  const auto* top = static_cast<const HubPolicyPpi*>(f.FindPpi(guids::kHubPolicyPpiGuid));
  if (!top) return;
  out = Json::object();
  Fields r(f, out);
  // The top record gets the same check as its sub-records, before its first field is read: the
  // pointers inside it mean nothing if the record itself is not there in full.
  if (!InPool(f, top)) {
    out["error"] = "the installed interface is not a pool record of the policy's size";
    return;
  }
  r.Num("Revision", top->Revision);
  r.Num("BusNumber", top->BusNumber);
  r.Hex("Rcba", top->Rcba, 4);
  r.Hex("PmBase", top->PmBase, 2);
  r.Hex("GpioBase", top->GpioBase, 2);
  r.Num("Port80ToPci", top->Port80ToPci);
  // Each sub-record is followed on its own, so a bad pointer costs only the fields behind it and
  // decoding goes on with the next.
  if (const auto* lan = r.Follow("LanConfig", top->LanConfig)) r.Num("LanConfig.Enable", lan->Enable);
  // MemoryThrottling is a pointer inside a followed record, so it can be checked only once the
  // outer one has passed. If the outer one fails, only that one gets a note.
  if (const auto* t = r.Follow("ThrottleConfig", top->ThrottleConfig))
    if (const auto* m = r.Follow("ThrottleConfig.MemoryThrottling", t->MemoryThrottling)) {
      r.Num("ThrottleConfig.MemoryThrottling.Enable", m->Enable);
      r.Hex("ThrottleConfig.MemoryThrottling.PinCtlC", m->PinCtlC, 1);
      r.Hex("ThrottleConfig.MemoryThrottling.PinCtlD", m->PinCtlD, 1);
    }
  if (const auto* h = r.Follow("HpetConfig", top->HpetConfig)) {
    r.Num("HpetConfig.Enable", h->Enable);
    r.Hex("HpetConfig.Base", h->Base, 4);
  }
  if (const auto* s = r.Follow("SataConfig", top->SataConfig)) {
    r.Num("SataConfig.Mode", s->Mode);
    if (const auto* t = r.Follow("SataConfig.Tuning", s->Tuning))
      for (unsigned p = 0; p < kHubPolicySataPorts; ++p)
        for (unsigned g = 0; g < kHubPolicySataGenerations; ++g) {
          // Port 1 and generation 0 give the keys "SataConfig.Tuning.PortGen[1][0].Value" and the
          // same with "Enable".
          const std::string name = "SataConfig.Tuning." + Index(Index("PortGen", p), g) + ".";
          r.Num(name + "Value", t->PortGen[p][g].Value);
          r.Num(name + "Enable", t->PortGen[p][g].Enable);
        }
  }
  if (const auto* rp = r.Follow("RootPortConfig", top->RootPortConfig))
    for (unsigned i = 0; i < kHubPolicyRootPorts; ++i) r.Num("RootPortConfig." + Index("LinkSpeed", i), rp->LinkSpeed[i]);
  if (const auto* io = r.Follow("IoApicConfig", top->IoApicConfig)) {
    r.Num("IoApicConfig.IoApicId", io->IoApicId);
    r.Num("IoApicConfig.RangeSelect", io->RangeSelect);
    r.Num("IoApicConfig.EntryMode", io->EntryMode);
  }
  if (const auto* b = r.Follow("BoardData", top->BoardData)) {
    r.Num("BoardData.EcPresent", b->EcPresent);
    r.Num("BoardData.SmmBiosWriteProtect", b->SmmBiosWriteProtect);
    r.Hex("BoardData.TempMmioBase", b->TempMmioBase, 4);
  }
  if (const auto* u = r.Follow("UsbConfig", top->UsbConfig)) DecodeUsb(r, *u);
}


namespace {
const RecordDecoderRegistry::Add kRegistered{{10, "HubPolicyPpi", DecodeHubPolicy}};
}  // namespace
}  // namespace sim::report
