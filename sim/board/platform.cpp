#include "sim/board/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "sim/foundation/module_table.h"
#include "sim/hw/devices/acpi_block.h"
#include "sim/hw/devices/cmos_rtc.h"
#include "sim/hw/devices/config_ports.h"
#include "sim/hw/devices/config_window.h"
#include "sim/hw/devices/ehci.h"
#include "sim/hw/devices/embedded_controller.h"
#include "sim/hw/devices/gpio_block.h"
#include "sim/hw/devices/host_bridge.h"
#include "sim/hw/devices/hpet.h"
#include "sim/hw/devices/hub_dmi.h"
#include "sim/hw/devices/hub_general_control.h"
#include "sim/hw/devices/hub_strap_data.h"
#include "sim/hw/devices/io_apic.h"
#include "sim/hw/devices/lan_controller.h"
#include "sim/hw/devices/legacy_ports.h"
#include "sim/hw/devices/lane_straps.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/devices/mei_interface.h"
#include "sim/hw/devices/rcba_control.h"
#include "sim/hw/devices/root_complex.h"
#include "sim/hw/devices/root_port.h"
#include "sim/hw/devices/thermal_sensor.h"
#include "sim/hw/devices/sata_controller.h"
#include "sim/hw/devices/xhci.h"
#include "sim/hw/devices/mgmt_interface.h"
#include "sim/hw/devices/sideband_mailbox.h"
#include "sim/hw/location.h"

namespace sim::board {
namespace {

void ReadTiming(hw::Machine& m, const BoardNode& t) {
  hw::Timing& c = m.Costs();
  // Zero would let a poll spin without time passing, so every cost is at least 1 ns.
  auto cost = [&](const char* key, std::uint32_t def) {
    const auto v = t.Num<std::uint32_t>(key, def);
    if (v == 0) t.Fail(key, "an access costs at least 1 ns");
    return v;
  };
  c.ioNs = cost("io_ns", c.ioNs);
  c.memNs = cost("mem_ns", c.memNs);
  c.msrNs = cost("msr_ns", c.msrNs);
  c.cpuidNs = cost("cpuid_ns", c.cpuidNs);
  const std::uint64_t watchdogMs = t.Number("watchdog_ms", c.watchdogNs / 1'000'000, 24ull * 3600 * 1000);
  if (watchdogMs == 0) t.Fail("watchdog_ms", "must be at least 1");
  c.watchdogNs = watchdogMs * 1'000'000;
}

void ReadCpu(hw::Machine& m, const BoardNode& cpu) {
  // Leaf 1 of the default processor class unless the board says otherwise.
  m.SetCpuid(1, {0x000306C3, 0x00100800, 0x7FFAFBFF, 0xBFEBFBFF});
  const BoardNode leaves = cpu.Child("cpuid");
  std::set<std::uint64_t> seenLeaves;
  for (const auto& key : leaves.Keys()) {
    auto leaf = BoardNode::ParseNumber(Json(key));
    if (!leaf || *leaf > 0xFFFFFFFF) leaves.Fail(key, "a CPUID leaf is a number such as \"0x1\"");
    if (!seenLeaves.insert(*leaf).second) leaves.Fail(key, "leaf " + hw::Hex(*leaf, 4) + " is given twice");
    auto regs = leaves.Items(key);
    if (regs.size() != 4) leaves.Fail(key, "expected [eax, ebx, ecx, edx]");
    m.SetCpuid(std::uint32_t(*leaf), {std::uint32_t(regs[0].AsNumber(0xFFFFFFFF)), std::uint32_t(regs[1].AsNumber(0xFFFFFFFF)),
                                      std::uint32_t(regs[2].AsNumber(0xFFFFFFFF)), std::uint32_t(regs[3].AsNumber(0xFFFFFFFF))});
  }
  const BoardNode msrs = cpu.Child("msrs");
  std::set<std::uint64_t> seenMsrs;
  for (const auto& key : msrs.Keys()) {
    auto index = BoardNode::ParseNumber(Json(key));
    if (!index || *index > 0xFFFFFFFF) msrs.Fail(key, "an MSR index is a number such as \"0x150\"");
    if (!seenMsrs.insert(*index).second) msrs.Fail(key, "MSR " + hw::Hex(*index, 4) + " is given twice");
    m.SetMsr(std::uint32_t(*index), msrs.Number(key, 0));
  }
}

hw::Location ParseLoc(const BoardNode& node, const std::string& key, const std::string& text) {
  std::string error;
  auto loc = hw::ParseLocation(text, &error);
  if (!loc) node.Fail(key, error);
  return *loc;
}

void ReadInit(hw::Machine& m, const BoardNode& init) {
  // Keys that differ only in spelling ("cmos:0x40", "cmos:64") name one location: the later one
  // would silently win, as a key written twice would.
  std::set<hw::Location> seen;
  for (const auto& key : init.Keys()) {
    const hw::Location loc = ParseLoc(init, key, key);
    if (!seen.insert(loc).second) init.Fail(key, hw::FormatLocation(loc) + " is set twice");
    const std::uint64_t value = init.Number(key, 0, hw::WidthMask(loc.width));
    if (!m.Poke(loc, value)) init.Fail(key, "nothing on this board holds " + hw::FormatLocation(loc));
  }
}

// Every access looks through the faults, so their number is bounded; a board needs a handful.
constexpr std::size_t kMaxFaults = 256;

void ReadFaults(hw::Machine& m, const BoardNode& root) {
  const std::vector<BoardNode> faults = root.Items("faults");
  if (faults.size() > kMaxFaults) root.Fail("faults", "more than " + std::to_string(kMaxFaults) + " faults");
  std::vector<hw::Location> placed;
  for (const auto& f : faults) {
    const hw::Location loc = ParseLoc(f, "loc", f.RequireString("loc"));
    // Only the first fault on a byte would ever act.
    for (const auto& other : placed)
      if (other.space == loc.space && loc.address < other.address + other.width && other.address < loc.address + loc.width)
        f.Fail("loc", hw::FormatLocation(loc) + " overlaps the fault on " + hw::FormatLocation(other));
    placed.push_back(loc);
    const std::string kind = f.Choice("kind", "all_ones", {"all_ones", "error"});
    m.AddFault({kind == "error" ? hw::LocationFault::Error : hw::LocationFault::AllOnes, loc});
  }
}

std::vector<foundation::ModuleSpec> ReadModules(const BoardNode& root) {
  std::vector<foundation::ModuleSpec> all = foundation::FirmwareModules();
  if (!root.Has("modules")) return all;
  std::vector<foundation::ModuleSpec> chosen;
  for (const auto& item : root.Items("modules")) {
    const std::string name = item.AsString();
    // The dispatcher runs each module once: a second entry would run its entry point again.
    for (const auto& m : chosen)
      if (m.name == name) item.Fail("", "module \"" + name + "\" is listed twice");
    bool found = false;
    for (const auto& m : all)
      if (m.name == name) {
        chosen.push_back(m);
        found = true;
      }
    if (!found) {
      std::string known;
      for (const auto& m : all) known += (known.empty() ? "" : ", ") + m.name;
      item.Fail("", "no module \"" + name + "\" in this build (have: " + (known.empty() ? "none" : known) + ")");
    }
  }
  return chosen;
}

}  // namespace

foundation::ProducerList Platform::MakeProducers() const {
  return foundation::BuildProducers(document.Root().Child("producers"));
}

std::unique_ptr<Platform> LoadPlatform(const std::string& text, const std::string& origin) {
  auto p = std::make_unique<Platform>();
  p->document = BoardDocument::Parse(text, origin);
  try {
    const BoardNode root = p->document.Root();
    p->name = root.String("name", origin);
    p->description = root.String("description", "");
    p->machine = std::make_unique<hw::Machine>();
    hw::Machine& m = *p->machine;

    ReadTiming(m, root.Child("timing"));
    ReadCpu(m, root.Child("cpu"));

    const BoardNode memory = root.Child("memory");
    const std::uint32_t carBase = memory.Num<std::uint32_t>("car_base", 0xFEF00000);
    const std::uint32_t carSize = memory.Num<std::uint32_t>("car_size", 0x20000);
    if (carSize < 0x1000 || carBase % 0x1000) memory.Fail("car_base", "cache-as-RAM needs a 4 KiB aligned base and at least 4 KiB");
    // The range must end at or below 4 GiB: one that wrapped would put the IDT and the pool at
    // the bottom of memory while the board claims them at the top.
    if (std::uint64_t(carBase) + carSize > 0x100000000ull)
      memory.Fail("car_size", "cache-as-RAM from " + hw::Hex(carBase, 4) + " of " + hw::Hex(carSize, 4) +
                                  " bytes runs past 4 GiB");
    const std::uint64_t systemMb = memory.Number("system_mb", 4096, 1u << 20);

    hw::AddConfigPorts(m);
    hw::AddLegacyPorts(m);
    hw::AddHostBridge(m, root.Child("host_bridge"));
    hw::AddConfigWindow(m);
    const BoardNode hub = root.Child("hub");
    hw::LpcBridge& lpc = hw::AddLpcBridge(m, hub);
    // Registers of the root-complex block with a model of their own are mapped before the block
    // itself, so they claim their offsets.
    hw::AddSidebandMailbox(m, lpc, hub.Child("sideband"));
    hw::AddHubDmi(m, lpc, hub.Child("dmi"));
    hw::AddHubStrapData(m, lpc, hub.Child("strap_data"));
    hw::HubGeneralControl& gcs = hw::AddHubGeneralControl(m, lpc);
    hw::AcpiBlock& acpi = hw::AddAcpiBlock(m, lpc, hub.Child("acpi"));
    hw::AddRootComplexBlock(m, lpc, hub.Child("flash_descriptor"));
    // The device-control registers in front of the block; the functions they steer follow.
    hw::RcbaControl& rcba = hw::AddRcbaControl(m, lpc, hub.Child("flash_descriptor"), hub.Child("rcba"));
    hw::AddHpet(m, rcba);
    hw::AddIoApic(m, rcba, hub.Child("io_apic"));
    hw::AddLanController(m, lpc, rcba, hub.Child("lan"));
    hw::AddThermalSensor(m, lpc);
    hw::AddGpioBlock(m, lpc, hub.Child("gpio"));
    hw::AddSataControllers(m, lpc);
    hw::AddMeInterfaces(m, lpc);
    // The management interface 0:22.0 with its handshake takes the place of the plain function.
    hw::AddMgmtInterface(m, lpc, hub.Child("mgmt"));
    // The USB per-port disables take writes while ACPI I/O + 0x3C bit 1 is set.
    auto portDisableWritable = [&acpi] { return (acpi.Regs().Get(0x3C, 2) & 0x2) != 0; };
    hw::AddEhciControllers(m, lpc, rcba, portDisableWritable, hub);
    hw::AddXhciController(m, lpc, rcba, portDisableWritable, hub.Child("xhci"));
    hw::AddRootPorts(m, lpc, hub);
    // The lane straps sit in root port 0's configuration space.
    hw::AddLaneStraps(m, hub.Child("lane_straps"));
    hw::AddEmbeddedController(m, lpc, root.Child("embedded_controller"));
    hw::CmosRtc& rtc = hw::AddCmosRtc(m, root.Child("cmos"));
    // RTC power lost is what the hub's RTC well remembers: GEN_PMCON_3 bit 2.
    if (rtc.PowerLostAtStart())
      lpc.Config().SetResetValue(hw::lpc::kGenPmCon3, 2,
                                 lpc.Config().Get(hw::lpc::kGenPmCon3, 2) | hw::lpc::kGenPmCon3RtcPowerLost);
    // The RTC index port reads back only in the hub's alternate access mode.
    rtc.SetIndexReadable([&gcs] { return gcs.AlternateAccess(); });
    hw::AddRam(m, "cache-as-ram", carBase, carSize, true);
    // System memory decodes once the memory initialisation has run; it sits below the hub's and
    // the agent's fixed windows, which are mapped before it and win.
    p->systemMemory = &hw::AddRam(m, "system-memory", 0, std::min<std::uint64_t>(systemMb << 20, 0xC0000000ull), false);

    const BoardNode fnd = root.Child("foundation");
    p->foundationConfig.poolBytes = std::uint32_t(fnd.Number("pool_bytes", 64 * 1024, foundation::kMaxPoolBytes));
    p->foundationConfig.hobBytes = std::uint32_t(fnd.Number("hob_bytes", 64 * 1024, foundation::kMaxHobBytes));
    if (p->foundationConfig.hobBytes < 128) fnd.Fail("hob_bytes", "the HOB list needs at least 128 bytes");
    p->foundationConfig.servicesInIdt = fnd.Bool("services_in_idt", true);
    p->foundationConfig.initialBootMode = fnd.Num<std::uint32_t>("boot_mode", BOOT_WITH_FULL_CONFIGURATION);
    p->foundationConfig.idtBase = carBase + 0x100;
    p->foundationConfig.systemMemoryBytes = systemMb << 20;

    ReadInit(m, root.Child("init"));
    ReadFaults(m, root);
    p->modules = ReadModules(root);
    p->laterPhase = session::LaterPhase::Read(root.Child("later_phase"));
    p->MakeProducers();  // validates the producers' sections now, not at the first boot
  } catch (const BoardError& e) {
    throw BoardError(origin + ": " + e.what());
  }
  p->document.CheckAllUsed();
  return p;
}

std::unique_ptr<Platform> LoadPlatformFile(const std::string& path) {
  if (path.empty()) throw BoardError("the board file name is empty");
  // Non-blocking, so that naming a FIFO with no writer fails instead of waiting forever.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw BoardError(path + ": cannot read the board file (" + std::strerror(errno) + ")");
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0) throw BoardError(path + ": cannot read the board file (" + std::strerror(errno) + ")");
  if (S_ISDIR(st.st_mode)) throw BoardError(path + ": is a directory, not a board file");
  // A device or a pipe could deliver without end (/dev/zero): only a regular file has a size.
  if (!S_ISREG(st.st_mode)) throw BoardError(path + ": not a regular file");
  const std::string tooLarge = path + ": larger than " + std::to_string(kMaxBoardBytes >> 20) + " MiB, the most a board may be";
  if (std::uint64_t(st.st_size) > kMaxBoardBytes) throw BoardError(tooLarge);
  // Read at most one byte past the bound, in case the file grows while we read it.
  std::string text;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw BoardError(path + ": cannot read the board file (" + std::strerror(errno) + ")");
    if (n == 0) break;
    text.append(buf, std::size_t(n));
    if (text.size() > kMaxBoardBytes) throw BoardError(tooLarge);
  }
  return LoadPlatform(text, path);
}

std::unique_ptr<Platform> LoadDefaultPlatform() { return LoadPlatform(DefaultBoardText(), "default board"); }

}  // namespace sim::board
