// The hub's PCI functions and the devices its device-control registers place.
#include "sim/board/machine_build.h"
#include "sim/hw/devices/acpi_block.h"
#include "sim/hw/devices/ehci.h"
#include "sim/hw/devices/gpio_block.h"
#include "sim/hw/devices/hpet.h"
#include "sim/hw/devices/io_apic.h"
#include "sim/hw/devices/lan_controller.h"
#include "sim/hw/devices/lane_straps.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/devices/mei_interface.h"
#include "sim/hw/devices/mgmt_interface.h"
#include "sim/hw/devices/rcba_control.h"
#include "sim/hw/devices/root_port.h"
#include "sim/hw/devices/sata_controller.h"
#include "sim/hw/devices/thermal_sensor.h"
#include "sim/hw/devices/xhci.h"

namespace sim::board {
namespace {
hw::LpcBridge& Lpc(MachineBuild& b) { return b.Part<hw::LpcBridge>("lpc"); }
// The USB per-port disables take writes while ACPI I/O + 0x3C bit 1 is set.
const hw::Signal& PortDisablesWritable(MachineBuild& b) { return b.machine.Signals()[hw::signals::kUsbPortDisablesWritable]; }

const DeviceRegistry::Add kHpet{{40, "hpet", [](MachineBuild& b) { hw::AddHpet(b.machine); }}};
const DeviceRegistry::Add kIoApic{
    {41, "io-apic", [](MachineBuild& b) { hw::AddIoApic(b.machine, std::uint8_t(b.hub.Child("io_apic").Number("id", 0, 15))); }}};
const DeviceRegistry::Add kLan{{42, "lan", [](MachineBuild& b) {
                                  const BoardNode n = b.hub.Child("lan");
                                  hw::LanSettings s;
                                  s.word5b54 = n.Num<std::uint16_t>("word_5b54", 0x0000);
                                  s.present = n.Bool("present", true);
                                  hw::AddLanController(b.machine, Lpc(b), s);
                                }}};
const DeviceRegistry::Add kThermal{{43, "thermal", [](MachineBuild& b) { hw::AddThermalSensor(b.machine, Lpc(b)); }}};
const DeviceRegistry::Add kGpio{{44, "gpio", [](MachineBuild& b) {
                                   std::bitset<hw::gpio::kPins> high;
                                   for (const auto& item : b.hub.Child("gpio").Items("inputs_high")) high.set(item.AsNumber(hw::gpio::kPins - 1));
                                   hw::AddGpioBlock(b.machine, Lpc(b), high);
                                 }}};
const DeviceRegistry::Add kSata{{45, "sata", [](MachineBuild& b) { hw::AddSataControllers(b.machine, Lpc(b)); }}};
const DeviceRegistry::Add kMei{{46, "mei", [](MachineBuild& b) { hw::AddMeInterfaces(b.machine, Lpc(b)); }}};
const DeviceRegistry::Add kMgmt{{47, "mgmt", [](MachineBuild& b) {
                                   // Every key is read even for an absent function, so a board can switch it off and on alone.
                                   const BoardNode n = b.hub.Child("mgmt");
                                   hw::MgmtSettings s;
                                   s.present = n.Bool("present", true);
                                   s.tableId = n.Num<std::uint32_t>("table_id", 0);
                                   s.readyAfterNs = n.Number("ready_after_us", 50, 3'600'000'000ull) * 1000;
                                   s.neverReady = n.Bool("never_ready", false);
                                   hw::AddMgmtInterface(b.machine, Lpc(b), s);
                                 }}};
const DeviceRegistry::Add kEhci{
    {48, "ehci", [](MachineBuild& b) { hw::AddEhciControllers(b.machine, Lpc(b), PortDisablesWritable(b), b.hub); }}};
const DeviceRegistry::Add kXhci{
    {49, "xhci", [](MachineBuild& b) { hw::AddXhciController(b.machine, Lpc(b), PortDisablesWritable(b), b.hub.Child("xhci")); }}};
const DeviceRegistry::Add kRootPorts{{50, "root-ports", [](MachineBuild& b) { hw::AddRootPorts(b.machine, Lpc(b), b.hub); }}};
// The lane straps sit in root port 0's configuration space.
const DeviceRegistry::Add kLaneStraps{{51, "lane-straps", [](MachineBuild& b) {
                                         const BoardNode n = b.hub.Child("lane_straps");
                                         hw::AddLaneStraps(b.machine, n.Num<std::uint8_t>("strap_byte", 0x00),
                                                           n.Num<std::uint32_t>("lane_select", 0x00000000));
                                       }}};
}  // namespace
}  // namespace sim::board
