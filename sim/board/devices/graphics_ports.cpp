// The graphics-port root ports 0:1.0 to 0:1.2 and the slots behind them (board section
// "graphics_port", docs/boards.md). Built after the host bridge, whose vendor, device enables and
// 8 GT/s fuse they use.
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "sim/board/machine_build.h"
#include "sim/board/pci_device_tree_settings.h"
#include "sim/hw/devices/gpio_block.h"
#include "sim/hw/devices/graphics_port.h"
#include "sim/hw/devices/host_bridge.h"
#include "sim/hw/devices/pci_device_tree.h"

namespace sim::board {
namespace {

namespace gp = hw::graphicsport;

// "x16" has no test of its own: the final return answers for it. A name added to the choices
// without a line here would therefore be read as x16.
unsigned ReadLayout(const BoardNode& n) {
  const std::string layout = n.Choice("layout", "x16", {"x16", "x8+x8", "x8+x4+x4", "reserved"});
  if (layout == "x8+x8") return gp::kLayoutX8X8;
  if (layout == "x8+x4+x4") return gp::kLayoutX8X4X4;
  if (layout == "reserved") return gp::kLayoutReserved;
  return gp::kLayoutX16;
}

// Zero is within the range that Number accepts, so the caller decides what it means. The card's
// own max_speed passes false and rejects it, while the fault speeds pass true and use 0 as "no
// such fault".
unsigned ReadSpeed(const BoardNode& n, const std::string& key, unsigned def, bool zeroMeansNone) {
  const unsigned speed = unsigned(n.Number(key, def, 3));
  if (speed == 0 && !zeroMeansNone) n.Fail(key, "expected a speed: 1 (2.5 GT/s), 2 (5 GT/s) or 3 (8 GT/s), found 0");
  return speed;
}

// The key is in microseconds but the result is in nanoseconds, as the link settings want it:
// train_us 1000 comes back as 1,000,000. The limit is divided by 1000 so that the product stays
// within kMaxLinkTimeNs.
std::uint64_t ReadMicroseconds(const BoardNode& n, const std::string& key, std::uint64_t def) {
  const std::uint64_t us = n.Number(key, def, hw::link::kMaxLinkTimeNs / 1000);
  if (us == 0) n.Fail(key, "expected a time from 1 to 10000000 us, found 0");
  return us * 1000;
}

// Function 0 of device 0 of the card: the function whose PCI Express capability speaks for the
// link (the one the firmware probes at bus:0.0 behind the port).
hw::PciFunctionSpec* LinkFunction(std::vector<hw::PciDeviceNodeSpec>& devices) {
  // The loops go by reference because the caller writes through the returned pointer. It points
  // into the vector and holds only while the list is neither resized nor moved.
  for (auto& d : devices)
    if (d.device == 0)
      for (auto& f : d.functions)
        if (f.function == 0) return &f;
  return nullptr;
}

// The two halves are used at different times: the settings go into building the ports, the devices
// are attached once the ports exist.
struct SlotDescription {
  hw::GraphicsSlotSettings settings;
  std::vector<hw::PciDeviceNodeSpec> devices;
};

SlotDescription ReadSlot(const BoardNode& n, unsigned function, unsigned layout) {
  SlotDescription d;
  hw::GraphicsSlotSettings& s = d.settings;
  hw::link::PcieLinkSettings& l = s.link;
  // A slot section left out means an empty slot, and naming the section is enough to fill it,
  // since "present" then defaults to true.
  l.partner.present = n.Exists() && n.Bool("present", true);
  // Only a filled slot is checked. The caller reads all three slots whatever the layout, so a port
  // that the layout lacks must pass while its slot is empty.
  if (l.partner.present && !gp::LanesOf(layout, function).Exists())
    n.Fail("present", std::string("0:1.") + std::to_string(function) + " is not a port of layout " + gp::LayoutName(layout));
  d.devices = ParsePciDevices(n, "devices");
  if (!l.partner.present && !d.devices.empty()) n.Fail("devices", "an empty slot has no devices");
  // The card's link and its function 0's PCI Express capability are one thing: either says it,
  // and both must agree when both do.
  hw::PciFunctionSpec* linkFunction = LinkFunction(d.devices);
  // This is a copy, so filling in the function's capability further down does not change what
  // "given" says.
  const std::optional<hw::PciExpressEndpointSpec> given = linkFunction ? linkFunction->pcie : std::nullopt;
  // The capability supplies the defaults, so a key left out agrees by itself. With a capability of
  // speed 2, no max_speed reads as 2 and passes the comparison below, while max_speed 3 fails it.
  l.partner.maxSpeed = ReadSpeed(n, "max_speed", given ? given->maxSpeed : hw::link::kSpeed8GT, false);
  l.partner.maxWidth = unsigned(n.Number("width", given ? given->maxWidth : 16, 16));
  if (given && given->maxSpeed != l.partner.maxSpeed)
    n.Fail("max_speed", "differs from max_speed of the PCI Express capability of function 0 of device 0 in devices");
  if (given && given->maxWidth != l.partner.maxWidth)
    n.Fail("width", "differs from max_width of the PCI Express capability of function 0 of device 0 in devices");
  if (linkFunction && !given) linkFunction->pcie = hw::PciExpressEndpointSpec{l.partner.maxSpeed, l.partner.maxWidth};
  // The range above still lets through widths such as 0 or 3. A width taken from the capability is
  // tested here too.
  if (std::find(std::begin(hw::link::kLinkWidths), std::end(hw::link::kLinkWidths), l.partner.maxWidth) ==
      std::end(hw::link::kLinkWidths))
    n.Fail("width", "expected a link width: 1, 2, 4, 8 or 16, found " + std::to_string(l.partner.maxWidth));
  l.trainingNs = ReadMicroseconds(n, "train_us", 1000);
  l.equalizationNs = ReadMicroseconds(n, "equalization_us", 2000);
  const BoardNode f = n.Child("faults");
  l.faults.neverTrains = f.Bool("never_trains", false);
  l.faults.speedCap = ReadSpeed(f, "speed_cap", 0, true);
  l.faults.equalizationNeverCompletes = f.Bool("equalization_never_completes", false);
  l.faults.dropsAfterRetrain = f.Bool("drops_after_retrain", false);
  l.faults.trainsOnlyAfterRetrain = f.Bool("trains_only_after_retrain", false);
  l.faults.failsAboveSpeed = ReadSpeed(f, "fails_above_speed", 0, true);
  if (l.faults.dropsAfterRetrain && l.faults.trainsOnlyAfterRetrain)
    f.Fail("drops_after_retrain", "contradicts trains_only_after_retrain (a link that never comes up is never_trains)");
  if (n.Has("reset_gpio")) {
    s.resetGpio = int(n.RequireNumber("reset_gpio", hw::gpio::kPins - 1));
    s.resetActiveHigh = n.Bool("reset_active_high", false);
    s.resetPulledToReset = n.Choice("reset_pull", "release", {"release", "reset"}) == "reset";
  } else {
    // Without a pin these keys would have no effect, so their presence is reported instead of
    // being ignored.
    for (const char* key : {"reset_active_high", "reset_pull"})
      if (n.Has(key)) n.Fail(key, "no reset_gpio to act on");
  }
  // The link model checks the same again; a board that passes here passes there.
  try {
    hw::link::ValidatePcieLinkSettings(l);
  } catch (const hw::link::PcieLinkSettingsError& e) {
    n.Fail("", e.what());
  }
  return d;
}

const DeviceRegistry::Add kGraphicsPorts{{14, "graphics-ports", [](MachineBuild& b) {
  const BoardNode n = b.root.Child("graphics_port");
  hw::GraphicsPortSettings s;
  // The layout comes first because each slot is checked against it.
  s.layout = ReadLayout(n);
  s.lanesReversed = n.Bool("lanes_reversed", false);
  if (n.Has("device_ids")) {
    const auto ids = n.Items("device_ids");
    if (ids.size() != gp::kPorts) n.Fail("device_ids", "three device identifiers, one for each of 0:1.0, 0:1.1 and 0:1.2");
    // The count check above keeps this index within the list.
    for (unsigned f = 0; f < gp::kPorts; ++f) s.deviceIds[f] = std::uint16_t(ids[f].AsNumber(0xFFFF));
  }
  s.fullSwing = unsigned(n.Number("full_swing", gp::kDefaultFullSwing, 63));
  if (s.fullSwing == 0) n.Fail("full_swing", "expected a full swing from 1 to 63, found 0");
  const char* slotKeys[gp::kPorts] = {"slot", "slot_1", "slot_2"};
  std::vector<hw::PciDeviceNodeSpec> cards[gp::kPorts];
  for (unsigned f = 0; f < gp::kPorts; ++f) {
    SlotDescription slot = ReadSlot(n.Child(slotKeys[f]), f, s.layout);
    // The devices are set aside in cards, as there is no port to attach them to until
    // AddGraphicsPorts has run.
    s.slots[f] = slot.settings;
    cards[f] = std::move(slot.devices);
  }
  auto& group = hw::AddGraphicsPorts(b.machine, b.Part<hw::HostBridge>("host-bridge"), s);
  for (unsigned f = 0; f < gp::kPorts; ++f) hw::AttachPciDevices(group.Port(f), cards[f]);
  b.Publish("graphics-ports", group);
}}};

}  // namespace
}  // namespace sim::board
