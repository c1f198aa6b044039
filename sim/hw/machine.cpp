/*
 * Carries the processor's accesses to the simulated devices and registers, and lets boards read or
 * set the same state from outside a boot's timeline. A port or memory write notes the time, looks
 * for a board fault, decodes the address, calls the device, and charges its virtual time last,
 * which can end the boot by throwing BootEnded. Configuration requests are routed to a PCI
 * function instead and charge nothing themselves. Registers held here keep reset values beside the
 * live ones, and PlatformReset copies them back.
 */
#include "sim/hw/machine.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "sim/hw/boot_end.h"

namespace sim::hw {

namespace {
using detail::AllOnes;
}  // namespace

// Saves the machine active before on this thread, so scopes can nest as long as they end in
// reverse order.
ActiveMachineScope::ActiveMachineScope(Machine& m) : previous_(detail::activeMachine) { detail::activeMachine = &m; }
// Also runs when an exception such as BootEnded unwinds through the scope, so the earlier machine
// is active again for a handler outside it.
ActiveMachineScope::~ActiveMachineScope() { detail::activeMachine = previous_; }

Machine::Machine() = default;
Machine::~Machine() = default;

// Uses find rather than operator[], so reading an unset register does not create it.
std::uint32_t MailboxSpace::Get(unsigned space, std::uint32_t address) const {
  auto it = regs_.find(Key(space, address));
  return it == regs_.end() ? 0 : it->second;
}

// An unset register reads 0, the same as one holding 0; Has tells them apart.
std::uint32_t SidebandSpace::Get(unsigned port, unsigned offset) const {
  auto it = regs_.find(Key(port, offset));
  return it == regs_.end() ? 0 : it->second;
}

// The decoder must be declared before anything attaches to it; an unknown name throws logic_error.
// The map receives the device's address, not ownership.
void Machine::AttachAt(AddressMap& map, const std::string& decoder, RangeDevice& device, std::uint64_t offset,
                       std::uint64_t size, int priority) {
  const int id = map.FindDecoder(decoder);
  if (id < 0) throw std::logic_error(std::string(device.Name()) + " attaches at " + decoder + ", which nothing declares");
  map.Attach({&device, id, offset, size, priority, 0});
}

// The clock keeps running across resets, so the watchdog has to measure from here; otherwise a
// later boot would be charged for the time of earlier ones.
void Machine::StartBoot() { bootStartNs_ = clock_.NowNs(); }

// Reached from Spend, so the exception leaves through whichever access used up the time.
void Machine::WatchdogExpired() const {
  char detail[96];
  std::snprintf(detail, sizeof detail, "no end of PEI after %llu us of virtual time",
                static_cast<unsigned long long>(timing_.watchdogNs / 1000));
  throw BootEnded{EndReason::Hang, detail};
}

// Two ranges overlap when each starts before the other ends. A fault on 4 bytes at 0x100 catches a
// byte access at 0x103 but not one at 0x104. With several matches the fault added first wins.
const LocationFault* Machine::FindFault(Space space, std::uint64_t address, unsigned width) const {
  for (const auto& f : faults_)
    if (f.loc.space == space && address < f.loc.address + f.loc.width && f.loc.address < address + width) return &f;
  return nullptr;
}

void Machine::CheckDecode(const AddressMap& map, std::uint64_t address, unsigned width, const AddressMap::Hit& hit) const {
  {
    // Offsets are compared only when a device was hit; two misses agree whatever their offsets
    // hold.
    const AddressMap::Hit fresh = map.DecodeUncached(address, width);
    if (fresh.device != hit.device || (hit.device && fresh.offset != hit.offset)) {
      char what[160];
      std::snprintf(what, sizeof what, "stale decode at 0x%llx: the flat table says %s, the decoders %s",
                    static_cast<unsigned long long>(address), hit.device ? std::string(hit.device->Name()).c_str() : "nobody",
                    fresh.device ? std::string(fresh.device->Name()).c_str() : "nobody");
      throw std::logic_error(what);
    }
  }
}

// Always inlined into the two write entries: a call less on every access.
[[gnu::always_inline]] inline void Machine::CpuWrite(Space space, const AddressMap& map, std::uint64_t address, unsigned width, std::uint32_t value,
                       std::uint32_t cost) {
  // Taken before the device acts and before the cost is charged, so the trace shows when the
  // access began.
  const std::uint64_t t = clock_.NowNs();
  AccessStatus status = AccessStatus::Unclaimed;
  bool traced = false;
  // A fault answers in place of the device, which never sees the write. An AllOnes fault still
  // reports Ok.
  if (const LocationFault* f = FaultAt(space, address, width)) {
    status = f->kind == LocationFault::Error ? AccessStatus::DeviceError : AccessStatus::Ok;
  } else if (auto hit = Decode(map, address, width); hit.device) {
    // Such a hit leaves its own trace entry, so recording here as well would show the access
    // twice.
    traced = hit.tracesItself;
    // Record before the device acts: a write that resets the platform still shows in the trace.
    if (!traced) trace_.Record(t, space, Dir::Write, address, width, value, AccessStatus::Ok);
    // The entry above was recorded as Ok before the outcome was known; a different status is
    // patched in afterwards.
    status = hit.device->Write(hit.offset, width, value);
    if (!traced && status != AccessStatus::Ok) trace_.SetLastStatus(status);
    traced = true;
  }
  if (!traced) trace_.Record(t, space, Dir::Write, address, width, value, status);
  // Charged last, so a write that trips the watchdog has already been traced and carried out.
  Spend(cost);
}

void Machine::CpuIoWrite(std::uint16_t port, unsigned width, std::uint32_t value) {
  CpuWrite(Space::Io, io_, port, width, value, timing_.ioNs);
}
void Machine::CpuMemWrite(std::uint32_t address, unsigned width, std::uint32_t value) {
  CpuWrite(Space::Mem, mem_, address, width, value, timing_.memNs);
}

// The offset has the layout of a cfg Location: 0xf80f0 routes to bus 0, device 0x1f, function 0,
// register 0xf0. No time is spent here.
std::uint32_t Machine::ConfigRead(std::uint32_t offset, unsigned width, Via via) {
  const std::uint64_t t = clock_.NowNs();
  std::uint32_t value = AllOnes(width);
  AccessStatus status = AccessStatus::Unclaimed;
  if (const LocationFault* f = FaultAt(Space::Cfg, offset, width)) {
    status = f->kind == LocationFault::Error ? AccessStatus::DeviceError : AccessStatus::Ok;
  } else if (PciFunction* fn = pci_.Route(offset >> 20 & 0xFF, offset >> 15 & 0x1F, offset >> 12 & 7)) {
    status = fn->ConfigRead(offset & 0xFFF, width, value);
    // Discards whatever a refusing function left in value, so the caller sees all ones.
    if (status != AccessStatus::Ok) value = AllOnes(width);
  }
  trace_.Record(t, Space::Cfg, Dir::Read, offset, width, value, status, via);
  return value;
}

void Machine::ConfigWrite(std::uint32_t offset, unsigned width, std::uint32_t value, Via via) {
  const std::uint64_t t = clock_.NowNs();
  AccessStatus status = AccessStatus::Unclaimed;
  PciFunction* fn = nullptr;
  // On a fault fn stays null, which also skips the write below.
  if (const LocationFault* f = FaultAt(Space::Cfg, offset, width)) {
    status = f->kind == LocationFault::Error ? AccessStatus::DeviceError : AccessStatus::Ok;
  } else {
    fn = pci_.Route(offset >> 20 & 0xFF, offset >> 15 & 0x1F, offset >> 12 & 7);
    if (fn) status = AccessStatus::Ok;
  }
  trace_.Record(t, Space::Cfg, Dir::Write, offset, width, value, status, via);
  // A function that is there but hidden (function disable) drops the write: unclaimed after all.
  if (fn) {
    const AccessStatus result = fn->ConfigWrite(offset & 0xFFF, width, value);
    if (result != AccessStatus::Ok) trace_.SetLastStatus(result);
  }
}

std::uint64_t Machine::CpuMsrRead(std::uint32_t index) {
  const std::uint64_t t = clock_.NowNs();
  std::uint64_t value = 0;
  AccessStatus status = AccessStatus::Unclaimed;
  auto it = msrs_.find(index);
  auto h = msrHandlers_.find(index);
  // An index is known if it has a stored value or a handler; a handler alone is given 0 as the
  // stored value. Unknown indexes read 0, not all ones.
  if (it != msrs_.end() || h != msrHandlers_.end()) {
    const std::uint64_t stored = it != msrs_.end() ? it->second : 0;
    value = h != msrHandlers_.end() ? h->second->Read(stored) : stored;
    status = AccessStatus::Ok;
  }
  trace_.Record(t, Space::Msr, Dir::Read, index, 8, value, status);
  Spend(timing_.msrNs);
  return value;
}

void Machine::CpuMsrWrite(std::uint32_t index, std::uint64_t value) {
  const std::uint64_t t = clock_.NowNs();
  auto it = msrs_.find(index);
  auto h = msrHandlers_.find(index);
  const bool known = it != msrs_.end() || h != msrHandlers_.end();
  trace_.Record(t, Space::Msr, Dir::Write, index, 8, value, known ? AccessStatus::Ok : AccessStatus::Unclaimed);
  if (known) {
    const std::uint64_t stored = it != msrs_.end() ? it->second : 0;
    // Only the live value changes, so a reset undoes the write. The handler decides what is
    // stored; returning its first argument makes the register read-only. Writes to unknown indexes
    // are dropped.
    msrs_[index] = h != msrHandlers_.end() ? h->second->Write(stored, value) : value;
  }
  Spend(timing_.msrNs);
}

// Leaves no trace entry, and a leaf the board did not set reads as four zeros.
CpuidRegs Machine::CpuCpuid(std::uint32_t leaf) {
  Spend(timing_.cpuidNs);
  auto it = cpuid_.find(leaf);
  return it == cpuid_.end() ? CpuidRegs{} : it->second;
}

void Machine::CpuHalt() { throw BootEnded{EndReason::Halted, "processor halted"}; }

// Board faults are not consulted, so a faulted location still shows what lies beneath it.
std::optional<std::uint64_t> Machine::Peek(const Location& loc) const {
  switch (loc.space) {
    case Space::Io:
    case Space::Mem: {
      const AddressMap& map = loc.space == Space::Io ? io_ : mem_;
      auto hit = Decode(map, loc.address, loc.width);
      if (!hit.device) return std::nullopt;
      return hit.device->Peek(hit.offset, loc.width);
    }
    case Space::Cfg: {
      PciFunction* fn = pci_.Route(loc.Bus(), loc.Device(), loc.Function());
      if (!fn) return std::nullopt;
      return fn->ConfigPeek(loc.Register(), loc.width);
    }
    case Space::Msr: {
      // Gives the stored value without calling the handler; a register with only a handler yields
      // nothing until something is stored.
      auto it = msrs_.find(std::uint32_t(loc.address));
      if (it == msrs_.end()) return std::nullopt;
      return it->second;
    }
    case Space::Cmos:
      if (!cmos_) return std::nullopt;
      return cmos_->Peek(std::uint32_t(loc.address), 1);
    // Sideband and mailbox locations always give a value, 0 for an unset register.
    case Space::Sideband: return sideband_.Get(unsigned(loc.address >> 16), unsigned(loc.address & 0xFFFF));
    case Space::Mailbox: return mailbox_.Get(unsigned(loc.address >> 32), std::uint32_t(loc.address));
  }
  return std::nullopt;
}

// MSR, sideband and mailbox values are set as reset values too, so they outlast PlatformReset.
// Outside the MSRs the value is cut to 32 bits.
bool Machine::Poke(const Location& loc, std::uint64_t value) {
  switch (loc.space) {
    case Space::Io:
    case Space::Mem: {
      AddressMap& map = loc.space == Space::Io ? io_ : mem_;
      auto hit = Decode(map, loc.address, loc.width);
      return hit.device && hit.device->Poke(hit.offset, loc.width, std::uint32_t(value));
    }
    case Space::Cfg: {
      PciFunction* fn = pci_.Route(loc.Bus(), loc.Device(), loc.Function());
      if (!fn) return false;
      fn->Config().SetResetValue(loc.Register(), loc.width, std::uint32_t(value));
      return true;
    }
    case Space::Msr: SetMsr(std::uint32_t(loc.address), value); return true;
    case Space::Cmos: return cmos_ && cmos_->Poke(std::uint32_t(loc.address), 1, std::uint32_t(value));
    case Space::Sideband:
      sideband_.SetResetValue(unsigned(loc.address >> 16), unsigned(loc.address & 0xFFFF), std::uint32_t(value));
      return true;
    case Space::Mailbox:
      mailbox_.SetResetValue(unsigned(loc.address >> 32), std::uint32_t(loc.address), std::uint32_t(value));
      return true;
  }
  return false;
}

void Machine::PlatformReset(ResetKind kind) {
  // Comes first so that no event scheduled before the reset can fire on state already reset.
  clock_.CancelAll();
  for (auto& d : devices_) d->PlatformReset(kind);
  // The functions are gathered first so that none is reset in the middle of the topology walk.
  std::vector<PciFunction*> fns;
  pci_.ForEach([&](unsigned, unsigned, unsigned, PciFunction& f) { fns.push_back(&f); });
  for (PciFunction* f : fns) f->PlatformReset(kind);
  // These three go back to their reset values whatever the kind. An MSR entry that exists only
  // because of a CPU write disappears.
  msrs_ = msrResets_;
  sideband_.Reset();
  mailbox_.Reset();
  // Hooks run last and so see devices, functions and registers already reset.
  for (auto& h : resetHooks_) h(kind);
}

}  // namespace sim::hw
