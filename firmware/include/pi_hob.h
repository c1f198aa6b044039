// Hand-off block (HOB) headers of the PI specification that the modules and the Foundation use.
#pragma once
#include "firmware/include/pi_base.h"

inline constexpr UINT16 EFI_HOB_TYPE_HANDOFF = 0x0001;
inline constexpr UINT16 EFI_HOB_TYPE_MEMORY_ALLOCATION = 0x0002;
inline constexpr UINT16 EFI_HOB_TYPE_RESOURCE_DESCRIPTOR = 0x0003;
inline constexpr UINT16 EFI_HOB_TYPE_GUID_EXTENSION = 0x0004;
// Marks where a walk over the list stops. It has to be tested before the type is matched or the
// length is used to step on.
inline constexpr UINT16 EFI_HOB_TYPE_END_OF_HOB_LIST = 0xFFFF;

// HobLength includes this header, since the next HOB is found by adding it to the address of the
// current one. Being 16 bits wide, it limits one HOB to 65535 bytes.
struct EFI_HOB_GENERIC_HEADER {
  UINT16 HobType;
  UINT16 HobLength;
  UINT32 Reserved;
};
static_assert(sizeof(EFI_HOB_GENERIC_HEADER) == 8);

using EFI_PHYSICAL_ADDRESS = UINT64;

// The 64-bit fields start at 8 + 4 + 4 = 16, a multiple of 8, so the layout is the same whether
// the compiler aligns UINT64 to 4 or to 8 bytes on IA-32.
struct EFI_HOB_HANDOFF_INFO_TABLE {
  EFI_HOB_GENERIC_HEADER Header;
  UINT32 Version;
  EFI_BOOT_MODE BootMode;
  EFI_PHYSICAL_ADDRESS EfiMemoryTop;
  EFI_PHYSICAL_ADDRESS EfiMemoryBottom;
  EFI_PHYSICAL_ADDRESS EfiFreeMemoryTop;
  EFI_PHYSICAL_ADDRESS EfiFreeMemoryBottom;
  EFI_PHYSICAL_ADDRESS EfiEndOfHobList;
};
static_assert(offsetof(EFI_HOB_HANDOFF_INFO_TABLE, BootMode) == 12);
static_assert(offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiMemoryTop) == 16);
static_assert(sizeof(EFI_HOB_HANDOFF_INFO_TABLE) == 56);

using EFI_RESOURCE_TYPE = UINT32;
using EFI_RESOURCE_ATTRIBUTE_TYPE = UINT32;
inline constexpr EFI_RESOURCE_TYPE EFI_RESOURCE_SYSTEM_MEMORY = 0x00000000;
inline constexpr EFI_RESOURCE_TYPE EFI_RESOURCE_MEMORY_MAPPED_IO = 0x00000001;
// The attributes are single bits to be ORed together: present, initialized and tested memory
// carries 0x7.
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_PRESENT = 0x00000001;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_INITIALIZED = 0x00000002;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_TESTED = 0x00000004;

struct EFI_HOB_RESOURCE_DESCRIPTOR {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_GUID Owner;
  EFI_RESOURCE_TYPE ResourceType;
  EFI_RESOURCE_ATTRIBUTE_TYPE ResourceAttribute;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  // A length in bytes, not an end address: the range stops just before PhysicalStart +
  // ResourceLength.
  UINT64 ResourceLength;
};
static_assert(offsetof(EFI_HOB_RESOURCE_DESCRIPTOR, ResourceType) == 24);
static_assert(offsetof(EFI_HOB_RESOURCE_DESCRIPTOR, PhysicalStart) == 32);
static_assert(sizeof(EFI_HOB_RESOURCE_DESCRIPTOR) == 48);

using EFI_MEMORY_TYPE = UINT32;
struct EFI_HOB_MEMORY_ALLOCATION_HEADER {
  EFI_GUID Name;
  EFI_PHYSICAL_ADDRESS MemoryBaseAddress;
  UINT64 MemoryLength;
  EFI_MEMORY_TYPE MemoryType;
  // Fills the header to 16 + 8 + 8 + 4 + 4 = 40 bytes, so the full HOB is 48 bytes under either
  // UINT64 alignment.
  UINT8 Reserved[4];
};
struct EFI_HOB_MEMORY_ALLOCATION {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_HOB_MEMORY_ALLOCATION_HEADER AllocDescriptor;
};
static_assert(offsetof(EFI_HOB_MEMORY_ALLOCATION, AllocDescriptor.MemoryBaseAddress) == 24);
static_assert(sizeof(EFI_HOB_MEMORY_ALLOCATION) == 48);

// The payload begins at offset 24 and is HobLength - 24 bytes long. For MgmtInitTableHob that is
// 413 - 24 = 389 bytes: 4 for the length, 1 for the flag and 384 for the table.
struct EFI_HOB_GUID_TYPE {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_GUID Name;
  // Data follows.
};
static_assert(sizeof(EFI_HOB_GUID_TYPE) == 24);
