// The processor's voltage and ratio mailbox in MSR 0x150, as values: the command and data words
// of each kind of request, and what a reading of the register says. The register itself is
// reached by the mailbox routines; nothing here touches it.
//
// MSR 0x150: high half = command word (bits 7:0 code, bits 15:8 domain, bit 31 run/busy), low
// half = data word. After completion, bits 7:0 of the high half (39:32 of the register) hold the
// completion code, 0 = success. The halves are kept apart so that no 64-bit arithmetic is needed.
#pragma once
#include "firmware/agent_init/vf_records.h"

namespace agent_init {

inline constexpr UINT32 kVfMailboxMsr = 0x150;
inline constexpr UINT32 kVfRunBusy = 0x80000000u;  // command word bit 31 (register bit 63)

// Request kinds.
inline constexpr UINT8 kVfReadCapabilities = 0x01;
inline constexpr UINT8 kVfKind02 = 0x02;
inline constexpr UINT8 kVfReadSettings = 0x10;
inline constexpr UINT8 kVfWriteSettings = 0x11;
inline constexpr UINT8 kVfKind12 = 0x12;
inline constexpr UINT8 kVfKind13 = 0x13;
inline constexpr UINT8 kVfKind14 = 0x14;
inline constexpr UINT8 kVfKind15 = 0x15;

struct VfCommand {
  UINT32 Command;  // without the run bit
  UINT32 Data;
};

// The words of one request. `record` is read as the kind needs it: VfCapabilities for 0x01 and
// 0x02, VfSettings for 0x10 and 0x11, raw bytes (at least 3) for 0x13 and 0x15; the other kinds
// read nothing. An unknown kind gives two zero words.
VfCommand BuildVfCommand(const void* record, UINT8 kind);

// The register's high half as written to start a command.
constexpr UINT32 VfStartWord(UINT32 command) { return command | kVfRunBusy; }
constexpr bool VfBusy(UINT32 high) { return (high & kVfRunBusy) != 0; }
constexpr UINT8 VfCompletionCode(UINT32 high) { return UINT8(high & 0xFF); }
// Two readings taken apart in time describe one completed command when either half is equal.
constexpr bool VfReadingsAgree(UINT32 firstLow, UINT32 firstHigh, UINT32 secondLow, UINT32 secondHigh) {
  return firstHigh == secondHigh || firstLow == secondLow;
}

// A data word read back, as records. The Domain field is the caller's.
VfCapabilities VfCapabilitiesFromData(UINT32 data, UINT8 domain);
VfSettings VfSettingsFromData(UINT32 data, UINT8 domain);

}  // namespace agent_init
