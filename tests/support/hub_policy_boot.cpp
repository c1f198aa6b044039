#include "tests/support/hub_policy_boot.h"

#include <nlohmann/json.hpp>

#include "firmware/include/guids.h"
#include "sim/foundation/foundation.h"
#include "sim/hw/location.h"

namespace testsupport {

using sim::hw::Dir;

// The pointers set here lead to sibling members, so later edits to a record show through top
// without relinking, and the object must stay at one address while anything uses it.
HubPolicyRecords::HubPolicyRecords(std::uint8_t series, bool usbOn) {
  top.Revision = kHubPolicyRevision;
  top.Rcba = kHubRcba;
  top.PmBase = kHubPmBase;
  top.GpioBase = kHubGpioBase;
  top.LanConfig = &lan;
  top.ThrottleConfig = &throttle;
  top.HpetConfig = &hpet;
  top.SataConfig = &sata;
  top.RootPortConfig = &rootPorts;
  top.IoApicConfig = &ioApic;
  top.BoardData = &board;
  top.UsbConfig = &usb;
  throttle.MemoryThrottling = &throttling;
  throttling.PinCtlC = 7;
  throttling.PinCtlD = 3;
  sata.Tuning = &tuning;
  lan.Enable = 1;
  hpet = {1, 0xFED00000};
  ioApic.IoApicId = 2;
  ioApic.EntryMode = 1;
  board.TempMmioBase = kHubTempBase;
  descriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &guids::kHubPolicyPpiGuid, &top};
  // top.UsbConfig is already linked, so with USB off a reader still gets a valid pointer, to an
  // all-zero record.
  if (!usbOn) return;

  // Series 1 gives 14 and 6 ports, series 2 gives 8 and 4, and any other value gives none although
  // UsbEnable is still set. The pin tables are sized for series 1; series 2 uses their first
  // entries.
  const unsigned usb2 = series == 1 ? 14 : series == 2 ? 8 : 0;
  const unsigned usb3 = series == 1 ? 6 : series == 2 ? 4 : 0;
  constexpr std::uint32_t kOcPins2[14] = {0, 0, 1, 8, 8, 2, 3, 3, 4, 4, 5, 5, 6, 6};
  constexpr std::uint32_t kOcPins3[6] = {0, 0, 1, 1, 2, 2};
  usb.UsbEnable = 1;
  usb.EhciEnable[0] = 1;
  usb.EhciEnable[1] = series == 2 ? 0 : 1;
  for (unsigned j = 0; j < usb2; ++j) {
    HubUsb2Port& p = usb.Usb2Port[j];
    p.Enable = 1;
    p.Location = j == 6 ? 0 : 1;
    p.Length = 0x100;
    p.TuneA = j == 6 ? 4 : 3;
    p.TuneB = j == 6 ? 3 : 2;
    usb.Usb2OcPin[j] = kOcPins2[j];
  }
  for (unsigned k = 0; k < usb3; ++k) usb.Usb3OcPin[k] = kOcPins3[k];
  usb.XhciControl = 0x03 | kXhciControlBit2 | kXhciControlBit5;  // the built-in setting 3
}

namespace {

// The closure keeps the raw policy pointer and runs in each boot, so the records must outlive the
// last one.
sim::foundation::ModuleSpec BoardStandIn(HubPolicyRecords* policy, EFI_BOOT_MODE mode) {
  return {"BoardStandIn", [=](EFI_PEI_FILE_HANDLE, PeiServicesPtr services) -> EFI_STATUS {
            auto* f = sim::foundation::Foundation::From(services);
            sim::hw::Machine& m = f->Machine();
            // Device 31, function 0 on bus 0: register 0xF0 becomes 0xF80F0, the cfg:00:1f.0+0xf0
            // that HubStepFixture sets.
            const auto lpc = [](std::uint32_t reg) { return 31u << 15 | reg; };
            m.ConfigWrite(lpc(0xF0), 4, kHubRcba | 1, sim::hw::Via::Direct);
            m.ConfigWrite(lpc(0x40), 4, kHubPmBase, sim::hw::Via::Direct);
            m.ConfigWrite(lpc(0x44), 1, 0x80, sim::hw::Via::Direct);
            m.ConfigWrite(lpc(0x48), 4, kHubGpioBase, sim::hw::Via::Direct);
            m.ConfigWrite(lpc(0x4C), 1, 0x10, sim::hw::Via::Direct);
            f->SetBootMode(mode);
            // Comes last so that code reacting to the PPI finds the registers and boot mode
            // already set.
            f->InstallPpi(&policy->descriptor);
            return EFI_SUCCESS;
          },
          {}};
}

}  // namespace

// The policy is edited once, before the first boot, and all boots share it along with one platform
// and session.
HubPolicyBoot BootWithHubPolicy(const HubPolicyBootOptions& options) {
  HubPolicyBoot boot;
  boot.policy = std::make_unique<HubPolicyRecords>(options.series, options.usbOn);
  if (options.editPolicy) options.editPolicy(*boot.policy);
  auto overlay = nlohmann::ordered_json::parse(options.overlay, nullptr, true, true);
  if (!overlay.contains("modules")) overlay["modules"] = {"HubBringup"};
  boot.run.platform = MakePlatform(overlay.dump());
  auto& modules = boot.run.platform->modules;
  // Goes to the front even when the overlay names its own modules, so the policy is there before
  // they run.
  modules.insert(modules.begin(), BoardStandIn(boot.policy.get(), options.bootMode));
  sim::session::Session session(*boot.run.platform);
  for (int i = 0; i < options.boots; ++i) boot.run.boots.push_back(session.RunBoot());
  return boot;
}

HubStepFixture::HubStepFixture(const std::string& overlay, std::uint8_t series, bool usbOn)
    : MachineFixture(overlay), policy_(std::make_unique<HubPolicyRecords>(series, usbOn)) {
  Set("cfg:00:1f.0+0xf0/32", kHubRcba | 1);
  Set("cfg:00:1f.0+0x40/32", kHubPmBase);
  Set("cfg:00:1f.0+0x44/8", 0x80);
  Set("cfg:00:1f.0+0x48/32", kHubGpioBase);
  Set("cfg:00:1f.0+0x4c/8", 0x10);
  StartProducers();
}

std::vector<sim::hw::TraceRecord> Where(const std::vector<sim::hw::TraceRecord>& trace, Dir dir,
                                        const std::function<bool(const sim::hw::Location&)>& match) {
  std::vector<sim::hw::TraceRecord> out;
  for (const auto& r : trace)
    if (r.dir == dir && match(r.Loc())) out.push_back(r);
  return out;
}

std::vector<std::uint64_t> ValuesOf(const std::vector<sim::hw::TraceRecord>& records) {
  std::vector<std::uint64_t> v;
  for (const auto& r : records) v.push_back(r.value);
  return v;
}

// A record holds its actor as an index into boot.actors; one outside that list is skipped. The
// rfind from position 0 is a prefix test.
std::vector<sim::hw::TraceRecord> MadeBy(const sim::session::BootOutcome& boot, const std::string& actor) {
  std::vector<sim::hw::TraceRecord> out;
  for (const auto& r : boot.trace)
    if (r.actor < boot.actors.size() && boot.actors[r.actor].rfind(actor, 0) == 0) out.push_back(r);
  return out;
}

// To find the next match, pass the previous index plus one; a start past the end gives npos.
std::size_t FirstIndex(const std::vector<sim::hw::TraceRecord>& trace, Dir dir, const std::string& location,
                       std::size_t from) {
  const sim::hw::Location want = Loc(location);
  for (std::size_t i = from; i < trace.size(); ++i)
    if (trace[i].dir == dir && trace[i].Loc() == want) return i;
  return std::string::npos;
}

}  // namespace testsupport
