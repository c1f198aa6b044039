#include "firmware/hub_init/hub_identification.h"

#include "firmware/hub_init/hub_access.h"

namespace hub_init {

std::uint8_t HubStepping() {
  const std::uint8_t revision = WinCfg::Read8(Lpc(0x08));
  const std::uint8_t series = fwlib::HubSeriesOf(WinCfg::Read16(Lpc(0x02)));
  return SteppingClassOf(series, revision);
}

std::uint8_t HubSataPortCount() { return PortCountsOf(Series()).sata; }
std::uint8_t HubUsb3PortCount() { return PortCountsOf(Series()).sata; }
std::uint8_t HubEhciControllerCount() { return PortCountsOf(Series()).ehci; }
std::uint8_t HubUsb2PortCount() { return PortCountsOf(Series()).usb2; }

}  // namespace hub_init
