/*
 * Models the PEI core: it serves PPIs, notifications, HOBs, pool memory and the boot mode to
 * modules, and dispatches them. The services table, HOB list and pool lie in one cache-as-RAM
 * mapping, and firmware calls enter through the Svc functions, most of which recover the object
 * from the services pointer. Installing a PPI or registering a notify can run callbacks at once,
 * and these may call back into the same object, so the loops around them use copies and fixed
 * bounds. Run drives the boot: modules, permanent memory, modules again, end of PEI.
 */
#include "sim/foundation/foundation.h"

#include <cstring>
#include <new>

#include "firmware/include/guids.h"
#include "sim/hw/boot_end.h"

namespace sim::foundation {
namespace {

// One per thread. A nested Foundation puts the previous one back on destruction, so they must be
// destroyed in reverse order of construction.
thread_local Foundation* g_active = nullptr;

// The services every module may call. Each finds its Foundation from the services pointer.
EFI_STATUS SvcInstallPpi(PeiServicesPtr s, const EFI_PEI_PPI_DESCRIPTOR* list) { return Foundation::From(s)->InstallPpi(list); }
EFI_STATUS SvcReInstallPpi(PeiServicesPtr s, const EFI_PEI_PPI_DESCRIPTOR* o, const EFI_PEI_PPI_DESCRIPTOR* n) {
  return Foundation::From(s)->ReInstallPpi(o, n);
}
EFI_STATUS SvcLocatePpi(PeiServicesPtr s, const EFI_GUID* g, UINTN i, EFI_PEI_PPI_DESCRIPTOR** d, void** p) {
  return Foundation::From(s)->LocatePpi(g, i, d, p);
}
EFI_STATUS SvcNotifyPpi(PeiServicesPtr s, const EFI_PEI_NOTIFY_DESCRIPTOR* list) { return Foundation::From(s)->NotifyPpi(list); }
EFI_STATUS SvcGetBootMode(PeiServicesPtr s, EFI_BOOT_MODE* m) { return Foundation::From(s)->GetBootMode(m); }
EFI_STATUS SvcSetBootMode(PeiServicesPtr s, EFI_BOOT_MODE m) { return Foundation::From(s)->SetBootMode(m); }
EFI_STATUS SvcGetHobList(PeiServicesPtr s, void** l) { return Foundation::From(s)->GetHobList(l); }
EFI_STATUS SvcCreateHob(PeiServicesPtr s, UINT16 t, UINT16 len, void** h) { return Foundation::From(s)->CreateHob(t, len, h); }
EFI_STATUS SvcAllocatePool(PeiServicesPtr s, UINTN size, void** b) { return Foundation::From(s)->AllocatePool(size, b); }
// memmove, so overlapping ranges copy correctly.
void SvcCopyMem(void* d, const void* src, UINTN len) { std::memmove(d, src, len); }
void SvcSetMem(void* b, UINTN size, UINT8 v) { std::memset(b, v, size); }
EFI_STATUS SvcReportStatusCode(PeiServicesPtr s, EFI_STATUS_CODE_TYPE t, EFI_STATUS_CODE_VALUE v, UINT32 inst,
                               const EFI_GUID*, const EFI_STATUS_CODE_DATA*) {
  return Foundation::From(s)->ReportStatusCode(t, v, inst);
}
// No status comes back: Foundation::ResetSystem leaves by throwing.
EFI_STATUS SvcResetSystem(PeiServicesPtr s) { Foundation::From(s)->ResetSystem(); }
// Slots no module of the system calls. Under the C calling convention the caller removes its
// arguments, so one function can stand in for all of them; a call is a fault worth seeing.
EFI_STATUS SvcUnsupported() {
  throw hw::BootEnded{hw::EndReason::Fault, "a module called a PEI service the model does not provide"};
}

// Static storage, because InstallPpi keeps the address of each descriptor. The interface pointer
// is null: the PPI's presence is the whole message.
const EFI_PEI_PPI_DESCRIPTOR kMemoryInstalledDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &guids::kPermanentMemoryInstalledPpiGuid, nullptr};
const EFI_PEI_PPI_DESCRIPTOR kEndOfPeiDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &guids::kEndOfPeiPhasePpiGuid, nullptr};

// The narrowing loses nothing here, as the CacheAsRam constructor throws unless host pointers are
// 4 bytes.
std::uint32_t Addr(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

}  // namespace

// span_ is taken before the push, so it is the index of the entry added below. An index still
// works after nested scopes grow spans_, where a pointer might not. The end time starts equal to
// the start time until the destructor sets the real one.
Foundation::ActorScope::ActorScope(Foundation& f, std::string name) : f_(f), previous_(f.actor_), span_(f.spans_.size()) {
  f_.actor_ = std::move(name);
  f_.machine_.Tracer().SetActor(f_.machine_.Tracer().ActorId(f_.actor_));
  const std::uint64_t now = f_.machine_.Clock().NowNs();
  f_.spans_.push_back({f_.actor_, now, now, f_.depth_++});
}

Foundation::ActorScope::~ActorScope() {
  // Also on the way out of a boot that a reset ended inside this scope.
  f_.spans_[span_].endNs = f_.machine_.Clock().NowNs();
  --f_.depth_;
  f_.actor_ = previous_;
  f_.machine_.Tracer().SetActor(f_.machine_.Tracer().ActorId(f_.actor_));
}

Foundation::Foundation(hw::Machine& machine, FoundationConfig config)
    : machine_(machine), config_(std::move(config)) {
  // The sum is done in 64 bits, so large board values cannot wrap past the check, and it comes
  // before anything is mapped.
  if (std::uint64_t(car::kHobList) + config_.hobBytes + config_.poolBytes > config_.carSize)
    throw CacheAsRamUnavailable("cache-as-RAM of " + std::to_string(config_.carSize) + " bytes cannot hold the HOB list (" +
                                std::to_string(config_.hobBytes) + ") and the pool (" + std::to_string(config_.poolBytes) +
                                ") after the Foundation's first 4 KiB");
  car_ = std::make_unique<CacheAsRam>(config_.carBase, config_.carSize);
  // The machine sees the same bytes the firmware reaches through pointers.
  if (config_.carRam) config_.carRam->SetBacking(car_->At(config_.carBase));
  // Built in place inside cache-as-RAM, so the addresses the firmware sees are platform addresses.
  // The mapping provides the storage; these objects are not deleted separately.
  table_ = new (car_->At(config_.carBase + car::kServices)) EFI_PEI_SERVICES{};
  anchor_ = new (car_->At(config_.carBase + car::kServices + sizeof(EFI_PEI_SERVICES) + 8)) Anchor{};
  hobs_ = car_->At(config_.carBase + car::kHobList);
  std::memset(hobs_, 0, config_.hobBytes);
  poolArena_ = hobs_ + config_.hobBytes;
  std::memset(poolArena_, kPoisonByte, config_.poolBytes);
  bootMode_ = config_.initialBootMode;
  // Both steps need the pointers and bootMode_ set above: the first fills the table and anchor,
  // the second writes the boot mode and pool bounds into the handoff HOB.
  BuildServicesTable();
  InitHobList();
  previousActive_ = g_active;
  g_active = this;
  // The services pointer sits just below the IDT base; the processor holds that base.
  const std::uint32_t idtBase = config_.carBase + car::kIdt;
  machine_.SetIdtBase(idtBase);
  const std::uint32_t pointer = Addr(Services());
  // With servicesInIdt off the slot holds 0, while MM7 below still carries the pointer.
  machine_.Poke({hw::Space::Mem, idtBase - 4u, 4}, config_.servicesInIdt ? pointer : 0);
  machine_.SetMm7Low(pointer);
}

Foundation::~Foundation() {
  g_active = previousActive_;
  // The machine keeps what cache-as-RAM held at the end, for reports that read it afterwards.
  if (config_.carRam) config_.carRam->SetBacking(nullptr);
}

// The whole range must fit in one pool allocation or in the used part of the HOB list. The bound
// is the size asked for, not the rounded one: in a 10-byte allocation, 8 bytes at offset 4 would
// end at 12 and are refused.
bool Foundation::HoldsRecord(const void* p, std::size_t size) const {
  const std::uint64_t a = Addr(p);
  for (const auto& alloc : pool_)
    if (a >= alloc.address && a + size <= std::uint64_t(alloc.address) + alloc.size) return true;
  const std::uint64_t hobs = Addr(hobs_);
  return a >= hobs && a + size <= hobs + hobEnd_;
}

// Expects the address of the Anchor, whose first member is the table pointer. Firmware can
// therefore dereference the same value to reach the table, while the model reads the member behind
// it.
Foundation* Foundation::From(PeiServicesPtr services) {
  return reinterpret_cast<const Anchor*>(services)->self;
}

Foundation* Foundation::Active() { return g_active; }

void Foundation::BuildServicesTable() {
  table_->Hdr.Signature = PEI_SERVICES_SIGNATURE;
  // Major revision in the upper 16 bits, minor in the lower: 0x00010046.
  table_->Hdr.Revision = (1u << 16) | 70;
  table_->Hdr.HeaderSize = sizeof(EFI_PEI_SERVICES);
  table_->InstallPpi = SvcInstallPpi;
  table_->ReInstallPpi = SvcReInstallPpi;
  table_->LocatePpi = SvcLocatePpi;
  table_->NotifyPpi = SvcNotifyPpi;
  table_->GetBootMode = SvcGetBootMode;
  table_->SetBootMode = SvcSetBootMode;
  table_->GetHobList = SvcGetHobList;
  table_->CreateHob = SvcCreateHob;
  table_->AllocatePool = SvcAllocatePool;
  table_->CopyMem = SvcCopyMem;
  table_->SetMem = SvcSetMem;
  table_->ReportStatusCode = SvcReportStatusCode;
  table_->ResetSystem = SvcResetSystem;
  // The table starts zeroed, so without this a call to one of these slots would jump through null
  // instead of ending the boot with a reported fault.
  void* unsupported = reinterpret_cast<void*>(&SvcUnsupported);
  for (void** slot : {&table_->FfsFindNextVolume, &table_->FfsFindNextFile, &table_->FfsFindSectionData,
                      &table_->InstallPeiMemory, &table_->AllocatePages, &table_->CpuIo, &table_->PciCfg,
                      &table_->FfsFindFileByName, &table_->FfsGetFileInfo, &table_->FfsGetVolumeInfo,
                      &table_->RegisterForShadow, &table_->FindSectionData3, &table_->FfsGetFileInfo2,
                      &table_->ResetSystem2, &table_->FreePages})
    *slot = unsupported;
  *anchor_ = {table_, this};
}

void Foundation::InitHobList() {
  auto* phit = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE*>(hobs_);
  phit->Header = {EFI_HOB_TYPE_HANDOFF, sizeof(EFI_HOB_HANDOFF_INFO_TABLE), 0};
  phit->Version = 9;
  phit->BootMode = bootMode_;
  // The memory handed to the Foundation: the HOB list and, above it, the pool. The pool is
  // taken from the top, so free memory ends where the pool begins.
  phit->EfiMemoryBottom = Addr(hobs_);
  phit->EfiMemoryTop = Addr(poolArena_) + config_.poolBytes;
  // hobEnd_ is the offset of the end marker, not of the byte after it. CreateHob writes the next
  // HOB over the marker and puts a new one behind it.
  hobEnd_ = sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
  auto* end = reinterpret_cast<EFI_HOB_GENERIC_HEADER*>(hobs_ + hobEnd_);
  *end = {EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER), 0};
  phit->EfiEndOfHobList = Addr(end);
  phit->EfiFreeMemoryBottom = Addr(end) + sizeof(EFI_HOB_GENERIC_HEADER);
  phit->EfiFreeMemoryTop = Addr(poolArena_);
}

bool Foundation::HasPpi(const EFI_GUID& guid) const {
  for (const auto& p : ppis_)
    if (GuidEquals(*p.descriptor->Guid, guid)) return true;
  return false;
}

// The && skips the decrement on entries that do not match, so instance 1 passes over the first
// match and returns the second. A null result can also mean a PPI installed with a null interface;
// HasPpi is the test for presence.
const void* Foundation::FindPpi(const EFI_GUID& guid, UINTN instance) const {
  for (const auto& p : ppis_)
    if (GuidEquals(*p.descriptor->Guid, guid) && instance-- == 0) return p.descriptor->Ppi;
  return nullptr;
}

// The descriptors stay in the caller's memory and are read again on later lookups, so they must
// remain valid after this returns.
EFI_STATUS Foundation::InstallPpi(const EFI_PEI_PPI_DESCRIPTOR* list) {
  if (list == nullptr) return EFI_INVALID_PARAMETER;
  // Check the whole list first: a bad entry installs nothing.
  std::uint32_t count = 0;
  for (const EFI_PEI_PPI_DESCRIPTOR* d = list;; ++d) {
    // The count is tested first, so a list without a terminate flag is refused at the limit: with
    // a limit of 3, the fourth entry is not read.
    if (++count > config_.maxPpiListLength || d->Guid == nullptr || !(d->Flags & EFI_PEI_PPI_DESCRIPTOR_PPI))
      return EFI_INVALID_PARAMETER;
    if (d->Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) break;
  }
  const std::size_t first = ppis_.size();
  // The whole list goes in before any callback runs, so a callback for the first entry can already
  // locate the second.
  for (std::uint32_t i = 0; i < count; ++i) ppis_.push_back({&list[i], actor_, machine_.Clock().NowNs(), *list[i].Guid});
  const std::size_t last = ppis_.size();
  for (std::size_t i = first; i < last; ++i) {
    const InstalledPpi ppi = ppis_[i];  // copied: callbacks may grow the vector
    RunNotifications(ppi);
  }
  return EFI_SUCCESS;
}

EFI_STATUS Foundation::ReInstallPpi(const EFI_PEI_PPI_DESCRIPTOR* oldPpi, const EFI_PEI_PPI_DESCRIPTOR* newPpi) {
  if (!oldPpi || !newPpi || !newPpi->Guid || !(newPpi->Flags & EFI_PEI_PPI_DESCRIPTOR_PPI)) return EFI_INVALID_PARAMETER;
  for (auto& p : ppis_) {
    // The old entry is found by descriptor address, not by GUID, and replaced in its slot, so it
    // keeps its place in the installation order.
    if (p.descriptor != oldPpi) continue;
    p = {newPpi, actor_, machine_.Clock().NowNs(), *newPpi->Guid};
    // RunNotifications takes a reference, and a callback that installs a PPI could move the
    // vector's storage under p.
    const InstalledPpi copy = p;
    RunNotifications(copy);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS Foundation::LocatePpi(const EFI_GUID* guid, UINTN instance, EFI_PEI_PPI_DESCRIPTOR** descriptor, void** ppi) {
  if (guid == nullptr) return EFI_INVALID_PARAMETER;
  for (const auto& p : ppis_) {
    // The GUID is read from the descriptor now, not when it was installed.
    if (!GuidEquals(*p.descriptor->Guid, *guid)) continue;
    // Only matching entries get this far, so instance 0 is the first match. When there are too
    // few, the caller's outputs are left untouched.
    if (instance-- != 0) continue;
    if (descriptor) *descriptor = const_cast<EFI_PEI_PPI_DESCRIPTOR*>(p.descriptor);
    if (ppi) *ppi = const_cast<void*>(p.descriptor->Ppi);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS Foundation::NotifyPpi(const EFI_PEI_NOTIFY_DESCRIPTOR* list) {
  if (list == nullptr) return EFI_INVALID_PARAMETER;
  std::uint32_t count = 0;
  for (const EFI_PEI_NOTIFY_DESCRIPTOR* d = list;; ++d) {
    // As in InstallPpi, the count is tested before the entry is read, and one bad entry registers
    // nothing.
    if (++count > config_.maxPpiListLength || d->Guid == nullptr || d->Notify == nullptr ||
        !(d->Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES))
      return EFI_INVALID_PARAMETER;
    if (d->Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) break;
  }
  const std::size_t first = notifies_.size();
  for (std::uint32_t i = 0; i < count; ++i) notifies_.push_back({&list[i], actor_, machine_.Clock().NowNs()});
  const std::size_t last = notifies_.size();
  // A PPI that is already there notifies at once, in installation order.
  for (std::size_t n = first; n < last; ++n) {
    const RegisteredNotify notify = notifies_[n];
    // The bound is set before the callbacks, so a PPI that this notify installs is not visited
    // here; its own InstallPpi call finds the notify already registered.
    const std::size_t installed = ppis_.size();
    for (std::size_t i = 0; i < installed; ++i) {
      const InstalledPpi ppi = ppis_[i];
      if (GuidEquals(*ppi.descriptor->Guid, *notify.descriptor->Guid)) CallNotify(notify, ppi);
    }
  }
  return EFI_SUCCESS;
}

// Calls the matching notifies in registration order. Each is copied first, since its callback may
// register more and move the vector.
void Foundation::RunNotifications(const InstalledPpi& ppi) {
  // Registrations made by the callbacks themselves are seen from the next install on.
  const std::size_t count = notifies_.size();
  for (std::size_t n = 0; n < count; ++n) {
    const RegisteredNotify notify = notifies_[n];
    if (GuidEquals(*notify.descriptor->Guid, *ppi.descriptor->Guid)) CallNotify(notify, ppi);
  }
}

std::string Foundation::NotifyActor(const RegisteredNotify& n) const {
  return n.by + ": notify " + GuidLabel(*n.descriptor->Guid);
}

// The callback runs as an actor of its own, named after whoever registered it and not whoever
// installed the PPI. The scope restores the previous actor even when the callback ends the boot by
// throwing.
void Foundation::CallNotify(const RegisteredNotify& n, const InstalledPpi& ppi) {
  ActorScope scope(*this, NotifyActor(n));
  n.descriptor->Notify(Services(), n.descriptor, const_cast<void*>(ppi.descriptor->Ppi));
}

EFI_STATUS Foundation::GetBootMode(EFI_BOOT_MODE* mode) {
  if (!mode) return EFI_INVALID_PARAMETER;
  *mode = bootMode_;
  return EFI_SUCCESS;
}

EFI_STATUS Foundation::SetBootMode(EFI_BOOT_MODE mode) {
  bootMode_ = mode;
  // The mode lives in two places, bootMode_ for GetBootMode and the handoff HOB for code that
  // walks the list, and both must change together.
  reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE*>(hobs_)->BootMode = mode;
  bootModeChanges_.push_back({mode, actor_, machine_.Clock().NowNs()});
  return EFI_SUCCESS;
}

EFI_STATUS Foundation::GetHobList(void** list) {
  if (!list) return EFI_INVALID_PARAMETER;
  *list = hobs_;
  return EFI_SUCCESS;
}

EFI_STATUS Foundation::CreateHob(UINT16 type, UINT16 length, void** hob) {
  if (!hob || length < sizeof(EFI_HOB_GENERIC_HEADER)) return EFI_INVALID_PARAMETER;
  // HOB lengths are multiples of 8, so 29 becomes 32.
  const std::uint32_t rounded = (std::uint32_t(length) + 7) & ~7u;
  // 0xFFF8 is the largest multiple of 8 that a UINT16 length can hold; 0xFFF9 would round to
  // 0x10000 and be stored as 0. Room is also kept for the new end marker, which hobEnd_ does not
  // count.
  if (rounded > 0xFFF8 || hobEnd_ + rounded + sizeof(EFI_HOB_GENERIC_HEADER) > config_.hobBytes) return EFI_OUT_OF_RESOURCES;
  std::uint8_t* at = hobs_ + hobEnd_;
  // Fresh bodies are poisoned: code that relies on unwritten bytes shows up.
  std::memset(at, kPoisonByte, rounded);
  *reinterpret_cast<EFI_HOB_GENERIC_HEADER*>(at) = {type, UINT16(rounded), 0};
  hobEnd_ += rounded;
  auto* end = reinterpret_cast<EFI_HOB_GENERIC_HEADER*>(hobs_ + hobEnd_);
  *end = {EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER), 0};
  auto* phit = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE*>(hobs_);
  phit->EfiEndOfHobList = Addr(end);
  phit->EfiFreeMemoryBottom = Addr(end) + sizeof(EFI_HOB_GENERIC_HEADER);
  *hob = at;
  return EFI_SUCCESS;
}

EFI_STATUS Foundation::AllocatePool(UINTN size, void** buffer) {
  if (!buffer) return EFI_INVALID_PARAMETER;
  // Near the 32-bit limit this can wrap: 0xFFFFFFFC rounds to 0. The test of size itself on the
  // next line catches that.
  const std::uint32_t rounded = (size + 7) & ~7u;
  if (size > config_.poolBytes || poolUsed_ + rounded > config_.poolBytes) {
    *buffer = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  *buffer = poolArena_ + poolUsed_;
  // HoldsRecord relies on the requested size being recorded, while poolUsed_ advances by the
  // rounded one. A zero-size request succeeds and shares its address with the next allocation.
  pool_.push_back({Addr(*buffer), size, actor_, machine_.Clock().NowNs()});
  poolUsed_ += rounded;
  return EFI_SUCCESS;
}

EFI_STATUS Foundation::ReportStatusCode(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value, UINT32 instance) {
  statusCodes_.push_back({type, value, instance, actor_, machine_.Clock().NowNs()});
  return EFI_SUCCESS;
}

// During Run the exception unwinds through the calling module and the open actor scopes to the
// catch around the entry, which passes it on.
void Foundation::ResetSystem() { throw hw::BootEnded{hw::EndReason::Reset, "ResetSystem service of the Foundation", false}; }

// The listed PPIs must all be present; a module with an empty list and no need for memory is ready
// at once.
bool Foundation::DependenciesMet(const ModuleSpec& m) const {
  if (m.needsMemory && !memoryInstalled_) return false;
  for (const auto& g : m.depends)
    if (!HasPpi(g)) return false;
  return true;
}

void Foundation::InstallPermanentMemory() {
  if (config_.systemMemoryBytes != 0) {
    // Memory below 4 GiB up to the top of low memory, the rest above 4 GiB.
    constexpr std::uint64_t kLowTop = 0xC0000000ull;
    // 5 GiB (0x140000000) splits into 0xC0000000 bytes at address 0 and 0x80000000 bytes at 4 GiB.
    // With 3 GiB or less, high is 0 and there is one descriptor.
    const std::uint64_t low = std::min<std::uint64_t>(config_.systemMemoryBytes, kLowTop);
    const std::uint64_t high = config_.systemMemoryBytes - low;
    auto describe = [&](std::uint64_t start, std::uint64_t length) {
      void* p = nullptr;
      if (EFI_ERROR(CreateHob(EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, sizeof(EFI_HOB_RESOURCE_DESCRIPTOR), &p))) return;
      auto* r = static_cast<EFI_HOB_RESOURCE_DESCRIPTOR*>(p);
      // CreateHob leaves the body poisoned, so each field needs a value here.
      r->Owner = {};
      r->ResourceType = EFI_RESOURCE_SYSTEM_MEMORY;
      r->ResourceAttribute = EFI_RESOURCE_ATTRIBUTE_PRESENT | EFI_RESOURCE_ATTRIBUTE_INITIALIZED | EFI_RESOURCE_ATTRIBUTE_TESTED;
      r->PhysicalStart = start;
      r->ResourceLength = length;
    };
    describe(0, low);
    if (high) describe(0x100000000ull, high);
  }
  // The hook and the flag come before the install, so notify callbacks on the memory PPI run with
  // both done.
  if (config_.onMemoryInstalled) config_.onMemoryInstalled();
  memoryInstalled_ = true;
  InstallPpi(&kMemoryInstalledDescriptor);
}

void Foundation::SignalEndOfPei() {
  endOfPei_ = true;
  InstallPpi(&kEndOfPeiDescriptor);
}

void Foundation::Run(const std::vector<ModuleSpec>& modules) {
  dispatched_.clear();
  // One record per module at the same index; dispatch relies on the two lists staying parallel.
  for (const auto& m : modules) dispatched_.push_back({m.name});
  // If A needs a PPI that B installs, the first sweep skips A, runs B and restarts, and then A
  // runs. The loop ends when a full sweep starts nothing, and modules that are not ready stay
  // unrun.
  auto dispatch = [&] {
    // Always restart from the top so modules run in list order as their dependencies appear.
    for (bool progress = true; progress;) {
      progress = false;
      for (std::size_t i = 0; i < modules.size(); ++i) {
        if (dispatched_[i].ran || !DependenciesMet(modules[i])) continue;
        DispatchRecord& rec = dispatched_[i];
        // Set before the entry is called, so a module starts at most once per Run, even if its
        // entry ends the boot.
        rec.ran = true;
        rec.startNs = machine_.Clock().NowNs();
        try {
          ActorScope scope(*this, modules[i].name);
          rec.status = modules[i].entry(&modules[i], Services());
          rec.returned = true;
        } catch (...) {
          rec.endNs = machine_.Clock().NowNs();  // the boot ended inside the entry
          // Rethrown so that no later module, memory step or end-of-PEI signal follows a boot that
          // has ended.
          throw;
        }
        rec.endNs = machine_.Clock().NowNs();
        progress = true;
        break;
      }
    }
  };
  dispatch();
  {
    // The block closes this scope before the second dispatch, so module spans are not nested under
    // memory-init.
    ActorScope scope(*this, "memory-init");
    InstallPermanentMemory();
  }
  // Picks up modules that waited for memory or for PPIs installed along with it. No dispatch
  // follows SignalEndOfPei, so that PPI reaches notify callbacks but starts no module.
  dispatch();
  SignalEndOfPei();
}

}  // namespace sim::foundation
