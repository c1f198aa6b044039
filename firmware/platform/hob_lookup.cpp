#include "firmware/platform/hob_lookup.h"

#include "firmware/platform/pei_services.h"
#include "firmware/platform/status.h"

namespace fwlib {
namespace {
using UnalignedQword = UINT64 __attribute__((aligned(1), may_alias));

const EFI_HOB_GENERIC_HEADER* Header(const void* hob) { return static_cast<const EFI_HOB_GENERIC_HEADER*>(hob); }

const void* Following(const void* hob) { return static_cast<const UINT8*>(hob) + Header(hob)->HobLength; }

// Names compare as two 64-bit halves.
bool SameName(const EFI_GUID& a, const EFI_GUID& b) {
  const auto* pa = reinterpret_cast<const UnalignedQword*>(&a);
  const auto* pb = reinterpret_cast<const UnalignedQword*>(&b);
  return pa[0] == pb[0] && pa[1] == pb[1];
}
}  // namespace

void* HobListStart() {
  PeiServicesPtr s = ServicesTableFromIdt();
  void* list = nullptr;
  // Not examined: a failed call leaves the list null, which every walk treats as empty.
  IgnoreStatus((*s)->GetHobList(s, &list));
  return list;
}

void* NextHobOfType(UINT16 type, const void* start) {
  const void* hob = start;
  // A zero length would never advance; it ends the walk like the end-of-list HOB does.
  while (hob != nullptr && Header(hob)->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST) {
    if (Header(hob)->HobType == type) return const_cast<void*>(hob);
    if (Header(hob)->HobLength == 0) return nullptr;
    hob = Following(hob);
  }
  return nullptr;
}

void* NextGuidHob(const EFI_GUID& guid, const void* start) {
  const void* hob = NextHobOfType(EFI_HOB_TYPE_GUID_EXTENSION, start);
  while (hob != nullptr) {
    if (SameName(static_cast<const EFI_HOB_GUID_TYPE*>(hob)->Name, guid)) return const_cast<void*>(hob);
    hob = NextHobOfType(EFI_HOB_TYPE_GUID_EXTENSION, Following(hob));
  }
  return nullptr;
}

void* FirstGuidHob(const EFI_GUID& guid) { return NextGuidHob(guid, HobListStart()); }

bool RangeInHobMemory(const void* hobList, std::uint32_t address, std::uint32_t length) {
  const std::uint64_t first = address;
  const std::uint64_t end = first + length;  // exclusive; cannot overflow 64 bits
  const auto inside = [first, end](std::uint64_t start, std::uint64_t size) {
    return first >= start && end - start <= size;
  };
  for (const void* hob = hobList; hob != nullptr && Header(hob)->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST;
       hob = Following(hob)) {
    switch (Header(hob)->HobType) {
      case EFI_HOB_TYPE_HANDOFF: {
        const auto* h = static_cast<const EFI_HOB_HANDOFF_INFO_TABLE*>(hob);
        if (h->EfiMemoryTop > h->EfiMemoryBottom && inside(h->EfiMemoryBottom, h->EfiMemoryTop - h->EfiMemoryBottom))
          return true;
        break;
      }
      case EFI_HOB_TYPE_MEMORY_ALLOCATION: {
        const auto& a = static_cast<const EFI_HOB_MEMORY_ALLOCATION*>(hob)->AllocDescriptor;
        if (inside(a.MemoryBaseAddress, a.MemoryLength)) return true;
        break;
      }
      case EFI_HOB_TYPE_RESOURCE_DESCRIPTOR: {
        const auto* r = static_cast<const EFI_HOB_RESOURCE_DESCRIPTOR*>(hob);
        if (r->ResourceType == EFI_RESOURCE_SYSTEM_MEMORY && inside(r->PhysicalStart, r->ResourceLength)) return true;
        break;
      }
      default: break;
    }
    // A zero length would never advance: it ends the walk as the end of the list does.
    if (Header(hob)->HobLength == 0) return false;
  }
  return false;
}

}  // namespace fwlib
