// Walking the HOB list: standard PI headers, type 0xFFFF ends the list.
#pragma once
#include <cstdint>

#include "firmware/include/pi_hob.h"
#include "firmware/include/pi_pei.h"

namespace fwlib {

// GetHobList through the services table found by ServicesTableFromIdt; status not examined.
void* HobListStart();
// From start, the first HOB of that type, stepping by each HOB's length; null at the end.
void* NextHobOfType(UINT16 type, const void* start);
// The first GUID-extension HOB at or after start whose name is guid; null when the list ends.
void* NextGuidHob(const EFI_GUID& guid, const void* start);
void* FirstGuidHob(const EFI_GUID& guid);

// True when [address, address + length) lies wholly inside one range the HOB list describes as
// memory: the temporary memory the Foundation runs in (the hand-off table's EfiMemoryBottom to
// EfiMemoryTop: cache-as-RAM before permanent memory), a memory-allocation HOB, or a
// system-memory resource descriptor. For addresses that come from outside input.
bool RangeInHobMemory(const void* hobList, std::uint32_t address, std::uint32_t length);

}  // namespace fwlib
