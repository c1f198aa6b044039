/*
 * Runs one boot of a platform and gathers what it left into a BootOutcome. RunBoot first lets the
 * later phases act on the previous outcome and resets the machine, then runs the producers'
 * modules ahead of the board's, and harvests PPIs, HOBs, logs and trace while the Foundation still
 * exists. The session keeps a copy of the outcome it returns, because the actions before the next
 * boot read it. BootProblem judges a finished outcome without touching the machine.
 */
#include "sim/session/session.h"

#include <map>

#include "firmware/include/pi_hob.h"
#include "sim/foundation/guid_names.h"
#include "sim/report/device_scan_state.h"
#include "sim/report/hardware_state.h"
#include "sim/report/records.h"

namespace sim::session {
namespace {

std::vector<HobInfo> CollectHobs(const void* list) {
  std::vector<HobInfo> hobs;
  const auto* p = static_cast<const std::uint8_t*>(list);
  // A null list gives an empty result, and the guard ends the walk after 4096 HOBs if no end
  // marker turns up.
  for (int guard = 0; p && guard < 4096; ++guard) {
    const auto* h = reinterpret_cast<const EFI_HOB_GENERIC_HEADER*>(p);
    // A length below the header size also ends the walk: a length of 0 would leave p on the same
    // HOB. The end marker itself is not collected.
    if (h->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || h->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) break;
    HobInfo info{h->HobType};
    info.bytes.assign(p, p + h->HobLength);
    // A GUID HOB too short to hold its GUID takes the else branch: it is named "guid-extension"
    // from the table and keeps hasGuid false, so the between-boot actions pass over it.
    if (h->HobType == EFI_HOB_TYPE_GUID_EXTENSION && h->HobLength >= sizeof(EFI_HOB_GUID_TYPE)) {
      info.guid = reinterpret_cast<const EFI_HOB_GUID_TYPE*>(p)->Name;
      info.hasGuid = true;
      info.name = foundation::GuidLabel(info.guid);
      info.decoded = report::DecodeHob(info.guid, info.bytes);
    } else {
      static const char* kNames[] = {"", "handoff", "memory-allocation", "resource-descriptor", "guid-extension",
                                     "firmware-volume", "cpu", "memory-pool"};
      // The table covers types 0 to 7; a type 9 HOB, for example, becomes "type 9".
      info.name = h->HobType < 8 ? kNames[h->HobType] : "type " + std::to_string(h->HobType);
    }
    hobs.push_back(std::move(info));
    p += h->HobLength;
  }
  return hobs;
}

nlohmann::ordered_json ProducerLogs(const foundation::ProducerList& producers) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& p : producers) p->Log(out);
  return out;
}

}  // namespace

std::string BootProblem(const BootOutcome& boot) {
  if (boot.end != hw::EndReason::Completed && boot.end != hw::EndReason::Reset)
    return std::string("ended as ") + hw::EndReasonName(boot.end) + " (" + boot.endDetail + ")";
  // The first failing module is the one named. A status counts just for a module that ran and
  // returned, so one cut short by a reset is not judged by it.
  for (const auto& d : boot.dispatched)
    if (d.ran && d.returned && EFI_ERROR(d.status)) return "module " + d.name + " returned " + hw::Hex(d.status, 4);
  return "";
}

BootOutcome Session::RunBoot() {
  hw::Machine& m = *platform_.machine;
  if (boots_ > 0) {
    // The later phases run after the previous boot and before this one: what the hardware
    // showed at the end of that boot stays as it was for anyone who reads it then.
    if (previous_) platform_.laterPhase.AfterBoot(m, *previous_);
    // If this boot leaves by an exception other than BootEnded, previous_ stays empty, and the
    // next call resets the machine without replaying the actions for an older boot.
    previous_.reset();
    m.PlatformReset(lastReset_);
  }
  BootOutcome out;
  out.index = ++boots_;
  // Cleared after the later phases and the reset, so the trace and the counts taken from it belong
  // to this boot alone.
  m.Tracer().Clear();
  m.StartBoot();
  out.startNs = m.Clock().NowNs();

  platform_.systemMemory->SetEnabled(false);  // memory is trained again on every boot
  foundation::ProducerList producers = platform_.MakeProducers();
  foundation::FoundationConfig config = platform_.foundationConfig;
  hw::Ram* ram = platform_.systemMemory;
  // Undoes the SetEnabled(false) above once the Foundation reports memory installed; until then
  // the RAM stays disabled.
  config.onMemoryInstalled = [ram] { ram->SetEnabled(true); };

  hw::ActiveMachineScope active(m);
  foundation::Foundation f(m, config);
  std::vector<foundation::ModuleSpec> modules = foundation::ProducerModules(producers);
  modules.insert(modules.end(), platform_.modules.begin(), platform_.modules.end());
  try {
    f.Run(modules);
    out.end = hw::EndReason::Completed;
    out.endDetail = "end of PEI";
  } catch (const hw::BootEnded& e) {
    out.end = e.reason;
    out.endDetail = e.detail;
    out.coldReset = e.cold;
  }
  // A completed boot hands over to later phases; the next one starts from a warm reset.
  lastReset_ = out.end == hw::EndReason::Reset && out.coldReset ? hw::ResetKind::Cold : hw::ResetKind::Warm;
  // Read after the catch, so a boot that ended early gets its end time and the harvest below just
  // as a completed one does.
  out.endNs = m.Clock().NowNs();
  out.bootMode = f.BootMode();

  for (const auto& p : f.Ppis())
    out.ppis.push_back({p.guid, foundation::GuidLabel(p.guid), p.by, p.atNs});
  out.hobs = CollectHobs(f.HobList());
  out.statusCodes = f.StatusCodes();
  out.bootModeChanges = f.BootModeChanges();
  out.dispatched = f.Dispatched();
  out.spans = f.Spans();
  out.poolUsed = f.PoolUsed();
  out.records = report::DecodeRecords(f);
  out.producers = ProducerLogs(producers);
  out.hardware = report::ReportHardware(m);
  // Takes both the hardware state and the decoded records, so it has to follow the two calls that
  // fill them.
  report::ExplainDeviceScan(out.hardware, out.records);

  const hw::Trace& t = m.Tracer();
  out.reads = t.Reads();
  out.writes = t.Writes();
  out.unclaimed = t.Unclaimed();
  std::map<hw::Location, std::size_t> index;
  for (const auto& r : t.Records()) {
    // One trace record can stand for several accesses, so the counters add repeat: a failed read
    // recorded with repeat 100 adds 100.
    if (r.status == hw::AccessStatus::DeviceError) out.deviceErrors += r.repeat;
    else if (r.status == hw::AccessStatus::Ok && r.dir == hw::Dir::Read && m.ForcedAllOnes(r.space, r.address, r.width))
      out.forcedAllOnes += r.repeat;
    if (r.space == hw::Space::Io && r.address == 0x80 && r.dir == hw::Dir::Write && r.width == 1)
      out.postCodes.push_back({std::uint8_t(r.value), r.timeNs});
    if (r.dir != hw::Dir::Write) continue;
    // Maps a location to its position in out.written, which keeps first-write order. Writes to A,
    // B, A give A position 0 and B position 1, and the third finds 0 again and raises A's count to
    // 2.
    auto [it, fresh] = index.try_emplace(r.Loc(), out.written.size());
    if (fresh) out.written.push_back({r.Loc(), std::nullopt, 0});
    out.written[it->second].writes += r.repeat;
  }
  // Peeked once the boot is over, so this is what the device holds at the end, which can differ
  // from the last value written.
  for (auto& w : out.written) w.finalValue = m.Peek(w.loc);
  out.trace = t.Records();
  out.actors = t.Actors();
  previous_ = out;
  return out;
}

}  // namespace sim::session
