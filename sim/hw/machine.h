// The machine: virtual clock, address spaces, PCI topology, processor registers, trace. The CPU
// side (firmware through the primitives) enters through the Cpu* methods, which cost virtual
// time, decode, call the device and trace. Peek and Poke reach the same state without side
// effects or cost, for boards, reports and `get`.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/hw/address_map.h"
#include "sim/hw/clock.h"
#include "sim/hw/device.h"
#include "sim/hw/location.h"
#include "sim/hw/pci.h"
#include "sim/hw/signal.h"
#include "sim/hw/trace.h"

namespace sim::hw {

struct Timing {
  std::uint32_t ioNs = 500;      // one I/O port access (the configuration ports included)
  std::uint32_t memNs = 120;     // one memory or memory-mapped register access
  std::uint32_t msrNs = 80;
  std::uint32_t cpuidNs = 100;
  std::uint64_t watchdogNs = 30'000'000'000ull;  // a boot running longer is taken as hung
};

struct CpuidRegs {
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Behaviour of one model-specific register beyond storage (a mailbox, a read-only counter).
class MsrHandler {
 public:
  virtual ~MsrHandler() = default;
  virtual std::uint64_t Read(std::uint64_t stored) { return stored; }
  virtual std::uint64_t Write(std::uint64_t stored, std::uint64_t value) { return value; }  // new stored value
};

// The sideband space: 32-bit registers named by an 8-bit port and a 16-bit offset.
class SidebandSpace {
 public:
  std::uint32_t Get(unsigned port, unsigned offset) const;
  void Set(unsigned port, unsigned offset, std::uint32_t value) { regs_[Key(port, offset)] = value; }
  bool Has(unsigned port, unsigned offset) const { return regs_.count(Key(port, offset)) != 0; }
  void Reset() { regs_ = resetValues_; }
  void SetResetValue(unsigned port, unsigned offset, std::uint32_t v) { resetValues_[Key(port, offset)] = v; Set(port, offset, v); }

 private:
  static std::uint32_t Key(unsigned port, unsigned offset) { return (port & 0xFF) << 16 | (offset & 0xFFFF); }
  std::map<std::uint32_t, std::uint32_t> regs_, resetValues_;
};

// The agent command mailbox's two register spaces (0: A, 1: B): 32-bit registers named by a
// 32-bit address. Unset registers read 0.
class MailboxSpace {
 public:
  std::uint32_t Get(unsigned space, std::uint32_t address) const;
  void Set(unsigned space, std::uint32_t address, std::uint32_t value) { regs_[Key(space, address)] = value; }
  void Reset() { regs_ = resetValues_; }
  void SetResetValue(unsigned space, std::uint32_t address, std::uint32_t v) { resetValues_[Key(space, address)] = v; Set(space, address, v); }

 private:
  static std::uint64_t Key(unsigned space, std::uint32_t address) { return std::uint64_t(space & 1) << 32 | address; }
  std::map<std::uint64_t, std::uint32_t> regs_, resetValues_;
};

// What the boot phases after PEI keep for a later boot outside every register this model has (a
// variable in the platform's flash): named blocks of bytes that survive every reset. Only the
// between-boot actions of the later phases write them; the platform's own modules that build
// the next boot's policies (outside producers) read them.
class KeptData {
 public:
  void Keep(const std::string& name, std::vector<std::uint8_t> bytes) { blocks_[name] = std::move(bytes); }
  // Null when nothing is kept under the name.
  const std::vector<std::uint8_t>* Find(const std::string& name) const {
    auto it = blocks_.find(name);
    return it == blocks_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, std::vector<std::uint8_t>> blocks_;
};

// A fault a board puts on one location, below any device.
struct LocationFault {
  enum Kind { AllOnes, Error } kind;
  Location loc;
};

namespace detail {
// What an unanswered read returns, in 32-bit arithmetic (the 64-bit mask costs a 32-bit host a
// double-word shift on every access).
constexpr std::uint32_t AllOnes(unsigned width) { return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }
}  // namespace detail

class Machine {
 public:
  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  VirtualClock& Clock() { return clock_; }
  Trace& Tracer() { return trace_; }
  const Trace& Tracer() const { return trace_; }
  Timing& Costs() { return timing_; }
  AddressMap& Io() { return io_; }
  AddressMap& Mem() { return mem_; }
  PciTopology& Pci() { return pci_; }
  const PciTopology& Pci() const { return pci_; }
  SidebandSpace& Sideband() { return sideband_; }
  MailboxSpace& Mailbox() { return mailbox_; }
  SignalSet& Signals() { return signals_; }
  KeptData& Kept() { return kept_; }
  const KeptData& Kept() const { return kept_; }

  // Checks every decode of the flat tables against the decoders themselves and stops at the
  // first difference (tests run the example boards with it).
  void SetDecodeCheck(bool on) { decodeCheck_ = on; }

  // Ownership of device models; they live as long as the machine.
  template <class D, class... Args>
  D& Own(Args&&... args) {
    auto d = std::make_unique<D>(std::forward<Args>(args)...);
    D& ref = *d;
    devices_.push_back(std::move(d));
    return ref;
  }
  const std::vector<std::unique_ptr<RangeDevice>>& Devices() const { return devices_; }

  // Puts a device on a named decoder (a block base the board's bridges declare) at an offset.
  void AttachAt(AddressMap& map, const std::string& decoder, RangeDevice& device, std::uint64_t offset,
                std::uint64_t size, int priority);

  // --- CPU side -------------------------------------------------------------------------------
  // Reads are inline: a poll is nothing but reads, and the primitives then reach the device in
  // one call.
  std::uint32_t CpuIoRead(std::uint16_t port, unsigned width) { return CpuRead(Space::Io, io_, port, width, timing_.ioNs); }
  void CpuIoWrite(std::uint16_t port, unsigned width, std::uint32_t value);
  std::uint32_t CpuMemRead(std::uint32_t address, unsigned width) {
    return CpuRead(Space::Mem, mem_, address, width, timing_.memNs);
  }
  void CpuMemWrite(std::uint32_t address, unsigned width, std::uint32_t value);
  std::uint64_t CpuMsrRead(std::uint32_t index);
  void CpuMsrWrite(std::uint32_t index, std::uint64_t value);
  CpuidRegs CpuCpuid(std::uint32_t leaf);
  [[noreturn]] void CpuHalt();

  // A configuration request as it leaves the host bridge, from the ports or the window. Traced in
  // the configuration space with the mechanism that carried it.
  std::uint32_t ConfigRead(std::uint32_t offset, unsigned width, Via via);
  void ConfigWrite(std::uint32_t offset, unsigned width, std::uint32_t value, Via via);

  // --- processor registers --------------------------------------------------------------------
  void SetCpuid(std::uint32_t leaf, CpuidRegs regs) { cpuid_[leaf] = regs; }
  // What the board gave for a leaf, without the cost of an instruction (devices that depend on
  // the processor read it when they are built).
  CpuidRegs CpuidOf(std::uint32_t leaf) const {
    auto it = cpuid_.find(leaf);
    return it == cpuid_.end() ? CpuidRegs{} : it->second;
  }
  void SetMsr(std::uint32_t index, std::uint64_t value) { msrs_[index] = value; msrResets_[index] = value; }
  void SetMsrHandler(std::uint32_t index, MsrHandler* handler) { msrHandlers_[index] = handler; }
  std::uint32_t IdtBase() const { return idtBase_; }
  void SetIdtBase(std::uint32_t base) { idtBase_ = base; }
  std::uint32_t Mm7Low() const { return mm7_; }
  void SetMm7Low(std::uint32_t v) { mm7_ = v; }

  // CMOS bytes live in a device; the machine forwards location access to it.
  void SetCmos(RangeDevice* cmosData) { cmos_ = cmosData; }

  // --- side-effect-free access ----------------------------------------------------------------
  // Nothing when no device holds the location.
  std::optional<std::uint64_t> Peek(const Location& loc) const;
  // Sets hardware content as the board's initial state; false when nothing holds the location.
  bool Poke(const Location& loc, std::uint64_t value);

  void AddFault(const LocationFault& f) { faults_.push_back(f); }
  // True when a board `all_ones` fault answers this access (for the reports' counts).
  bool ForcedAllOnes(Space space, std::uint64_t address, unsigned width) const {
    const LocationFault* f = FaultAt(space, address, width);
    return f && f->kind == LocationFault::AllOnes;
  }

  // A platform reset between boots: registers of the wells this kind of reset clears go back to
  // their reset values, the others keep theirs, pending device events are cancelled. The clock
  // keeps running (it is the board's wall clock).
  void PlatformReset(ResetKind kind);
  // Arms the watchdog for a boot starting now.
  void StartBoot();

  // Devices hook here to see every platform reset (a RangeDevice reset is automatic).
  void OnPlatformReset(std::function<void(ResetKind)> hook) { resetHooks_.push_back(std::move(hook)); }

 private:
  // Inline with the decode and the trace: they are the whole per-access cost of a poll.
  void Spend(std::uint32_t ns) {
    clock_.Advance(ns);
    if (clock_.NowNs() - bootStartNs_ > timing_.watchdogNs) [[unlikely]]
      WatchdogExpired();
  }
  [[noreturn]] void WatchdogExpired() const;
  // One access of the processor to I/O or memory space: fault, decode, device, trace, cost.
  std::uint32_t CpuRead(Space space, const AddressMap& map, std::uint64_t address, unsigned width, std::uint32_t cost) {
    const std::uint64_t t = clock_.NowNs();
    std::uint32_t value = detail::AllOnes(width);
    AccessStatus status = AccessStatus::Unclaimed;
    bool traced = false;
    if (const LocationFault* f = FaultAt(space, address, width)) [[unlikely]] {
      status = f->kind == LocationFault::Error ? AccessStatus::DeviceError : AccessStatus::Ok;
    } else if (auto hit = Decode(map, address, width); hit.device) {
      status = hit.device->Read(hit.offset, width, value);
      if (status != AccessStatus::Ok) value = detail::AllOnes(width);
      traced = hit.tracesItself;
    }
    if (!traced) trace_.Record(t, space, Dir::Read, address, width, value, status);
    Spend(cost);
    return value;
  }
  void CpuWrite(Space space, const AddressMap& map, std::uint64_t address, unsigned width, std::uint32_t value,
                std::uint32_t cost);
  const LocationFault* FaultAt(Space space, std::uint64_t address, unsigned width) const {
    return faults_.empty() ? nullptr : FindFault(space, address, width);
  }
  const LocationFault* FindFault(Space space, std::uint64_t address, unsigned width) const;
  AddressMap::Hit Decode(const AddressMap& map, std::uint64_t address, unsigned width) const {
    const AddressMap::Hit hit = map.Decode(address, width);
    if (decodeCheck_) [[unlikely]]
      CheckDecode(map, address, width, hit);
    return hit;
  }
  void CheckDecode(const AddressMap& map, std::uint64_t address, unsigned width, const AddressMap::Hit& hit) const;

  VirtualClock clock_;
  Trace trace_;
  Timing timing_;
  AddressMap io_, mem_;
  PciTopology pci_;
  SidebandSpace sideband_;
  MailboxSpace mailbox_;
  SignalSet signals_;
  KeptData kept_;
  bool decodeCheck_ = false;
  std::vector<std::unique_ptr<RangeDevice>> devices_;
  std::map<std::uint32_t, CpuidRegs> cpuid_;
  std::map<std::uint32_t, std::uint64_t> msrs_, msrResets_;
  std::map<std::uint32_t, MsrHandler*> msrHandlers_;
  std::vector<LocationFault> faults_;
  std::vector<std::function<void(ResetKind)>> resetHooks_;
  RangeDevice* cmos_ = nullptr;
  std::uint32_t idtBase_ = 0, mm7_ = 0;
  std::uint64_t bootStartNs_ = 0;
};

// The machine the primitives of the running boot reach. Set for the duration of a boot.
// Inline: every access of the firmware starts here.
namespace detail {
inline thread_local Machine* activeMachine = nullptr;
}
inline Machine* ActiveMachine() { return detail::activeMachine; }
class ActiveMachineScope {
 public:
  explicit ActiveMachineScope(Machine& m);
  ~ActiveMachineScope();

 private:
  Machine* previous_;
};

}  // namespace sim::hw
