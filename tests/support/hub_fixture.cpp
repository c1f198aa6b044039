#include "tests/support/hub_fixture.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "firmware/hub_init/mgmt_init_tables.h"
#include "firmware/include/guids.h"
#include "firmware/platform/hub_identity.h"
#include "sim/foundation/foundation.h"
#include "sim/hw/location.h"

namespace testsupport {

using sim::hw::Dir;
using sim::hw::Space;

// Fills a complete policy whose top record points at the sibling records in the same object. A
// copied or moved object would still point into the old one, which is why users hold it through a
// unique_ptr.
HubPolicyRecords::HubPolicyRecords(std::uint8_t series, bool usbOn) {
  top.Revision = kHubPolicyRevision;
  top.BusNumber = 0;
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
  // Without USB the record stays linked from `top` but none of its fields are filled in here.
  if (!usbOn) return;

  // Series 1 gets 14 USB 2 and 6 USB 3 ports, series 2 gets 8 and 4. Any other series gets none,
  // though the controller enables below are still set. The counts must not exceed the pin tables
  // that follow.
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

// Both extra arguments are bare `"key": value` lists without outer braces or a leading comma: the
// first lands inside "hub", the second beside it. Empty ones add nothing, so no stray comma
// arises.
std::string HubOverlay(std::uint16_t deviceId, std::uint8_t revisionId, const std::string& moreHubKeys,
                       const std::string& moreTopKeys) {
  char head[96];
  std::snprintf(head, sizeof head, R"({"hub": {"device_id": "0x%04X", "revision_id": "0x%02X")", deviceId, revisionId);
  std::string s = head;
  if (!moreHubKeys.empty()) s += ", " + moreHubKeys;
  s += "}";
  if (!moreTopKeys.empty()) s += ", " + moreTopKeys;
  return s + "}";
}

// Looks up the table by the same chain of series, stepping class and group that the hub code's own
// helpers define, so the identifier follows the device and revision. The result is a bare key and
// value, to be placed inside an object.
std::string MatchingMgmt(std::uint16_t deviceId, std::uint8_t revisionId) {
  const auto group = hub_init::GroupOf(hub_init::SteppingClassOf(fwlib::HubSeriesOf(deviceId), revisionId));
  char s[64];
  std::snprintf(s, sizeof s, R"("mgmt": {"table_id": "0x%08X"})", hub_init::MgmtInitTableFor(group).Identifier);
  return s;
}

namespace {

// What the board module has done by the time HubBringup runs: the hub windows open, the boot
// mode decided, and (later) the policy installed.
sim::foundation::ModuleSpec BoardStandIn(HubPolicyRecords* policy, EFI_BOOT_MODE mode, bool install,
                                         std::function<void(sim::hw::Machine&)> before) {
  // The lambda copies the policy pointer, not the records, so the HubPolicyRecords object must
  // live as long as the platform's module list can run.
  return {"BoardStandIn", [=](EFI_PEI_FILE_HANDLE, PeiServicesPtr services) -> EFI_STATUS {
            auto* f = sim::foundation::Foundation::From(services);
            sim::hw::Machine& m = f->Machine();
            using sim::hw::Via;
            // Bus 0, device 31, function 0: 31 << 15 is 0xF8000, so register 0xF0 becomes 0xF80F0.
            // OpenHubWindows writes the same registers and values by location name; change the two
            // together.
            const auto lpc = [](std::uint32_t reg) { return 31u << 15 | reg; };
            m.ConfigWrite(lpc(0xF0), 4, kHubRcba | 1, Via::Direct);
            m.ConfigWrite(lpc(0x40), 4, kHubPmBase, Via::Direct);
            m.ConfigWrite(lpc(0x44), 1, 0x80, Via::Direct);
            m.ConfigWrite(lpc(0x48), 4, kHubGpioBase, Via::Direct);
            m.ConfigWrite(lpc(0x4C), 1, 0x10, Via::Direct);
            f->SetBootMode(mode);
            // The test's hook sees the windows open and the boot mode set, but no policy installed
            // yet.
            if (before) before(m);
            if (install) {
              // As the board module does it: one descriptor, installed under the alternate GUID,
              // then renamed and installed again.
              policy->descriptor.Guid = &guids::kHubPolicyPpiAltGuid;
              // The records survive from one boot to the next, so the GUID is set before both
              // installs: a second boot finds the final GUID still in the descriptor.
              f->InstallPpi(&policy->descriptor);
              policy->descriptor.Guid = &guids::kHubPolicyPpiGuid;
              f->InstallPpi(&policy->descriptor);
            }
            return EFI_SUCCESS;
          },
          {}};
}

}  // namespace

HubBoot BootHub(const HubBootOptions& options) {
  HubBoot boot;
  boot.policy = std::make_unique<HubPolicyRecords>(options.series, options.usbOn);
  if (options.editPolicy) options.editPolicy(*boot.policy);
  // Only HubBringup of the firmware modules: the stand-in does the board module's part.
  auto overlay = nlohmann::ordered_json::parse(options.overlay, nullptr, true, true);
  // A "modules" key in the caller's overlay wins, which lets a test run more than HubBringup.
  if (!overlay.contains("modules")) overlay["modules"] = {"HubBringup"};
  // A hub without root ports can have nothing behind them, whatever the default board puts there.
  auto board = nlohmann::ordered_json::parse(BoardWith(overlay.dump()));
  // Read from the merged board, so the check works whether the device ID comes from the overlay or
  // from the default board.
  const auto lpcId = sim::board::BoardNode::ParseNumber(board["hub"]["device_id"]);
  if (lpcId && fwlib::RootPortCountOf(fwlib::HubSeriesOf(std::uint16_t(*lpcId))) == 0 && board["hub"].is_object() &&
      board["hub"].contains("root_ports") && board["hub"]["root_ports"].is_array())
    board["hub"].erase("root_ports");
  boot.run.platform = sim::board::LoadPlatform(board.dump(2), "test board");
  auto& modules = boot.run.platform->modules;
  // The stand-in runs first so that the windows are open when the hub module's entry runs; the
  // policy then arrives before HubBringup registers for it (notified at registration).
  modules.insert(modules.begin(),
                 BoardStandIn(boot.policy.get(), options.bootMode, options.installPolicy, options.beforeHub));
  sim::session::Session session(*boot.run.platform);
  for (int i = 0; i < options.boots; ++i) boot.run.boots.push_back(session.RunBoot());
  return boot;
}

void OpenHubWindows(MachineFixture& fx) {
  fx.Set("cfg:00:1f.0+0xf0/32", kHubRcba | 1);
  fx.Set("cfg:00:1f.0+0x40/32", kHubPmBase);
  fx.Set("cfg:00:1f.0+0x44/8", 0x80);
  fx.Set("cfg:00:1f.0+0x48/32", kHubGpioBase);
  fx.Set("cfg:00:1f.0+0x4c/8", 0x10);
}

// The windows are opened before the producers start, so keep this order. The policy is built but
// not installed.
HubStepFixture::HubStepFixture(const std::string& overlay, std::uint8_t series, bool usbOn)
    : MachineFixture(overlay), policy_(std::make_unique<HubPolicyRecords>(series, usbOn)) {
  OpenHubWindows(*this);
  StartProducers();
}

// Moves the port from bit 16 up to bit 24, so trace address 0x100004 becomes 0x10000004, and
// unrolls repeats: a record with repeat 3 gives three entries. `by` stays empty, as a bare trace
// has no actor names.
std::vector<SidebandOp> SidebandOps(const std::vector<sim::hw::TraceRecord>& trace) {
  std::vector<SidebandOp> ops;
  for (const auto& r : trace) {
    if (r.space != Space::Sideband) continue;
    const auto address = std::uint32_t((r.address >> 16) << 24 | (r.address & 0xFFFF));
    for (std::uint32_t i = 0; i < r.repeat; ++i)
      ops.push_back({address, std::uint32_t(r.value), r.dir == Dir::Write, r.status != sim::hw::AccessStatus::Ok, ""});
  }
  return ops;
}

// Walks the trace a second time to fill in the names. The space filter and the repeat loop must
// match those of the overload above, or `i` drifts and names land on the wrong operations.
std::vector<SidebandOp> SidebandOps(const sim::session::BootOutcome& boot) {
  auto ops = SidebandOps(boot.trace);
  std::size_t i = 0;
  for (const auto& r : boot.trace) {
    if (r.space != Space::Sideband) continue;
    for (std::uint32_t k = 0; k < r.repeat; ++k) ops[i++].by = r.actor < boot.actors.size() ? boot.actors[r.actor] : "";
  }
  return ops;
}

// Writes that ended with an error are left out, here and in the two functions below.
std::vector<SidebandOp> Writes(const std::vector<SidebandOp>& ops, std::uint8_t port) {
  std::vector<SidebandOp> out;
  for (const auto& op : ops)
    if (op.write && !op.error && (op.address >> 24) == port) out.push_back(op);
  return out;
}

// A block is 512 bytes: offsets 0x2A00 to 0x2BFF all mask to 0x2A00. `block` must be a multiple of
// 0x200 and carry no port, or nothing matches.
std::vector<SidebandOp> WritesInBlock(const std::vector<SidebandOp>& ops, std::uint8_t port, std::uint32_t block) {
  std::vector<SidebandOp> out;
  for (const auto& op : Writes(ops, port))
    if ((op.address & 0xFE00) == block) out.push_back(op);
  return out;
}

// Takes the full address with the port in the top byte, as SidebandOps builds it.
std::size_t WritesTo(const std::vector<SidebandOp>& ops, std::uint32_t address) {
  std::size_t n = 0;
  for (const auto& op : ops)
    if (op.write && !op.error && op.address == address) ++n;
  return n;
}

std::vector<sim::hw::TraceRecord> WritesAt(const sim::session::BootOutcome& boot, const std::string& location) {
  return Accesses(boot.trace, Dir::Write, location);
}

std::vector<sim::hw::TraceRecord> ReadsAt(const sim::session::BootOutcome& boot, const std::string& location) {
  return Accesses(boot.trace, Dir::Read, location);
}

// Sums the repeats: two records with repeats 1 and 3 are four accesses.
std::uint64_t AccessCount(const std::vector<sim::hw::TraceRecord>& records) {
  std::uint64_t n = 0;
  for (const auto& r : records) n += r.repeat;
  return n;
}

std::vector<sim::hw::TraceRecord> Where(const std::vector<sim::hw::TraceRecord>& trace, Dir dir,
                                        const std::function<bool(const sim::hw::Location&)>& match) {
  std::vector<sim::hw::TraceRecord> out;
  for (const auto& r : trace)
    if (r.dir == dir && match(r.Loc())) out.push_back(r);
  return out;
}

// Gives one value per record, so a repeated access shows up once.
std::vector<std::uint64_t> ValuesOf(const std::vector<sim::hw::TraceRecord>& records) {
  std::vector<std::uint64_t> v;
  for (const auto& r : records) v.push_back(r.value);
  return v;
}

// Matches by prefix, so "Hub" also takes in the accesses of "HubBringup".
std::vector<sim::hw::TraceRecord> MadeBy(const sim::session::BootOutcome& boot, const std::string& actor) {
  std::vector<sim::hw::TraceRecord> out;
  for (const auto& r : boot.trace)
    if (r.actor < boot.actors.size() && boot.actors[r.actor].rfind(actor, 0) == 0) out.push_back(r);
  return out;
}

// `from` itself is included: to find the next match, pass the last index plus one. No match gives
// npos, which compares greater than any index, so check for it before comparing order.
std::size_t FirstIndex(const std::vector<sim::hw::TraceRecord>& trace, Dir dir, const std::string& location,
                       std::size_t from) {
  const sim::hw::Location want = Loc(location);
  for (std::size_t i = from; i < trace.size(); ++i)
    if (trace[i].dir == dir && trace[i].Loc() == want) return i;
  return std::string::npos;
}

// Returns the first entry of that name, or null. The pointer leads into `boot.ppis` and is valid
// only while that outcome lives unchanged.
const sim::session::PpiInfo* FindPpi(const sim::session::BootOutcome& boot, const std::string& name) {
  for (const auto& p : boot.ppis)
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace testsupport
