// What the integrated graphics step's device scan found, rebuilt from the configuration accesses
// the machine saw, never from the firmware's own variables: which bridge each temporary bus
// number was given to (so each function found is put under the hub root port or the graphics
// port it sits behind), every function that answered, every BAR probed (the value it read back
// after all ones, its kind, its size, and whether its readings agreed), the byte counts per root,
// the first display controller found, and the decision on the integrated device as the host
// bridge's registers show it. Bridges that still hold bus numbers at the end are listed too: a
// scan takes every temporary one back.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/hw/devices/host_bridge.h"
#include "sim/hw/location.h"
#include "sim/report/device_scan_state.h"
#include "sim/report/hardware_state.h"

namespace sim::report {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::uint32_t kRegMask = 0xFFF;
std::uint32_t FnOf(std::uint64_t address) { return std::uint32_t(address) & ~kRegMask; }
unsigned BusOf(std::uint32_t fn) { return (fn >> 20) & 0xFF; }

std::string Slot(std::uint32_t fn) {
  char s[16];
  std::snprintf(s, sizeof s, "%02x:%02x.%u", BusOf(fn), (fn >> 15) & 0x1F, (fn >> 12) & 7);
  return s;
}

struct Bar {
  std::uint32_t reg = 0;
  std::vector<std::uint32_t> reads;  // orig, again, after 0, after all ones, probe
  unsigned phase = 0;                // 0 before the 0 write, 1 after it, 2 after all ones
  bool done = false;
};

struct Function {
  std::uint32_t fn = 0;
  std::string root;
  std::uint16_t vendor = 0xFFFF;
  std::optional<std::uint16_t> classCode;
  std::optional<std::uint8_t> baseClass;
  bool IsBridge() const { return (baseClass && *baseClass == 0x06) || (classCode && (*classCode >> 8) == 0x06); }
  std::vector<Bar> bars;
  Bar* BarAt(std::uint32_t reg) {
    for (auto& b : bars)
      if (b.reg == reg && !b.done) return &b;
    bars.push_back({reg});
    return &bars.back();
  }
};

std::string RootName(std::uint32_t bridgeFn) {
  if (BusOf(bridgeFn) == 0 && ((bridgeFn >> 15) & 0x1F) == 28) return "hub root port " + std::to_string((bridgeFn >> 12) & 7);
  if (BusOf(bridgeFn) == 0 && ((bridgeFn >> 15) & 0x1F) == 1) return "graphics port";
  return "bridge " + Slot(bridgeFn);
}

Json DescribeBar(const Bar& b, std::uint64_t& bytes) {
  Json j = {{"register", hw::Hex(b.reg, 1)}};
  if (b.reads.empty()) return j;
  const std::uint32_t orig = b.reads[0];
  if (orig == 0xFFFFFFFF) {
    j["note"] = "reads all ones: not probed";
    return j;
  }
  if (!b.done || b.reads.size() < 4) {
    j["note"] = "probe not finished: the function stopped answering";
    return j;
  }
  const bool io = orig & 1;
  const bool wide = !io && (orig & 6) == 4;
  const std::uint32_t v = b.reads[3];
  if (orig == 0 && v == 0) return nullptr;  // no BAR there: hard-wired 0
  j["type"] = io ? "io" : wide ? "mem64" : "mem32";
  j["read_back"] = hw::Hex(v, 4);
  if (orig != b.reads[1]) {
    j["note"] = "readings disagree: not counted";
    return j;
  }
  if (io || v == orig) {
    j["note"] = io ? "I/O: not counted" : "did not take the write: not counted";
    return j;
  }
  const std::uint32_t probe = b.reads.size() > 4 ? b.reads[4] : v;
  const std::uint32_t address = probe & 0xFFFFFFF0u;
  const std::uint32_t size = address & (0u - address);
  j["size"] = hw::Hex(size, 4);
  if (address != 0 && std::uint32_t(0u - address) != size) j["note"] = "size mask has holes: its lowest bit counted";
  if (orig != b.reads[1] || v != probe) {
    j["note"] = "readings disagree: not counted";
    return j;
  }
  bytes += size;
  return j;
}

void ReportScan(const hw::Machine& m, Json& out) {
  const hw::Trace& t = m.Tracer();
  int agent = -1;
  for (std::size_t i = 0; i < t.Actors().size(); ++i)
    if (t.Actors()[i] == "AgentBringup") agent = int(i);
  if (agent < 0) return;
  const std::uint32_t ggc = hw::hostbridge::kGraphicsControl, igdFn = 2u << 15;
  // The step runs from its first write of the graphics control to its last write of the
  // integrated device's register BAR.
  const auto& recs = t.Records();
  std::size_t first = recs.size(), last = 0;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    const auto& r = recs[i];
    if (r.actor != agent || r.space != hw::Space::Cfg || r.dir != hw::Dir::Write) continue;
    if (first == recs.size() && r.address == ggc) first = i;
    if (first != recs.size() && r.address == (igdFn | 0x14)) last = i;
  }
  if (first == recs.size() || last <= first) return;

  // bus -> the bridge that was given it: its function and which instance of it (the same
  // address is another function once the buses above it were given to another root)
  struct Owner {
    std::uint32_t fn;
    long instance;
    bool operator!=(const Owner& o) const { return fn != o.fn || instance != o.instance; }
  };
  std::map<unsigned, Owner> owner;
  std::map<std::uint32_t, std::size_t> current;  // function -> index of its latest instance
  std::vector<Function> found;
  std::optional<std::size_t> display;
  const auto rootOf = [&](unsigned bus) {
    std::uint32_t fn = 0;
    for (unsigned hops = 0; bus != 0 && hops < 256; ++hops) {
      auto it = owner.find(bus);
      if (it == owner.end()) return std::string("unknown bus");
      fn = it->second.fn;
      bus = BusOf(fn);
    }
    return bus == 0 && fn != 0 ? RootName(fn) : std::string("integrated");
  };
  const auto give = [&](unsigned bus, std::uint32_t bridge) {
    if (bus == 0) return;
    auto at = current.find(bridge);
    const Owner now{bridge, at == current.end() ? -1L : long(at->second)};
    auto it = owner.find(bus);
    if (it != owner.end() && !(it->second != now)) return;
    owner[bus] = now;
    for (auto it = current.begin(); it != current.end();)
      it = BusOf(it->first) == bus ? current.erase(it) : std::next(it);
  };
  const auto instance = [&](std::uint32_t fn) -> Function* {
    auto it = current.find(fn);
    return it == current.end() ? nullptr : &found[it->second];
  };

  for (std::size_t i = first; i <= last; ++i) {
    const auto& r = recs[i];
    if (r.actor != agent || r.space != hw::Space::Cfg || r.status != hw::AccessStatus::Ok) continue;
    const std::uint32_t fn = FnOf(r.address), reg = std::uint32_t(r.address) & kRegMask;
    const bool onScan = BusOf(fn) != 0 || fn == igdFn;
    Function* f = instance(fn);
    // On bus 0 the bridges the scan numbers are the hub's root ports and the graphics port.
    const bool rootBridge = BusOf(fn) == 0 && (((fn >> 15) & 0x1F) == 28 || ((fn >> 15) & 0x1F) == 1);
    const bool bridge = rootBridge || (f && f->IsBridge());
    if (r.dir == hw::Dir::Write) {
      if (bridge && reg == 0x18 && r.width == 4) give(unsigned(r.value >> 8) & 0xFF, fn);
      else if (bridge && reg == 0x19 && r.width == 1) give(unsigned(r.value) & 0xFF, fn);
      else if (f && !bridge && reg >= 0x10 && reg <= 0x24 && r.width == 4) {
        Bar* b = f->BarAt(reg);
        if (b->phase == 0 && r.value == 0) b->phase = 1;
        else if (b->phase == 1 && r.value == 0xFFFFFFFF) b->phase = 2;
        else if (b->phase == 2) b->done = true;
      }
      continue;
    }
    if (!onScan) continue;
    if (reg == 0x00 && r.width == 2) {
      if (r.value == 0xFFFF || f) continue;
      Function nf;
      nf.fn = fn;
      nf.vendor = std::uint16_t(r.value);
      nf.root = BusOf(fn) == 0 ? "integrated" : rootOf(BusOf(fn));
      current[fn] = found.size();
      found.push_back(nf);
    } else if (f && reg == 0x0A && r.width == 2) {
      f->classCode = std::uint16_t(r.value);
      if (r.value == 0x0300 && !display && fn != igdFn) display = current[fn];
    } else if (f && reg == 0x0B && r.width == 1) {
      f->baseClass = std::uint8_t(r.value);
      if (r.value == 0x03 && !display && fn != igdFn) display = current[fn];
    } else if (f && !bridge && reg >= 0x10 && reg <= 0x24 && r.width == 4) {
      Bar* b = f->BarAt(reg);
      if (b->reads.size() < 5) b->reads.push_back(std::uint32_t(r.value));
    }
  }

  out = Json::object();
  auto list = Json::array();
  std::map<std::string, std::uint64_t> bytes;
  for (const Function& f : found) {
    Json j = {{"root", f.root}, {"at", Slot(f.fn)}, {"vendor_id", hw::Hex(f.vendor, 2)}};
    if (f.classCode) j["class"] = hw::Hex(*f.classCode, 2);
    else if (f.baseClass) j["base_class"] = hw::Hex(*f.baseClass, 1);  // all the scan read of it
    std::uint64_t sum = 0;
    auto bars = Json::array();
    for (const Bar& b : f.bars)
      if (b.done || b.phase == 2 || (b.reads.size() >= 2 && b.reads[0] == 0xFFFFFFFF))
        if (Json bar = DescribeBar(b, sum); !bar.is_null()) bars.push_back(std::move(bar));
    if (!bars.empty()) j["bars"] = bars;
    j["bytes"] = hw::Hex(sum, sum > 0xFFFFFFFFull ? 8 : 4);
    const std::string key = f.root.rfind("hub root port", 0) == 0 ? "hub_ports"
                            : f.root == "graphics port"          ? "graphics_port"
                                                                 : f.root == "integrated" ? "integrated" : "other";
    bytes[key] += sum;
    list.push_back(j);
  }
  out["functions"] = list;
  Json counts = Json::object();
  std::uint64_t total = 0;
  for (const char* k : {"hub_ports", "graphics_port", "integrated"}) {
    counts[k] = hw::Hex(bytes[k], bytes[k] > 0xFFFFFFFFull ? 8 : 4);
    total += bytes[k];
  }
  counts["total"] = hw::Hex(total, total > 0xFFFFFFFFull ? 8 : 4);
  out["bytes"] = counts;
  out["display"] = display ? found[*display].root + " at " + Slot(found[*display].fn) : std::string("none found");

  const auto peek = [&](unsigned bus, unsigned dev, unsigned fn, unsigned reg, unsigned width) {
    return m.Peek(hw::Location::Cfg(bus, dev, fn, reg, width)).value_or(0);
  };
  const std::uint64_t enables = peek(0, 0, 0, hw::hostbridge::kDeviceEnable, 2);
  const std::uint64_t control = peek(0, 0, 0, ggc, 2);
  const bool present = m.Pci().Root(2, 0) != nullptr;
  Json igd = {{"present", present},
              {"decision", present && (enables & (1u << hw::hostbridge::kEnableGraphics)) ? "kept" : "disabled"},
              {"graphics_control", hw::Hex(control, 2)},
              {"gms_code", (control >> 3) & 0x1F},
              {"vga", (control & 2) ? "an external display decodes legacy VGA" : "the integrated device decodes legacy VGA"}};
  if (m.Pci().Root(1, 0)) igd["vga_routed_to_graphics_port"] = (peek(0, 1, 0, 0x3E, 2) & 0x18) == 0x18;
  out["integrated_graphics"] = igd;

  // Bridges still holding bus numbers (none after a scan that took them all back).
  auto left = Json::array();
  m.Pci().ForEach([&](unsigned bus, unsigned dev, unsigned fn, hw::PciFunction& f) {
    if (!f.IsBridge() || !f.Visible()) return;
    const std::uint32_t numbers = f.Config().Get(hw::pcicfg::kPrimaryBus, 4) & 0x00FFFFFF;
    if (numbers == 0) return;
    char s[16];
    std::snprintf(s, sizeof s, "%02x:%02x.%u", bus, dev, fn);
    left.push_back(std::string(s) + " " + f.Name() + ": " + hw::Hex(numbers, 3));
  });
  out["bus_numbers_left"] = left;
}

const HardwareReporterRegistry::Add kDeviceScan{{20, "device_scan", ReportScan}};

}  // namespace

void ExplainDeviceScan(nlohmann::ordered_json& hardware, const nlohmann::ordered_json& records) {
  if (!hardware.contains("device_scan") || !records.contains("AgentPolicyPpi")) return;
  auto& igd = hardware["device_scan"]["integrated_graphics"];
  const auto& policy = records["AgentPolicyPpi"];
  const auto num = [&](const char* key) -> long long {
    if (!policy.contains(key)) return -1;
    const auto& v = policy[key];
    return v.is_number() ? v.get<long long>() : std::stoll(v.get<std::string>(), nullptr, 0);
  };
  const long long mode = num("GraphicsConfig.IgdEnableMode"), primary = num("GraphicsConfig.PrimaryDisplay");
  const std::string display = hardware["device_scan"]["display"].get<std::string>();
  const bool external = display != "none found";
  std::string why;
  if (!igd["present"].get<bool>()) why = "no integrated device answers at 0:2.0";
  else if (mode == 0) why = "IgdEnableMode 0 disables it";
  else if (mode == 1) why = "IgdEnableMode 1 keeps it whatever was found";
  else if (!external) why = "no external display found";
  else if (primary == 0) why = "PrimaryDisplay 0: the integrated device is primary although a display was found (" + display + ")";
  else why = "PrimaryDisplay " + std::to_string(primary) + ": the external display found (" + display + ") is primary";
  igd["why"] = why;
}

}  // namespace sim::report
