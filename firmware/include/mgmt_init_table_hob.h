// MgmtInitTableHob: the GUID-extension HOB through which the hub module hands a later phase the
// management controller's init table when the controller holds a different one. Its length
// (413 bytes) is not a multiple of 8: the record is byte-packed and the HOB length is exactly its
// size.
#pragma once
#include <cstddef>

#include "firmware/include/pi_hob.h"

inline constexpr UINT32 kMgmtInitTableMaxBytes = 384;

#pragma pack(push, 1)
struct MgmtInitTableHob {
  EFI_HOB_GUID_TYPE Header;                // type 4, length 413, name kMgmtInitTableHobGuid
  UINT32 TableLength;                      // size of the selected table, 0 when none applies
  UINT8 Mismatch;                          // 1: the controller's table differs; the copy follows
  UINT8 Table[kMgmtInitTableMaxBytes];     // the table as the hub module holds it (when Mismatch)
};
#pragma pack(pop)
static_assert(sizeof(MgmtInitTableHob) == 413);
static_assert(offsetof(MgmtInitTableHob, TableLength) == 24);
static_assert(offsetof(MgmtInitTableHob, Mismatch) == 28);
static_assert(offsetof(MgmtInitTableHob, Table) == 29);
