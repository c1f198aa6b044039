#include "firmware/agent_init/device_scan.h"

#include "firmware/agent_init/agent_access.h"
#include "firmware/platform/hub_identity.h"
#include "firmware/platform/registers/graphics_port.h"
#include "firmware/platform/registers/host_bridge.h"
#include "firmware/platform/registers/hub_root_port.h"
#include "firmware/platform/registers/integrated_graphics.h"
#include "firmware/platform/registers/pci_header.h"

namespace agent_init {
namespace {

namespace hdr = regs::pci_header;
namespace gp = regs::graphics_port;
namespace hb = regs::host_bridge;
namespace rp = regs::hub_root_port;

constexpr std::uint32_t kAllOnes = 0xFFFFFFFF;
// The hub's first root port gets secondary and subordinate bus 1; each next port the bus after the
// highest one the port before used.
constexpr std::uint32_t kFirstPortBusNumbers = 0x00010100;
constexpr std::uint32_t kBusNumbersSecondaryShift = 8;
// 0:1.0's bus numbers: secondary and subordinate 1 for the scan, 0 again after it.
constexpr std::uint32_t kPegBusNumbersKeep = 0xFF0101FF, kPegBusNumbersScan = 0x00010100;
constexpr std::uint32_t kPegBusNumbersClear = 0xFF0000FF;
constexpr std::uint8_t kPegBus = 1;

// The highest bus number the configuration window reaches: a bus above it would be reached at an
// address outside the window, in whatever memory lies there.
std::uint8_t LastReachableBus() {
  const std::uint32_t length = pci::FixedWindow::ReadField(hb::Function(), hb::kPciExBar, hb::kPciExBarLength);
  return length == 0 ? 0xFF : length == 1 ? 0x7F : 0x3F;  // the reserved code taken as the smallest
}

bool Answers(std::uint32_t fn) { return AgentCfg::Read(fn, hdr::kVendorId) != hdr::kAbsent; }
bool IsPciBridge(std::uint32_t fn) { return Answers(fn) && AgentCfg::Read(fn, hdr::kClassCode) == hdr::kClassPciBridge; }

// A configuration write of type 0 to device 0 of a bus just numbered lets the device there take
// its bus number (PCI Express devices capture it from such a write).
void LetDeviceCaptureBus(std::uint8_t bus) { AgentCfg::Write(hdr::Function(bus, 0, 0), hdr::kVendorId, std::uint16_t{0}); }

// Takes the temporary bus numbers back from every bridge at function 0 of buses `highest` down to
// 1: deeper buses first, while the bridges above still route to them.
void ClearBridgesBelow(std::uint32_t highest) {
  for (std::uint32_t bus = highest; bus >= 1; --bus)
    for (std::uint32_t device = 0; device < hdr::kDevices; ++device) {
      const std::uint32_t fn = hdr::Function(bus, device, 0);
      if (IsPciBridge(fn)) AgentCfg::Write(fn, hdr::kBusNumbers, 0u);
    }
}

}  // namespace

void SizeDeviceBars(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint32_t* size) {
  *size = 0;
  const std::uint32_t fn = hdr::Function(bus, device, function);
  if (AgentCfg::Read(fn, hdr::kBaseClass) == hdr::kBaseClassBridge) return;
  // A read of all ones is what a function that has gone answers; it is written no more then.
  const auto gone = [fn](std::uint32_t value) { return value == kAllOnes && !Answers(fn); };
  for (std::uint32_t r = hdr::kBar0.Offset; r <= hdr::kLastBar.Offset; r += hdr::kBarStride) {
    const std::uint32_t bar = fn + r;
    const std::uint32_t orig = AgentCfg::Read32(bar);
    const std::uint32_t again = AgentCfg::Read32(bar);
    // A BAR that reads all ones has no size to find and nothing to put back.
    if (orig == kAllOnes || again == kAllOnes) {
      if (gone(kAllOnes)) return;
      continue;
    }
    AgentCfg::Write32(bar, 0);
    if (gone(AgentCfg::Read32(bar))) return;
    AgentCfg::Write32(bar, kAllOnes);
    const std::uint32_t v = AgentCfg::Read32(bar);
    if (gone(v)) return;
    const bool sized = v != orig && !BarIsIo(orig);
    std::uint32_t probe = v;
    if (sized) {
      probe = AgentCfg::Read32(bar);
      if (gone(probe)) return;
    }
    AgentCfg::Write32(bar, orig);
    // The high half of a 64-bit BAR is never probed, also when the low half took nothing (a BAR
    // of 4 GiB or more): sized on its own it would count as a small 32-bit BAR.
    if (!BarIsIo(orig) && BarIs64Bit(orig)) r += hdr::kBarStride;
    if (!sized) continue;
    // Two readings of one state that disagree: the BAR's value means nothing.
    if (orig != again || v != probe) continue;
    *size = SaturatingAdd(*size, MemoryBarSize(probe));
  }
}

std::uint8_t AssignBusNumbers(std::uint8_t bus) {
  // One level per bridge being walked below: the bus it scans, the next device to look at, the
  // highest bus number given out so far and the last one a bridge on it used (0: none yet).
  struct Level {
    std::uint8_t Bus, Device, Next, Last;
  };
  Level levels[kMaxBridgeDepth + 1];
  std::uint32_t depth = 0;
  const std::uint8_t lastBus = LastReachableBus();
  levels[0] = {bus, 0, bus, 0};
  for (;;) {
    Level& at = levels[depth];
    if (at.Device < hdr::kDevices) {
      const std::uint32_t bridge = hdr::Function(at.Bus, at.Device, 0);
      // With the last bus the window reaches given out (255 at most), or this deep, a bridge keeps
      // no bus number and nothing behind it is walked: never a wrap to bus 0.
      if (!IsPciBridge(bridge) || at.Next >= lastBus || depth == kMaxBridgeDepth) {
        ++at.Device;
        continue;
      }
      ++at.Next;
      AgentCfg::Write(bridge, hdr::kPrimaryBus, at.Bus);
      AgentCfg::Write(bridge, hdr::kSecondaryBus, at.Next);
      AgentCfg::Write(bridge, hdr::kSubordinateBus, hdr::kAllBusesBelow);
      LetDeviceCaptureBus(at.Next);
      levels[++depth] = {at.Next, 0, at.Next, 0};
      continue;
    }
    const std::uint8_t highest = at.Last != 0 ? at.Last : at.Bus;
    if (depth == 0) return highest;
    Level& up = levels[--depth];
    AgentCfg::Write(hdr::Function(up.Bus, up.Device, 0), hdr::kSubordinateBus, highest);
    up.Next = up.Last = highest;
    ++up.Device;
  }
}

std::uint32_t FindVgaBehindBridge(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint32_t* size) {
  const std::uint32_t bridge = hdr::Function(bus, device, function);
  AgentCfg::Write(bridge, hdr::kSecondaryBus, kPegBus);
  AgentCfg::Write(bridge, hdr::kSubordinateBus, hdr::kAllBusesBelow);
  LetDeviceCaptureBus(kPegBus);
  const std::uint8_t highest = AssignBusNumbers(kPegBus);
  std::uint32_t found = 0;
  for (std::uint32_t b = kPegBus; b <= highest && found == 0; ++b)
    for (std::uint32_t d = 0; d < hdr::kDevices; ++d) {
      const std::uint32_t fn = hdr::Function(b, d, 0);
      if (!Answers(fn) || AgentCfg::Read(fn, hdr::kClassCode) != hdr::kClassVga) continue;
      SizeDeviceBars(std::uint8_t(b), std::uint8_t(d), 0, size);
      found = 1;
      break;
    }
  ClearBridgesBelow(highest);
  AgentCfg::Write(bridge, hdr::kBusNumbers, 0u);
  return found;
}

void SizeHubPortDevices(std::uint32_t* size, DisplayLocation* display) {
  const std::uint8_t ports = fwlib::HubRootPortCount<pci::FixedWindow>();
  std::uint32_t numbers = kFirstPortBusNumbers;
  std::uint32_t last = 0;
  const std::uint8_t lastBus = LastReachableBus();
  for (std::uint32_t n = 0; n < ports; ++n) {
    const std::uint32_t port = rp::Port(n);
    if (AgentCfg::Read(port, rp::kVendorId) == rp::kAbsent) continue;
    // The port before used the last bus the window reaches: there is none left for this one.
    if (last >= lastBus) continue;
    AgentCfg::Write(port, rp::kBusNumbers, numbers);
    const std::uint8_t secondary = AgentCfg::Read(port, rp::kSecondaryBus);
    AgentCfg::Write(port, rp::kSubordinateBus, hdr::kAllBusesBelow);
    // A port that kept no secondary bus number would have the walk scan bus 0 as its own.
    if (secondary == 0) continue;
    LetDeviceCaptureBus(secondary);
    last = AssignBusNumbers(secondary);
    AgentCfg::Write(port, rp::kSubordinateBus, std::uint8_t(last));
    numbers = (last + 1) << kBusNumbersSecondaryShift;
  }
  if (last >= 1) {
    for (std::uint32_t bus = 1; bus <= last; ++bus)
      for (std::uint32_t device = 0; device < hdr::kDevices; ++device) {
        const std::uint32_t first = hdr::Function(bus, device, 0);
        if (!Answers(first)) continue;
        const std::uint32_t functions = (AgentCfg::Read(first, hdr::kHeaderType) & hdr::kMultiFunction) ? hdr::kFunctions : 1;
        for (std::uint32_t f = 0; f < functions; ++f) {
          const std::uint32_t fn = hdr::Function(bus, device, f);
          if (!Answers(fn)) continue;
          std::uint32_t one = 0;
          SizeDeviceBars(std::uint8_t(bus), std::uint8_t(device), std::uint8_t(f), &one);
          *size = SaturatingAdd(*size, one);
          if (AgentCfg::Read(fn, hdr::kClassCode) == hdr::kClassVga) *display = DisplayLocation::OnHubPort;
        }
      }
    ClearBridgesBelow(last);
  }
  for (std::uint32_t n = 0; n < ports; ++n) AgentCfg::Write(rp::Port(n), rp::kBusNumbers, 0u);
}

void SizePegDevices(PeiServicesPtr, std::uint8_t keepPortsEnabled, DisplayLocation* display, std::uint8_t primaryDisplay,
                    std::uint32_t* size) {
  if ((AgentCfg::Read(hb::Function(), hb::kDeviceEnable) & hb::kEnableGraphicsPort0) == 0) return;
  const std::uint32_t port = gp::Port(0);
  if ((AgentCfg::Read(port, gp::kSlotStatus) & gp::kPresenceDetect) == 0) return;
  const bool igdPresent = AgentCfg::Read(regs::igd::Function(), regs::igd::kVendorId) != regs::igd::kAbsent;

  AgentCfg::AndThenOr(port, gp::kBusNumbers, kPegBusNumbersKeep, kPegBusNumbersScan);
  LetDeviceCaptureBus(kPegBus);
  const std::uint32_t card = hdr::Function(kPegBus, 0, 0);
  if (!Answers(card)) {
    // Nothing behind the port: its bus numbers are taken back like every temporary one.
    AgentCfg::And(port, gp::kBusNumbers, kPegBusNumbersClear);
    return;
  }
  const std::uint32_t functions = (AgentCfg::Read(card, hdr::kHeaderType) & hdr::kMultiFunction) ? hdr::kFunctions : 1;
  for (std::uint32_t f = 0; f < functions; ++f) {
    if (!Answers(hdr::Function(kPegBus, 0, f))) continue;
    std::uint32_t one = 0;
    SizeDeviceBars(kPegBus, 0, std::uint8_t(f), &one);
    *size = SaturatingAdd(*size, one);
  }
  const std::uint8_t baseClass = AgentCfg::Read(card, hdr::kBaseClass);
  if (baseClass == hdr::kBaseClassDisplay) {
    if (PegDisplayYields(keepPortsEnabled, igdPresent, primaryDisplay, *display)) {
      AgentCfg::And(port, gp::kBusNumbers, kPegBusNumbersClear);
      return;
    }
    if (*display != DisplayLocation::OnPeg) {
      AgentCfg::Or(port, gp::kBridgeControl, gp::kVgaRouting);
      *display = DisplayLocation::OnPeg;
    }
  }
  if (baseClass == hdr::kBaseClassBridge && FindVgaBehindBridge(0, gp::kDevice, 0, size) == 1 &&
      *display != DisplayLocation::OnPeg) {
    AgentCfg::Or(port, gp::kBridgeControl, gp::kVgaRouting);
    *display = DisplayLocation::OnPeg;
  }
  AgentCfg::And(port, gp::kBusNumbers, kPegBusNumbersClear);
}

}  // namespace agent_init
