#include "sim/board/platform.h"

#include <fstream>
#include <sstream>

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
  for (const auto& key : leaves.Keys()) {
    auto leaf = BoardNode::ParseNumber(Json(key));
    if (!leaf || *leaf > 0xFFFFFFFF) leaves.Fail(key, "a CPUID leaf is a number such as \"0x1\"");
    auto regs = leaves.Items(key);
    if (regs.size() != 4) leaves.Fail(key, "expected [eax, ebx, ecx, edx]");
    m.SetCpuid(std::uint32_t(*leaf), {std::uint32_t(regs[0].AsNumber(0xFFFFFFFF)), std::uint32_t(regs[1].AsNumber(0xFFFFFFFF)),
                                      std::uint32_t(regs[2].AsNumber(0xFFFFFFFF)), std::uint32_t(regs[3].AsNumber(0xFFFFFFFF))});
  }
  const BoardNode msrs = cpu.Child("msrs");
  for (const auto& key : msrs.Keys()) {
    auto index = BoardNode::ParseNumber(Json(key));
    if (!index || *index > 0xFFFFFFFF) msrs.Fail(key, "an MSR index is a number such as \"0x150\"");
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
  for (const auto& key : init.Keys()) {
    const hw::Location loc = ParseLoc(init, key, key);
    const std::uint64_t value = init.Number(key, 0, hw::WidthMask(loc.width));
    if (!m.Poke(loc, value)) init.Fail(key, "nothing on this board holds " + hw::FormatLocation(loc));
  }
}

void ReadFaults(hw::Machine& m, const BoardNode& root) {
  for (const auto& f : root.Items("faults")) {
    const hw::Location loc = ParseLoc(f, "loc", f.RequireString("loc"));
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
    const std::uint32_t carSize = memory.Num<std::uint32_t>("car_size", 0x40000);
    if (carSize < 0x1000 || carBase % 0x1000 || carSize % 0x1000)
      memory.Fail("car_base", "cache-as-RAM needs a 4 KiB aligned base and a size of whole 4 KiB pages");
    if (std::uint64_t(carBase) + carSize > 0x100000000ull) memory.Fail("car_size", "cache-as-RAM must end below 4 GiB");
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
    // The management interface 0:22.0 with its handshake; absent when the board says so.
    hw::AddMgmtInterface(m, lpc, hub.Child("mgmt"));
    // The USB per-port disables take writes while ACPI I/O + 0x3C bit 1 is set.
    auto portDisableWritable = [&acpi] { return (acpi.Regs().Get(0x3C, 2) & 0x2) != 0; };
    hw::AddEhciControllers(m, lpc, portDisableWritable, hub);
    hw::AddXhciController(m, lpc, portDisableWritable, hub.Child("xhci"));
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
    p->cacheAsRam = &hw::AddRam(m, "cache-as-ram", carBase, carSize, true);
    // System memory decodes once the memory initialisation has run; it sits below the hub's and
    // the agent's fixed windows, which are mapped before it and win.
    p->systemMemory = &hw::AddRam(m, "system-memory", 0, std::min<std::uint64_t>(systemMb << 20, 0xC0000000ull), false);

    const BoardNode fnd = root.Child("foundation");
    p->foundationConfig.poolBytes = fnd.Num<std::uint32_t>("pool_bytes", 64 * 1024);
    p->foundationConfig.hobBytes = fnd.Num<std::uint32_t>("hob_bytes", 64 * 1024);
    if (p->foundationConfig.hobBytes < 128) fnd.Fail("hob_bytes", "the HOB list needs at least 128 bytes");
    p->foundationConfig.servicesInIdt = fnd.Bool("services_in_idt", true);
    p->foundationConfig.initialBootMode = fnd.Num<std::uint32_t>("boot_mode", BOOT_WITH_FULL_CONFIGURATION);
    p->foundationConfig.carBase = carBase;
    p->foundationConfig.carSize = carSize;
    p->foundationConfig.carRam = p->cacheAsRam;
    if (std::uint64_t(foundation::car::kHobList) + p->foundationConfig.hobBytes + p->foundationConfig.poolBytes > carSize)
      memory.Fail("car_size", "cache-as-RAM of " + std::to_string(carSize) + " bytes cannot hold the Foundation's 4 KiB, "
                  "the HOB list (foundation.hob_bytes) and the pool (foundation.pool_bytes)");
    p->foundationConfig.systemMemoryBytes = systemMb << 20;

    ReadInit(m, root.Child("init"));
    ReadFaults(m, root);
    p->modules = ReadModules(root);
    p->laterPhase = session::LaterPhase::Read(root.Child("later_phase"));
    p->MakeProducers();  // validates the producers' sections now, not at the first boot
    // The declared machine must be sound: no address claimed twice at one priority, no register
    // that no access can reach.
    for (hw::AddressMap* map : {&m.Io(), &m.Mem()}) {
      const auto errors = map->Validate();
      if (!errors.empty()) throw BoardError(errors.front());
    }
  } catch (const BoardError& e) {
    throw BoardError(origin + ": " + e.what());
  } catch (const std::logic_error& e) {
    // A machine that cannot be built as declared (two functions at one address, a window on a
    // block nobody declares).
    throw BoardError(origin + ": " + e.what());
  }
  p->document.CheckAllUsed();
  return p;
}

std::unique_ptr<Platform> LoadPlatformFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BoardError(path + ": cannot read the board file");
  std::ostringstream text;
  text << in.rdbuf();
  return LoadPlatform(text.str(), path);
}

std::unique_ptr<Platform> LoadDefaultPlatform() { return LoadPlatform(DefaultBoardText(), "default board"); }

}  // namespace sim::board
