/*
 * Turns a board section into a USB policy record and publishes it as a PPI, optionally calling the
 * hub's InitUsb at the end of PEI. The constructor reads the values, Start installs the policy and
 * may register AtEndOfPei, and that callback stores a status and time in calls_ for Log. The PPI,
 * configuration and notify records are members, since the installed descriptors point into this
 * object.
 */
#include "sim/foundation/usb_policy_model.h"

#include <string>

#include "firmware/include/guids.h"
#include "firmware/include/hub_init_ppi.h"
#include "sim/hw/location.h"

namespace sim::foundation {
namespace {

template <class T, std::size_t N>
void ReadArray(const board::BoardNode& node, const char* key, T (&out)[N], std::uint64_t max) {
  const auto items = node.Items(key);
  // The copy below has no bound of its own and relies on this check. For N = 2 and three items,
  // the failure is reported on items[2], the first one too many.
  if (items.size() > N) items[N].Fail("", std::string(key) + " has " + std::to_string(N) + " entries");
  for (std::size_t i = 0; i < items.size(); ++i) out[i] = T(items[i].AsNumber(max));
}

}  // namespace

void ReadHubUsbConfig(const board::BoardNode& node, HubUsbConfig& out) {
  // Cleared first, so array entries beyond a short list stay 0 even when the caller reuses a
  // record.
  out = HubUsbConfig{};
  out.PerPortControl = node.Number("PerPortControl", 0, 1);
  out.Ehci1Redirect = node.Number("Ehci1Redirect", 0, 1);
  out.Ehci2Redirect = node.Number("Ehci2Redirect", 0, 1);
  const auto ports = node.Items("Usb2Port");
  if (ports.size() > kHubPolicyUsb2Ports) ports[kHubPolicyUsb2Ports].Fail("", "Usb2Port has 14 entries");
  for (std::size_t j = 0; j < ports.size(); ++j) {
    HubUsb2Port& p = out.Usb2Port[j];
    p.Enable = ports[j].Number("Enable", 0, 1);
    p.Location = ports[j].Num<UINT8>("Location", 0);
    p.Length = ports[j].Num<UINT16>("Length", 0);
    p.TuneA = ports[j].Num<UINT8>("TuneA", 0);
    p.TuneB = ports[j].Num<UINT8>("TuneB", 0);
  }
  ReadArray(node, "EhciEnable", out.EhciEnable, 0xFF);
  out.XhciControl = node.Num<UINT8>("XhciControl", 0);
  ReadArray(node, "Usb2PortRoute", out.Usb2PortRoute, 0xFF);
  ReadArray(node, "Usb3PortRoute", out.Usb3PortRoute, 0xFF);
  ReadArray(node, "Usb2OcPin", out.Usb2OcPin, 0xFFFFFFFF);
  ReadArray(node, "Usb3OcPin", out.Usb3OcPin, 0xFFFFFFFF);
  out.UsbEnable = node.Num<UINT8>("UsbEnable", 0);
  ReadArray(node, "Usb3PortEnable", out.Usb3PortEnable, 0xFF);
}

UsbPolicyModel::UsbPolicyModel(const board::BoardNode& node)
    : present_(node.Bool("present", false)), nullConfig_(node.Bool("config_null", false)),
      callInitUsb_(node.Bool("call_init_usb", false)) {
  ppi_.Revision = node.Num<UINT8>("revision", 4);
  ppi_.EhciTempMmioBase = node.Num<UINT32>("ehci_temp_base", 0xFEFF0000);
  ppi_.XhciTempMmioBase = node.Num<UINT32>("xhci_temp_base", 0xFEFF0000);
  ReadHubUsbConfig(node.Child("UsbConfig"), config_);
}

void UsbPolicyModel::Start(Foundation& f) {
  foundation_ = &f;
  if (!present_) return;
  // A null configuration still installs the PPI, so consumers find the policy but no record behind
  // it.
  ppi_.UsbConfig = nullConfig_ ? nullptr : &config_;
  descriptor_ = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &guids::kHubUsbPolicyPpiGuid, &ppi_};
  f.InstallPpi(&descriptor_);
  if (callInitUsb_) {
    // Registered only when the policy is present: an absent producer never calls InitUsb, whatever
    // call_init_usb says.
    notify_ = {{EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                &guids::kEndOfPeiPhasePpiGuid, AtEndOfPei},
               this};
    f.NotifyPpi(&notify_.descriptor);
  }
}

EFI_STATUS UsbPolicyModel::AtEndOfPei(PeiServicesPtr services, const EFI_PEI_NOTIFY_DESCRIPTOR* d, void*) {
  // Valid because the descriptor is the first member of NotifyBox, so both share one address.
  UsbPolicyModel* self = reinterpret_cast<const NotifyBox*>(d)->owner;
  void* found = nullptr;
  EFI_STATUS status = (*services)->LocatePpi(services, &guids::kHubInitPpiGuid, 0, nullptr, &found);
  // When the hub's PPI is not found, the locate error stays in status and is recorded in place of
  // InitUsb's answer.
  if (!EFI_ERROR(status) && found != nullptr) status = static_cast<const HubInitPpi*>(found)->InitUsb(services);
  self->calls_.push_back({status, self->foundation_->Machine().Clock().NowNs()});
  return EFI_SUCCESS;
}


void UsbPolicyModel::Log(nlohmann::ordered_json& out) const {
  // Without a call the key is left out altogether, not written as an empty array.
  if (calls_.empty()) return;
  auto& calls = out["init_usb_calls"] = nlohmann::ordered_json::array();
  for (const auto& c : calls_) calls.push_back({{"status", hw::Hex(c.status, 4)}, {"at_us", double(c.atNs) / 1000.0}});
}

namespace {
const ProducerRegistry::Add kRegistered{
    {50, "usb_policy", [](const board::BoardNode& n) { return std::make_unique<UsbPolicyModel>(n); }}};
}  // namespace
}  // namespace sim::foundation
