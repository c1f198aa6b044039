/*
 * Turns the hub's ID registers into a stepping class and port counts, keeping no state, so no call
 * depends on an earlier one.
 */
#include "firmware/hub_init/hub_identification.h"

#include "firmware/hub_init/hub_access.h"

namespace hub_init {

std::uint8_t HubStepping() {
  const std::uint8_t revision = WinCfg::Read(lpc::Function(), lpc::kRevisionId);
  const std::uint8_t series = fwlib::HubSeriesOf(WinCfg::Read(lpc::Function(), lpc::kDeviceId));
  // Series 2 at revision 0x03 gives 3 - 2 + 4 = 5; at 0x05 it gives 7, which has no tables.
  return SteppingClassOf(series, revision);
}

std::uint8_t HubSataPortCount() { return fwlib::PortCountsOf(Series()).SataPorts; }
std::uint8_t HubUsb3PortCount() { return fwlib::PortCountsOf(Series()).Usb3Ports; }
std::uint8_t HubEhciControllerCount() { return fwlib::PortCountsOf(Series()).EhciControllers; }
std::uint8_t HubUsb2PortCount() { return fwlib::PortCountsOf(Series()).Usb2Ports; }

}  // namespace hub_init
