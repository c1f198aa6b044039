// The PEI services table, PPI and notify descriptors of the PI specification, as the modules
// call them. Every service takes the services pointer first; EFIAPI is the default C calling
// convention on IA-32.
#pragma once
#include "firmware/include/pi_base.h"

// Declared ahead because the function pointer types below name these structures before their
// members can be defined.
struct EFI_PEI_SERVICES;
struct EFI_PEI_PPI_DESCRIPTOR;
struct EFI_PEI_NOTIFY_DESCRIPTOR;

inline constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_PIC = 0x00000001;
inline constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_PPI = 0x00000010;
inline constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK = 0x00000020;
inline constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH = 0x00000040;
// A mask, not a type of its own: 0x20 | 0x40 selects either kind of notification.
inline constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES = 0x00000060;
// Descriptor lists are passed without a count, so the last entry must have this bit ORed into its
// flags; without it the reader runs on past the array. A list with a single PPI uses 0x80000010.
inline constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST = 0x80000000;

using EFI_PEIM_NOTIFY_ENTRY_POINT = EFI_STATUS (*)(const EFI_PEI_SERVICES** PeiServices,
                                                   const EFI_PEI_NOTIFY_DESCRIPTOR* NotifyDescriptor,
                                                   void* Ppi);

// Holds pointers to the GUID and the interface, not copies, so both must stay valid for as long as
// the PPI can be located. A descriptor on the stack of a returning function would dangle.
struct EFI_PEI_PPI_DESCRIPTOR {
  UINTN Flags;
  const EFI_GUID* Guid;
  const void* Ppi;
};
static_assert(sizeof(EFI_PEI_PPI_DESCRIPTOR) == 12);

// Has the same size and the same Flags and Guid positions as EFI_PEI_PPI_DESCRIPTOR. Only the
// flags tell whether the third word is an interface or a function to call.
struct EFI_PEI_NOTIFY_DESCRIPTOR {
  UINTN Flags;
  const EFI_GUID* Guid;
  EFI_PEIM_NOTIFY_ENTRY_POINT Notify;
};
static_assert(sizeof(EFI_PEI_NOTIFY_DESCRIPTOR) == 12);

// Takes 24 bytes, so service slot n, counted from 0, lies at offset 24 + 4 * n in the table below.
struct EFI_TABLE_HEADER {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  UINT32 CRC32;
  UINT32 Reserved;
};
static_assert(sizeof(EFI_TABLE_HEADER) == 24);

// "PEI SERV" read as a little-endian 64-bit value.
inline constexpr UINT64 PEI_SERVICES_SIGNATURE = 0x5652455320494550ull;

using PeiServicesPtr = const EFI_PEI_SERVICES**;
using EFI_PEI_FILE_HANDLE = const void*;

using EFI_PEI_INSTALL_PPI = EFI_STATUS (*)(PeiServicesPtr, const EFI_PEI_PPI_DESCRIPTOR* PpiList);
using EFI_PEI_REINSTALL_PPI = EFI_STATUS (*)(PeiServicesPtr, const EFI_PEI_PPI_DESCRIPTOR* OldPpi,
                                             const EFI_PEI_PPI_DESCRIPTOR* NewPpi);
using EFI_PEI_LOCATE_PPI = EFI_STATUS (*)(PeiServicesPtr, const EFI_GUID* Guid, UINTN Instance,
                                          EFI_PEI_PPI_DESCRIPTOR** PpiDescriptor, void** Ppi);
using EFI_PEI_NOTIFY_PPI = EFI_STATUS (*)(PeiServicesPtr, const EFI_PEI_NOTIFY_DESCRIPTOR* NotifyList);
using EFI_PEI_GET_BOOT_MODE = EFI_STATUS (*)(PeiServicesPtr, EFI_BOOT_MODE* BootMode);
using EFI_PEI_SET_BOOT_MODE = EFI_STATUS (*)(PeiServicesPtr, EFI_BOOT_MODE BootMode);
using EFI_PEI_GET_HOB_LIST = EFI_STATUS (*)(PeiServicesPtr, void** HobList);
using EFI_PEI_CREATE_HOB = EFI_STATUS (*)(PeiServicesPtr, UINT16 Type, UINT16 Length, void** Hob);
using EFI_PEI_ALLOCATE_POOL = EFI_STATUS (*)(PeiServicesPtr, UINTN Size, void** Buffer);
using EFI_PEI_COPY_MEM = void (*)(void* Destination, const void* Source, UINTN Length);
using EFI_PEI_SET_MEM = void (*)(void* Buffer, UINTN Size, UINT8 Value);
using EFI_PEI_REPORT_STATUS_CODE = EFI_STATUS (*)(PeiServicesPtr, EFI_STATUS_CODE_TYPE Type,
                                                  EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                                  const EFI_GUID* CallerId,
                                                  const EFI_STATUS_CODE_DATA* Data);
using EFI_PEI_RESET_SYSTEM = EFI_STATUS (*)(PeiServicesPtr);
// Services the modules never call keep their slot as an opaque pointer.
using EFI_PEI_UNUSED_SERVICE = void*;

// The order of the members is a binary contract with the PEI core, which fills in the table. A
// slot that is added, removed or moved makes later calls jump to the wrong service, which is why
// unused ones stay in place. LocatePpi is slot 2, at 24 + 2 * 4 = 32.
struct EFI_PEI_SERVICES {
  EFI_TABLE_HEADER Hdr;
  EFI_PEI_INSTALL_PPI InstallPpi;
  EFI_PEI_REINSTALL_PPI ReInstallPpi;
  EFI_PEI_LOCATE_PPI LocatePpi;
  EFI_PEI_NOTIFY_PPI NotifyPpi;
  EFI_PEI_GET_BOOT_MODE GetBootMode;
  EFI_PEI_SET_BOOT_MODE SetBootMode;
  // Returns the start of the list through a void pointer; HobListStart is the wrapper that the HOB
  // searches build on.
  EFI_PEI_GET_HOB_LIST GetHobList;
  // The length argument is a UINT16 and covers the header as well as the payload, like HobLength.
  EFI_PEI_CREATE_HOB CreateHob;
  EFI_PEI_UNUSED_SERVICE FfsFindNextVolume;
  EFI_PEI_UNUSED_SERVICE FfsFindNextFile;
  EFI_PEI_UNUSED_SERVICE FfsFindSectionData;
  EFI_PEI_UNUSED_SERVICE InstallPeiMemory;
  EFI_PEI_UNUSED_SERVICE AllocatePages;
  EFI_PEI_ALLOCATE_POOL AllocatePool;
  // CopyMem and SetMem break the pattern of their neighbours: they take no services pointer and
  // return no status, so there is no failure to check.
  EFI_PEI_COPY_MEM CopyMem;
  // The size comes before the fill value, the reverse of memset. Both are integers, so swapped
  // arguments would compile.
  EFI_PEI_SET_MEM SetMem;
  // The bounded waits report an expired bound through this slot, with the wait's code as the value
  // and the instance telling identical waits apart.
  EFI_PEI_REPORT_STATUS_CODE ReportStatusCode;
  EFI_PEI_RESET_SYSTEM ResetSystem;
  EFI_PEI_UNUSED_SERVICE CpuIo;
  EFI_PEI_UNUSED_SERVICE PciCfg;
  EFI_PEI_UNUSED_SERVICE FfsFindFileByName;
  EFI_PEI_UNUSED_SERVICE FfsGetFileInfo;
  EFI_PEI_UNUSED_SERVICE FfsGetVolumeInfo;
  EFI_PEI_UNUSED_SERVICE RegisterForShadow;
  EFI_PEI_UNUSED_SERVICE FindSectionData3;
  EFI_PEI_UNUSED_SERVICE FfsGetFileInfo2;
  EFI_PEI_UNUSED_SERVICE ResetSystem2;
  EFI_PEI_UNUSED_SERVICE FreePages;
};
// Spot checks across the table: a slot that slips in or out before a checked member fails the
// build here instead of misdirecting a call at boot.
static_assert(offsetof(EFI_PEI_SERVICES, InstallPpi) == 24);
static_assert(offsetof(EFI_PEI_SERVICES, LocatePpi) == 32);
static_assert(offsetof(EFI_PEI_SERVICES, NotifyPpi) == 36);
static_assert(offsetof(EFI_PEI_SERVICES, GetBootMode) == 40);
static_assert(offsetof(EFI_PEI_SERVICES, CreateHob) == 52);
static_assert(offsetof(EFI_PEI_SERVICES, AllocatePool) == 76);
static_assert(offsetof(EFI_PEI_SERVICES, SetMem) == 84);
static_assert(offsetof(EFI_PEI_SERVICES, ReportStatusCode) == 88);
static_assert(offsetof(EFI_PEI_SERVICES, ResetSystem) == 92);
// 28 slots of 4 bytes after the 24-byte header give 136, which also covers changes after the last
// offset checked above.
static_assert(sizeof(EFI_PEI_SERVICES) == 136);

// Module entry point: file handle, then the services pointer.
using EFI_PEIM_ENTRY_POINT = EFI_STATUS (*)(EFI_PEI_FILE_HANDLE FileHandle, PeiServicesPtr PeiServices);
