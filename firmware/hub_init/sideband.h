// The hub's sideband interface: an indirect mailbox in the root-complex block through which the
// high-speed lanes and other hub-internal blocks are configured, and the table format every lane
// table of this module uses.
//
// A sideband address is the target port in bits 31:24 and the register offset in bits 15:0.
// Inside the lane ports, lanes are 0x200-byte register blocks: the block of an address is
// (address AND 0xFE00).
#pragma once
#include <cstdint>

#include "firmware/include/pi_base.h"
#include "firmware/platform/register_rows.h"
#include "firmware/platform/registers/root_complex.h"

namespace hub_init {

// Mailbox register fields (the registers: registers/root_complex.h).
inline constexpr std::uint16_t kSbOpcodeRead = 0x0600;
inline constexpr std::uint16_t kSbOpcodeWrite = 0x0700;
inline constexpr std::uint16_t kSbAllBytes = 0xF000;
inline constexpr std::uint8_t kSbBusy = 0x01;
inline constexpr std::uint8_t kSbStatusMask = 0x06;

// Bound of every mailbox busy wait: 10,000 reads of the command register. Each is an uncached
// register read of at least 100 ns, so the bound is at least 1 ms, where the mailbox finishes a
// command within a few microseconds. At expiry the operation reports wait_codes::kSidebandMailbox,
// gives up with EFI_TIMEOUT and starts nothing more (a second command must never overlap a busy
// one). No timer is involved, so a dead timer changes nothing here.
inline constexpr std::uint32_t kSidebandBusyPolls = 10000;

constexpr std::uint32_t SidebandAddress(std::uint8_t port, std::uint32_t block, std::uint32_t offset) {
  return static_cast<std::uint32_t>(port) << 24 | block | offset;
}
constexpr std::uint32_t LaneBlockOf(std::uint32_t address) { return address & 0xFE00; }

// EFI_DEVICE_ERROR when the mailbox reports an error status, EFI_TIMEOUT when it stays busy.
[[nodiscard]] EFI_STATUS SidebandRead(std::uint32_t rcba, std::uint32_t address, std::uint32_t* data);
[[nodiscard]] EFI_STATUS SidebandAndThenOr(std::uint32_t rcba, std::uint32_t address, std::uint32_t andMask,
                                           std::uint32_t orValue);

// One row of a lane table: SidebandAndThenOr(Address, AndMask, OrValue), in the one register-row
// format of the firmware (a 32-bit read-modify-write whose address is a sideband address). Lane
// rows carry no condition of their own: which lane blocks apply is the lane filter's to say.
using LaneRow = fwlib::RegisterRow;
constexpr LaneRow SidebandRow(std::uint32_t address, std::uint32_t andMask, std::uint32_t orValue) {
  return fwlib::AndThenOrRow(32, address, andMask, orValue);
}

// Per-port, per-speed tuning field: Key = port << 8 | generation.
struct TuningRow {
  std::uint32_t Key;
  std::uint32_t Address;
  std::uint32_t FieldMask;  // AND mask: the field is where it is 0
};
static_assert(sizeof(TuningRow) == 12);

// A view on a constant table.
using LaneRows = fwlib::RegisterRows;
struct TuningRows {
  const TuningRow* Rows;
  std::uint32_t Count;
};

// A row in lane block Block applies only when (StrapByte AND StrapMask) equals StrapValue; rows
// of blocks that no condition names always apply.
struct LaneCondition {
  std::uint16_t Block;
  std::uint8_t StrapMask;
  std::uint8_t StrapValue;
};
struct LaneFilter {
  const LaneCondition* Conditions;
  std::uint32_t Count;
  std::uint8_t StrapByte;
};
bool LaneAllowed(const LaneFilter* filter, std::uint32_t address);

// Applies lane rows through the sideband, in array order, skipping rows the filter (may be null)
// rejects; the sideband counterpart of fwlib::ApplyRows, which cannot carry the mailbox's status.
// A failing row never stops the later ones. Returns EFI_SUCCESS, or the first error.
[[nodiscard]] EFI_STATUS ApplyLaneRows(std::uint32_t rcba, LaneRows table, const LaneFilter* filter);

}  // namespace hub_init
