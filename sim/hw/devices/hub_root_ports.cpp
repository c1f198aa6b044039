/*
 * Builds the root ports from the hub's series and the board's list, each with an optional endpoint
 * behind it. Board entries are first sorted by port number, then the ports are created in order
 * and handed to the PCI bus. Link status is not stored: it is worked out at each configuration
 * read from the endpoint's speed, the disable bit and the target speed, so no event has to update
 * it.
 */
#include "sim/hw/devices/hub_root_ports.h"

#include <algorithm>
#include <string>

#include "firmware/platform/hub_identity.h"
#include "sim/hw/devices/hub_function_identity.h"

namespace sim::hw {

using namespace rootport;

HubRootPort::HubRootPort(unsigned index, const PciIdentity& id, std::uint8_t targetSpeed)
    : PciFunction("root-port-" + std::to_string(index), id) {
  const RegisterSpec regs[] = {
      {kLinkControl, 2, 0x0000, 0xFC00, 0, "LCTL"},
      {kLinkStatus, 2, 0x0000, 0xFFFF, 0, "LSTS"},
      {kLinkControl2, 2, targetSpeed, 0xF000, 0, "LCTL2"},
      {kConfigF4, 1, 0x60, 0x00, 0, "CFG_F4"},
      {kLaneSelect, 4, 0, 0, 0, "LANE_SEL"},
      {kConfig338, 4, 0x04000000, 0, 0, "CFG_338"},
      {kStrapByte, 1, 0x00, 0xFF, 0, "STRAP"},
  };
  Config().Define(regs);
}

std::uint16_t HubRootPort::LinkStatus() const {
  if (deviceSpeed_ == 0 || (Config().Get(kLinkControl, 2) & kLinkDisable) != 0) return 0;
  // A target of 0 counts as 1. With target 2 and a device capable of 3, the result is speed 2,
  // width 1 and link active: 0x2012.
  const unsigned target = std::max<unsigned>(1, Config().Get(kLinkControl2, 2) & 0xF);
  return std::uint16_t(std::min<unsigned>(target, deviceSpeed_) | 1u << 4 | kLinkActive);
}

void HubRootPort::OnConfigRead(std::uint32_t reg, unsigned width, std::uint32_t& value) {
  // Leaves reads that miss both status bytes untouched.
  if (reg + width <= kLinkStatus || reg >= kLinkStatus + 2) return;
  const std::uint32_t status = LinkStatus();
  for (unsigned i = 0; i < width; ++i) {
    const std::uint32_t o = reg + i;
    if (o < kLinkStatus || o >= kLinkStatus + 2) continue;
    // Replaces status bytes one at a time, so a read of any width keeps its neighbours. A
    // four-byte read at 0x50 takes link control from storage in its low half and the status in its
    // high half.
    value = (value & ~(0xFFu << (8 * i))) | ((status >> (8 * (o - kLinkStatus))) & 0xFF) << (8 * i);
  }
}

void HubRootPort::OnConfigWrite(std::uint32_t reg, unsigned width, std::uint32_t, std::uint32_t) {
  // The retrain bit starts a retrain and always reads 0; the link is up again at once here.
  if (reg <= kLinkControl && reg + width > kLinkControl) Config().ClearBits(kLinkControl, 2, kRetrain);
}

std::vector<HubRootPort*> AddHubRootPorts(Machine& m, const LpcBridge& lpc, const board::BoardNode& hub) {
  // A hub of neither known series still has its ports (the firmware leaves them alone there).
  const unsigned count = fwlib::HubSeriesOf(HubDeviceId(lpc)) == fwlib::HubSeries9C ? 6 : 8;
  std::vector<const board::BoardNode*> entry(count, nullptr);
  // The entry table points into this vector, so it must stay alive and unchanged until the ports
  // are built.
  const std::vector<board::BoardNode> items = hub.Items("root_ports");
  for (const auto& item : items) {
    const auto index = item.RequireNumber("port", 255);
    if (index >= count)
      item.Fail("port", count == 0 ? std::string("this hub has no root ports") : "this hub has " + std::to_string(count) + " root ports (0:28.0 to 0:28." + std::to_string(count - 1) + ")");
    if (entry[index]) item.Fail("port", "root port " + std::to_string(index) + " is described twice");
    entry[index] = &item;
  }
  std::vector<HubRootPort*> ports(count, nullptr);
  for (unsigned i = 0; i < count; ++i) {
    const board::BoardNode* node = entry[i];
    const bool present = node ? node->Bool("present", true) : true;
    const auto target = node ? std::uint8_t(node->Number("target_speed", 2, 15)) : std::uint8_t(2);
    if (!present) {
      // The node cannot be null here, because a port without an entry counts as present.
      if (node->Has("device")) node->Fail("device", "an absent port has nothing behind it");
      m.Pci().DetachRoot(kDevice, i);  // whatever stood in for it goes too
      continue;
    }
    auto port = std::make_unique<HubRootPort>(i, HubFunctionId(lpc, std::uint8_t(0x10 + 2 * i), 0x060400, 0x81), target);
    if (node && node->Has("device")) {
      const board::BoardNode d = node->Child("device");
      PciIdentity did;
      did.vendorId = d.Num<std::uint16_t>("vendor_id", 0x1D0F);
      did.deviceId = d.Num<std::uint16_t>("device_id", 0x0001);
      did.classCode = std::uint32_t(d.Number("class_code", 0x020000, 0xFFFFFF));
      const auto speed = std::uint8_t(d.Number("max_speed", 2, 15));
      // Speed 0 means no device to the link status, so a described endpoint may not use it.
      if (speed == 0) d.Fail("max_speed", "a device trains at speed 1 at least");
      port->SetDeviceSpeed(speed);
      port->Attach(0, 0, std::make_unique<PciFunction>("endpoint-behind-port-" + std::to_string(i), did));
    }
    // The raw pointer is taken before ownership moves to the bus. Absent ports stay null in the
    // result, which keeps it indexed by port number.
    ports[i] = port.get();
    m.Pci().AttachRoot(kDevice, i, std::move(port));
  }
  return ports;
}

}  // namespace sim::hw
