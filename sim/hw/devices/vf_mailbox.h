// The processor's voltage and ratio mailbox in MSR 0x150. High half: command word (bits 7:0
// command, bits 15:8 domain, bit 31 run/busy); low half: data word. Writing the register with the
// run bit set starts a command; the mailbox stays busy for a board-set time, then clears the run
// bit and leaves the completion code in bits 39:32 (the rest of the high half 0) and the answer
// in the data word. A write while a command runs is lost; a write without the run bit only stores
// the data the software places there.
//
// Commands: 0x01 reads a domain's capabilities (maximum ratio in bits 7:0, capability bits 8 to
// 10), 0x10 its settings, 0x11 writes them (ratio 7:0, target 19:8 and offset 31:21 in 1/1024 V,
// voltage mode bit 20). Each domain (1 to 5) answers each of the three with the completion code
// the board gives it; another command answers kCodeUnknownCommand, a domain the processor does
// not have kCodeNoSuchDomain. A write answered with code 0 changes the settings, so a second boot
// with the same policy finds them in place.
//
// The settings hold through a warm reset and return to the board's on a cold reset or a power
// loss; every reset ends a command in flight and clears the register. Faults: a mailbox that
// never finishes a command, and a domain whose answers change from one reading to the next.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "sim/hw/clock.h"
#include "sim/hw/device.h"
#include "sim/hw/machine.h"

namespace sim::hw {

namespace vfmail {
inline constexpr std::uint32_t kMsr = 0x150;
inline constexpr std::uint64_t kRunBusy = 1ull << 63;
inline constexpr std::uint8_t kReadCapabilities = 0x01, kReadSettings = 0x10, kWriteSettings = 0x11;
inline constexpr std::uint8_t kCodeUnknownCommand = 0x01, kCodeNoSuchDomain = 0x02;
inline constexpr unsigned kDomains = 5;  // 1 to 5
}  // namespace vfmail

// One domain's settings as the processor holds them, in its own units.
struct VfDomainSettings {
  std::uint8_t maxRatio = 0;
  std::uint8_t voltageMode = 0;    // bit 20
  std::uint16_t targetUnits = 0;   // 12 bits, 1/1024 V
  std::int16_t offsetUnits = 0;    // 11-bit two's complement, 1/1024 V
  std::uint32_t Word() const;
  static VfDomainSettings FromWord(std::uint32_t data);
  bool operator==(const VfDomainSettings&) const = default;
};

struct VfDomainSpec {
  bool present = true;
  std::uint8_t capMaxRatio = 0;
  std::uint8_t capBits = 0x7;  // bit 0: data bit 8, bit 1: bit 9, bit 2: bit 10
  VfDomainSettings settings;
  std::uint8_t readCapabilitiesCode = 0, readSettingsCode = 0, writeSettingsCode = 0;
  bool unsteady = false;  // two readings of an answer never agree in either half
  std::uint64_t busyNs = 0;  // a command for this domain keeps the mailbox busy this long; 0: the mailbox's
};

struct VfMailboxSettings {
  std::uint64_t busyNs = 10'000;  // after each command, unless its domain says otherwise
  bool staysBusy = false;
  std::array<VfDomainSpec, vfmail::kDomains> domains{};  // [d - 1]
};

// A write command the mailbox completed.
struct VfWriteRecord {
  std::uint8_t domain;
  std::uint32_t data;
  std::uint8_t code;  // 0: taken
  std::uint64_t atNs;
};

class VfMailbox : public RangeDevice {
 public:
  VfMailbox(Machine& m, const VfMailboxSettings& settings);

  // The mailbox is an MSR, so it decodes no range; the machine owns it as a device for its
  // lifetime and so that reports can find it.
  std::string_view Name() const override { return "vf-mailbox"; }
  AccessStatus Read(std::uint32_t, unsigned, std::uint32_t& value) override { value = ~0u; return AccessStatus::Unclaimed; }
  AccessStatus Write(std::uint32_t, unsigned, std::uint32_t) override { return AccessStatus::Unclaimed; }
  std::uint32_t Peek(std::uint32_t, unsigned) const override { return ~0u; }

  const VfMailboxSettings& Board() const { return board_; }
  // Settings of domain d (1 to 5) now and at the start of this boot, and the writes since.
  const VfDomainSettings& Current(unsigned d) const { return current_[d - 1]; }
  const VfDomainSettings& AtBootStart(unsigned d) const { return atStart_[d - 1]; }
  const std::vector<VfWriteRecord>& Writes() const { return writes_; }
  std::uint64_t Commands() const { return commands_; }
  std::uint64_t BootStartNs() const { return bootStartNs_; }

 private:
  struct Port : MsrHandler {
    explicit Port(VfMailbox& mb) : mb(mb) {}
    std::uint64_t Read(std::uint64_t) override { return mb.CpuRead(); }
    std::uint64_t Write(std::uint64_t, std::uint64_t value) override { return mb.CpuWrite(value); }
    VfMailbox& mb;
  };
  std::uint64_t CpuRead();
  std::uint64_t CpuWrite(std::uint64_t value);
  void Complete();
  void Reset(ResetKind kind);
  void Show() { m_.SetMsr(vfmail::kMsr, reg_); }  // what `get` and reports peek

  Machine& m_;
  VfMailboxSettings board_;
  Port port_{*this};
  std::array<VfDomainSettings, vfmail::kDomains> current_{}, atStart_{};
  std::uint64_t reg_ = 0;
  TimedEvent completion_;
  bool unsteady_ = false;       // the answer now in the register is of an unsteady domain
  std::uint32_t unsteadyReads_ = 0;
  std::vector<VfWriteRecord> writes_;
  std::uint64_t commands_ = 0, bootStartNs_ = 0;
};

// Board section "cpu.vf_mailbox" (docs/boards.md).
VfMailbox& AddVfMailbox(Machine& m, const VfMailboxSettings& settings);

// The processor's units and millivolts, rounded to the nearest (for boards and reports).
std::int32_t VfUnitsFromMv(std::int32_t mv);
std::int32_t VfMvFromUnits(std::int32_t units);

}  // namespace sim::hw
