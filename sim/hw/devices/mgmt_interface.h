// The hub's management-controller interface, 0:22.0. The firmware asks for the controller's
// init-table identifier by writing 0x70000001 to + 0x4C; the controller reports ready
// (bits 31:28 of + 0x40 read 0x7) after a board-chosen delay, or never, and then holds the
// identifier of the table it has at + 0x68. Writing 0x70000000 to + 0x4C ends the request.
// It has a 16-byte memory BAR; the rest of its configuration space is plain storage.
#pragma once
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

namespace mgmt {
inline constexpr std::uint32_t kStatus = 0x40, kRequest = 0x4C, kTableId = 0x68;
inline constexpr std::uint32_t kAskTable = 0x70000001, kRelease = 0x70000000;
inline constexpr std::uint32_t kReady = 0x70000000, kStateMask = 0xF0000000;
}  // namespace mgmt

class MgmtInterface : public PciFunction {
 public:
  MgmtInterface(Machine& m, const PciIdentity& id, std::uint32_t tableId);

  void SetReadyAfterNs(std::uint64_t ns) { readyAfterNs_ = ns; }
  void SetNeverReady(bool never) { neverReady_ = never; }
  std::uint32_t Requests() const { return requests_; }

 private:
  void RequestWritten(std::uint32_t request);
  std::uint64_t readyAfterNs_ = 50'000;
  bool neverReady_ = false;
  std::uint32_t requests_ = 0;
  TimedEvent ready_;
};

// Board section "hub.mgmt": present, table_id, ready_after_us, never_ready. Identifiers follow
// the LPC bridge's.
struct MgmtSettings {
  bool present = true;
  std::uint32_t tableId = 0;
  std::uint64_t readyAfterNs = 50'000;
  bool neverReady = false;
};
MgmtInterface* AddMgmtInterface(Machine& m, const LpcBridge& lpc, const MgmtSettings& settings);

}  // namespace sim::hw
