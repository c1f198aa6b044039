// HubUsbPolicyPpi as an outside producer: present or absent, with the revision, the two
// temporary bases and a HubUsbConfig record that the board describes field by field (or a null
// record pointer). On request it also plays the later consumer that calls the hub's InitUsb
// service at the end of PEI, recording the status it returns.
#pragma once
#include <vector>

#include "firmware/include/hub_usb_policy_ppi.h"
#include "sim/foundation/producer.h"

namespace sim::foundation {

// Fills a HubUsbConfig from a board object whose keys are the record's field names
// (PerPortControl, Usb2Port[{Enable, Location, Length, TuneA, TuneB}], EhciEnable, XhciControl,
// Usb2PortRoute, Usb3PortRoute, Usb2OcPin, Usb3OcPin, UsbEnable, Usb3PortEnable, ...). Fields
// left out are 0.
void ReadHubUsbConfig(const board::BoardNode& node, HubUsbConfig& out);

struct InitUsbCall {
  EFI_STATUS status;
  std::uint64_t atNs;
};

class UsbPolicyModel : public Producer {
 public:
  explicit UsbPolicyModel(const board::BoardNode& node);
  std::string Name() const override { return "usb-policy"; }
  void Log(nlohmann::ordered_json& producers) const override;
  void Start(Foundation& f) override;
  const std::vector<InitUsbCall>& InitUsbCalls() const { return calls_; }
  const HubUsbPolicyPpi& Ppi() const { return ppi_; }

 private:
  struct NotifyBox {
    EFI_PEI_NOTIFY_DESCRIPTOR descriptor;  // first: the callback's descriptor leads back here
    UsbPolicyModel* owner;
  };
  static EFI_STATUS AtEndOfPei(PeiServicesPtr services, const EFI_PEI_NOTIFY_DESCRIPTOR* d, void*);

  bool present_, nullConfig_, callInitUsb_;
  HubUsbConfig config_{};
  HubUsbPolicyPpi ppi_{};
  EFI_PEI_PPI_DESCRIPTOR descriptor_{};
  NotifyBox notify_{};
  std::vector<InitUsbCall> calls_;
  Foundation* foundation_ = nullptr;
};

}  // namespace sim::foundation
