/*
 * Puts the hub's functions on the machine, one Add call per device. The device-control block is
 * made first because the HPET, I/O APIC, LAN and USB calls take the reference it returns.
 */
#include "sim/board/hub_functions.h"

#include "sim/hw/devices/ehci.h"
#include "sim/hw/devices/hpet.h"
#include "sim/hw/devices/hub_root_ports.h"
#include "sim/hw/devices/io_apic.h"
#include "sim/hw/devices/lan_controller.h"
#include "sim/hw/devices/rcba_control.h"
#include "sim/hw/devices/thermal_sensor.h"
#include "sim/hw/devices/xhci.h"

namespace sim::board {

namespace {
// ACPI I/O + 0x3C, bit 1: the USB per-port disable registers take writes.
constexpr std::uint32_t kUsbPortDisableControl = 0x3C;
}  // namespace

void AddHubFunctions(hw::Machine& m, const BoardNode& hub, const hw::LpcBridge& lpc, const hw::AcpiBlock& acpi) {
  hw::RcbaControl& rcba = hw::AddRcbaControl(m, lpc, hub.Child("flash_descriptor"), hub.Child("rcba"));
  hw::AddHpet(m, rcba);
  hw::AddIoApic(m, rcba, hub.Child("io_apic"));
  hw::AddHubRootPorts(m, lpc, hub);
  hw::AddLanController(m, lpc, rcba, hub.Child("lan"));
  hw::AddThermalSensor(m, lpc);
  // Reads the register when called, not here, so both USB controllers see the bit as it stands
  // then; acpi must outlive the last call.
  auto portDisableWritable = [&acpi] { return (acpi.Regs().Get(kUsbPortDisableControl, 2) & 0x2) != 0; };
  hw::AddEhciControllers(m, lpc, rcba, portDisableWritable, hub);
  hw::AddXhciController(m, lpc, rcba, portDisableWritable, hub.Child("xhci"));
}

}  // namespace sim::board
