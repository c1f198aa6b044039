// What the USB tests share: running HubUsbInit or the common entry on a machine with the hub
// windows open, and reading the routing work back out of the trace as a list of events.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "firmware/hub_init/hub_steps.h"
#include "firmware/hub_init/usb_init.h"
#include "tests/support/hub_fixture.h"

namespace usbtest {

using sim::hw::Dir;
using sim::hw::Space;
using testsupport::Accesses;
using testsupport::HubStepFixture;
using testsupport::kHubRcba;
using testsupport::kHubTempBase;

constexpr const char* kSeries2 = R"({"hub": {"device_id": "0x9C43", "revision_id": "0x02"}})";
// Another hub has no root ports: the default board's are taken away.
constexpr const char* kOtherHub = R"({"hub": {"device_id": "0x1E44", "revision_id": "0x04", "root_ports": []}})";

struct UsbRun {
  std::vector<sim::hw::TraceRecord> trace;
  std::uint32_t functionDisable = 0;
  EFI_STATUS status = 0;
};

inline UsbRun RunUsbInit(HubStepFixture& fx, std::uint8_t revision = 4, std::uint32_t functionDisable = 0) {
  UsbRun r;
  r.functionDisable = functionDisable;
  r.trace = fx.Run([&] {
    r.status = hub_init::HubUsbInit(&fx.Policy().usb, kHubTempBase, kHubTempBase, 0, kHubRcba, &r.functionDisable, revision);
  }, "HubBringup");
  return r;
}

inline std::string Cfg(unsigned dev, unsigned fn, unsigned reg, unsigned bits) {
  char s[48];
  std::snprintf(s, sizeof s, "cfg:00:%02x.%u+0x%x/%u", dev, fn, reg, bits);
  return s;
}
inline std::string Mem(std::uint32_t address, unsigned bits) {
  char s[40];
  std::snprintf(s, sizeof s, "mem:0x%08x/%u", address, bits);
  return s;
}
inline std::string Xhci(unsigned reg, unsigned bits = 32) { return Cfg(0x14, 0, reg, bits); }

// Port registers in the xHCI window as the hub module uses it.
inline std::uint32_t Usb2Port(unsigned i) { return kHubTempBase + 0x480 + 0x10 * i; }
inline std::uint32_t Usb3Port(unsigned k, bool series2 = false) { return kHubTempBase + (series2 ? 0x510 : 0x570) + 0x10 * k; }

// The routing work as events, in order: port resets ("reset2:3"), warm resets ("warm3:1"),
// change clears ("clear2:14"), routing register writes ("D0=0x7fff", "D8=0x3f"), controller
// command writes ("cmd=0x1"), controller reset ("hcrst").
inline std::vector<std::string> RoutingEvents(const std::vector<sim::hw::TraceRecord>& trace, bool series2 = false) {
  std::vector<std::string> out;
  char s[48];
  for (const auto& r : trace) {
    if (r.dir != Dir::Write) continue;
    if (r.space == Space::Cfg && r.Loc().Device() == 0x14 && (r.Loc().Register() == 0xD0 || r.Loc().Register() == 0xD8)) {
      std::snprintf(s, sizeof s, "%s=0x%llx", r.Loc().Register() == 0xD0 ? "D0" : "D8", static_cast<unsigned long long>(r.value));
      out.push_back(s);
      continue;
    }
    if (r.space != Space::Mem || r.address < kHubTempBase || r.address >= kHubTempBase + 0x10000) continue;
    const std::uint32_t off = std::uint32_t(r.address - kHubTempBase);
    if (off == 0x80) {
      if (r.width == 2 && (r.value & 2)) out.push_back("hcrst");
      else {
        std::snprintf(s, sizeof s, "cmd=0x%llx", static_cast<unsigned long long>(r.value));
        out.push_back(s);
      }
      continue;
    }
    const std::uint32_t usb3Base = series2 ? 0x510 : 0x570;
    const bool usb3 = off >= usb3Base && off < usb3Base + 0x60 && (off - usb3Base) % 0x10 == 0;
    const bool usb2 = !usb3 && off >= 0x480 && off < usb3Base && (off - 0x480) % 0x10 == 0;
    if (!usb2 && !usb3) continue;
    const unsigned index = usb3 ? (off - usb3Base) / 0x10 : (off - 0x480) / 0x10;
    const char* kind = (r.value & 0x80000000u) ? "warm" : (r.value & 0x10) ? "reset" : (r.value & 0x00FE0000) ? "clear" : "write";
    std::snprintf(s, sizeof s, "%s%d:%u", kind, usb3 ? 3 : 2, index);
    out.push_back(s);
  }
  return out;
}

// Only the events of one kind prefix ("reset2", "warm3", "D0", ...).
inline std::vector<std::string> Only(const std::vector<std::string>& events, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (e.rfind(prefix, 0) == 0) out.push_back(e);
  return out;
}

// Position of the first event with this prefix (events.size() when none).
inline std::size_t Position(const std::vector<std::string>& events, const std::string& prefix, std::size_t from = 0) {
  for (std::size_t i = from; i < events.size(); ++i)
    if (events[i].rfind(prefix, 0) == 0) return i;
  return events.size();
}

}  // namespace usbtest
