// The hub's PCI functions and the devices its device-control registers place.
#include "sim/board/machine_build.h"
#include "sim/board/pci_device_tree_settings.h"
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
// The devices here are numbered from 40 up, behind the LPC bridge at 20, so the part is published
// by the time they ask for it.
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
                                  // An absent controller is still passed on, with the flag in its
                                  // settings; AddLanController is called either way.
                                  s.present = n.Bool("present", true);
                                  hw::AddLanController(b.machine, Lpc(b), s);
                                }}};
const DeviceRegistry::Add kThermal{{43, "thermal", [](MachineBuild& b) { hw::AddThermalSensor(b.machine, Lpc(b)); }}};
const DeviceRegistry::Add kGpio{{44, "gpio", [](MachineBuild& b) {
                                   std::bitset<hw::gpio::kPins> high;
                                   // Pins not listed stay low, and listing one twice changes
                                   // nothing. The limit of kPins - 1 matters because bitset::set
                                   // throws for a position outside the set.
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
                                   // The board gives microseconds, up to one hour, and the setting
                                   // holds nanoseconds. The default of 50 becomes 50,000.
                                   s.readyAfterNs = n.Number("ready_after_us", 50, 3'600'000'000ull) * 1000;
                                   s.neverReady = n.Bool("never_ready", false);
                                   hw::AddMgmtInterface(b.machine, Lpc(b), s);
                                 }}};
// Controller 1 is present by default on series-1 hubs only.
const DeviceRegistry::Add kEhci{{48, "ehci", [](MachineBuild& b) {
                                   const bool series1 = Lpc(b).Family() == hw::HubFamily::Series1;
                                   const std::vector<BoardNode> entries = b.hub.Items("ehci");
                                   // Entry 2 is the first one too many, so the error is reported
                                   // at that entry and not at the whole list.
                                   if (entries.size() > 2) entries[2].Fail("", "the hub has two EHCI controllers at most");
                                   std::vector<hw::EhciController::Settings> present;
                                   // Entries are matched to controllers by their position in the
                                   // list. Both controllers are visited even when the list is
                                   // shorter, so that one without an entry still gets its default.
                                   for (unsigned j = 0; j < 2; ++j) {
                                     const BoardNode* node = j < entries.size() ? &entries[j] : nullptr;
                                     // With no entries at all, a series-1 hub gets both
                                     // controllers and any other hub only controller 0. An entry
                                     // without "present" falls back on the same default.
                                     const bool there = node ? node->Bool("present", j == 0 || series1) : (j == 0 || series1);
                                     hw::EhciController::Settings s;
                                     // The index has to travel with the settings because absent
                                     // controllers are left out of the vector. If only controller
                                     // 1 is present, it sits at position 0 but still carries index
                                     // 1.
                                     s.index = j;
                                     if (node) {
                                       s.resetNs = node->Number("reset_us", 250, 10'000'000) * 1000;
                                       s.resetStuck = node->Bool("reset_stuck", false);
                                     }
                                     if (there) present.push_back(s);
                                   }
                                   hw::AddEhciControllers(b.machine, Lpc(b), PortDisablesWritable(b), present);
                                 }}};
const DeviceRegistry::Add kXhci{{49, "xhci", [](MachineBuild& b) {
  const BoardNode node = b.hub.Child("xhci");
  // Every key is read even for an absent controller, so a board can switch it off alone.
  const bool present = node.Bool("present", true);
  hw::XhciController::Settings s;
  // The family must be settled first: the port counts, and through them the size of the connection
  // lists and the default of max_ports, depend on it.
  s.series2 = Lpc(b).Family() == hw::HubFamily::Series2;
  // USB 2 ports with the extra one, and USB 3 ports, that the controller has.
  const unsigned usb2 = s.series2 ? 9 : 15, usb3 = s.series2 ? 4 : 6;
  // The lists get their full size here, before connect runs, because connect takes their size as
  // the number of existing ports.
  s.usb2Connected.assign(usb2, false);
  s.usb3Connected.assign(usb3, false);
  s.capLength = node.Num<std::uint8_t>("cap_length", 0x80);
  if (s.capLength < 0x20 || s.capLength % 4) node.Fail("cap_length", "the capability registers take 0x20 bytes at least, dword-aligned");
  // The default is the sum of both kinds: 13 on a series-2 hub (9 + 4), 21 otherwise (15 + 6). A
  // board may give another number, which does not resize the connection lists.
  s.maxPorts = node.Num<std::uint8_t>("max_ports", std::uint8_t(usb2 + usb3));
  s.straps = node.Num<std::uint32_t>("port_count_strap", 0);
  // Ports are counted from 0 within their own kind. On a series-2 hub usb2_connected takes 0 to 8,
  // so a 9 fails with the valid range in the message. Naming a port twice has no further effect.
  auto connect = [&](const char* key, std::vector<bool>& ports) {
    for (const auto& item : node.Items(key)) {
      const std::uint64_t port = item.AsNumber(0xFF);
      if (port >= ports.size())
        item.Fail("", "port " + std::to_string(port) + " does not exist; this controller has " +
                          std::to_string(ports.size()) + " of this kind (0.." + std::to_string(ports.size() - 1) + ")");
      ports[port] = true;
    }
  };
  connect("usb2_connected", s.usb2Connected);
  connect("usb3_connected", s.usb3Connected);
  // The four times are given in microseconds, each at most ten seconds, and stored in nanoseconds.
  s.portResetNs = node.Number("port_reset_us", 12000, 10'000'000) * 1000;
  s.warmResetNs = node.Number("warm_reset_us", 25000, 10'000'000) * 1000;
  s.haltNs = node.Number("halt_us", 150, 10'000'000) * 1000;
  s.resetNs = node.Number("reset_us", 1000, 10'000'000) * 1000;
  s.portResetStuck = node.Bool("port_reset_stuck", false);
  s.haltStuck = node.Bool("halt_stuck", false);
  s.resetStuck = node.Bool("reset_stuck", false);
  // The settings are moved away here, so nothing may use s after this call.
  if (present) hw::AddXhciController(b.machine, Lpc(b), PortDisablesWritable(b), std::move(s));
}}};
// "up" is both the default and the case left to the final return. A new choice needs its own line
// above that return, or it would behave as a link that is up.
hw::LinkBehaviour ParseLink(const BoardNode& port) {
  const std::string s = port.Choice("link", "up", {"up", "after_retrain", "gen1_only", "gen1_after_retrain", "down"});
  if (s == "after_retrain") return hw::LinkBehaviour::AfterRetrain;
  if (s == "gen1_only") return hw::LinkBehaviour::Gen1Only;
  if (s == "gen1_after_retrain") return hw::LinkBehaviour::Gen1AfterRetrain;
  if (s == "down") return hw::LinkBehaviour::Down;
  return hw::LinkBehaviour::Up;
}

const DeviceRegistry::Add kRootPorts{{50, "root-ports", [](MachineBuild& b) {
  const unsigned count = hw::HubRootPorts(Lpc(b).Family());
  // One flag per port that this hub family has, used to catch a port described twice. The vector
  // is indexed only after the number has been checked against count.
  std::vector<bool> described(count, false);
  // Holds the ports the board lists, in the board's order. Each entry carries its own port number,
  // since its position says nothing about it.
  std::vector<hw::RootPortSettings> ports;
  for (const auto& item : b.hub.Items("root_ports")) {
    const auto index = item.RequireNumber("port", 7);
    // The limit of 7 above is the same for every hub; this test applies the family's own count. A
    // count of 0 needs its own message because count - 1 is unsigned and would wrap around to a
    // huge number.
    if (index >= count)
      item.Fail("port", count == 0 ? std::string("this hub has no root ports")
                                   : "this hub has " + std::to_string(count) + " root ports (0:28.0 to 0:28." +
                                         std::to_string(count - 1) + ")");
    if (described[index]) item.Fail("port", "root port " + std::to_string(index) + " is described twice");
    described[index] = true;
    hw::RootPortSettings s;
    s.port = unsigned(index);
    s.targetSpeed = std::uint16_t(item.Number("target_speed", 2, 15));
    // An absent port is still recorded, with its number and target speed. The continue skips
    // everything below, which would otherwise give it a link and the default endpoint.
    if (!item.Bool("present", true)) {
      if (item.Has("device") || item.Has("devices") || item.Has("link"))
        item.Fail("present", "an absent port has no link and nothing behind it");
      s.present = false;
      ports.push_back(s);
      continue;
    }
    s.link = ParseLink(item);
    // The longest time, 10,000 ms, is 10,000,000,000 ns and does not fit 32 bits, hence the 64-bit
    // factor.
    s.trainNs = item.Number("train_ms", 20, 10'000) * 1'000'000ull;
    if (item.Has("reset_gpio")) {
      s.resetGpio = int(item.RequireNumber("reset_gpio", hw::gpio::kPins - 1));
      s.resetActiveHigh = item.Bool("reset_active_high", false);
    }
    if (item.Has("device") && item.Has("devices")) item.Fail("devices", "a port takes \"device\" or \"devices\", not both");
    // The key decides, not its content: a port with "devices" does not get the default endpoint,
    // even if the list is empty. Leaving out both keys does give it one.
    if (item.Has("devices")) {
      s.devices = ParsePciDevices(item, "devices");
    } else {
      // The single endpoint at 0:0.0 of the secondary bus (the default one when not described).
      const BoardNode dev = item.Child("device");
      hw::PciFunctionSpec endpoint;
      endpoint.identity.vendorId = dev.Num<std::uint16_t>("vendor_id", 0x0C0D);
      endpoint.identity.deviceId = dev.Num<std::uint16_t>("device_id", 0x0001);
      endpoint.identity.classCode = dev.Num<std::uint32_t>("class_code", 0x020000);
      // The 0 is the device number. The function number is left at the default of PciFunctionSpec.
      s.devices.push_back({0, {endpoint}});
    }
    ports.push_back(s);
  }
  // The ports are handed over in one call after the whole list has been read, so duplicates are
  // found before any port is built.
  hw::AddRootPorts(b.machine, Lpc(b), ports);
}}};
// The lane straps sit in root port 0's configuration space.
const DeviceRegistry::Add kLaneStraps{{51, "lane-straps", [](MachineBuild& b) {
                                         // Number 51 places this directly after the root ports at
                                         // 50, whose port 0 holds these registers.
                                         const BoardNode n = b.hub.Child("lane_straps");
                                         hw::AddLaneStraps(b.machine, n.Num<std::uint8_t>("strap_byte", 0x00),
                                                           n.Num<std::uint32_t>("lane_select", 0x00000000));
                                       }}};
}  // namespace
}  // namespace sim::board
