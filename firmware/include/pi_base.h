// Basic UEFI PI types as the modules use them: status values, GUIDs, boot modes.
// Written from the PI specification's definitions for a 32-bit (IA-32) processor.
#pragma once
#include <cstddef>
#include <cstdint>

using UINT8 = std::uint8_t;
using UINT16 = std::uint16_t;
using UINT32 = std::uint32_t;
using UINT64 = std::uint64_t;
using INT16 = std::int16_t;
using INT32 = std::int32_t;
using UINTN = std::uint32_t;  // natural width of the 32-bit processor
using BOOLEAN = std::uint8_t;
using CHAR16 = char16_t;
using VOID = void;

// Pointer members count as 4 bytes in the structure offsets asserted across these headers, so a
// 64-bit build must stop here rather than shift them.
static_assert(sizeof(void*) == 4, "the modules and the simulator are 32-bit builds");

using EFI_STATUS = UINTN;
// Bit 31 is the top bit of the 32-bit EFI_STATUS. Each error below is this bit ORed with its code,
// so EFI_NOT_FOUND is 0x8000000E.
inline constexpr EFI_STATUS kErrorBit = 0x80000000u;
inline constexpr EFI_STATUS EFI_SUCCESS = 0;
inline constexpr EFI_STATUS EFI_LOAD_ERROR = kErrorBit | 1;
inline constexpr EFI_STATUS EFI_INVALID_PARAMETER = kErrorBit | 2;
inline constexpr EFI_STATUS EFI_UNSUPPORTED = kErrorBit | 3;
inline constexpr EFI_STATUS EFI_BAD_BUFFER_SIZE = kErrorBit | 4;
inline constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = kErrorBit | 5;
inline constexpr EFI_STATUS EFI_NOT_READY = kErrorBit | 6;
inline constexpr EFI_STATUS EFI_DEVICE_ERROR = kErrorBit | 7;
inline constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = kErrorBit | 9;
inline constexpr EFI_STATUS EFI_NOT_FOUND = kErrorBit | 14;
inline constexpr EFI_STATUS EFI_TIMEOUT = kErrorBit | 18;

// Looks at the top bit alone: EFI_SUCCESS and any nonzero status without bit 31 count as no error.
// Comparing with EFI_SUCCESS instead is a stricter test.
constexpr bool EFI_ERROR(EFI_STATUS s) { return (s & kErrorBit) != 0; }

// The fields fill 4 + 2 + 2 + 8 = 16 bytes without padding, which lets a GUID be compared as raw
// memory as well as by field.
struct EFI_GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16);

// Compares member by member instead of casting to wider words, because a reinterpret_cast is not
// allowed in a constant expression and this function can run at compile time.
constexpr bool GuidEquals(const EFI_GUID& a, const EFI_GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

using EFI_BOOT_MODE = UINT32;
inline constexpr EFI_BOOT_MODE BOOT_WITH_FULL_CONFIGURATION = 0x00;
inline constexpr EFI_BOOT_MODE BOOT_WITH_MINIMAL_CONFIGURATION = 0x01;
inline constexpr EFI_BOOT_MODE BOOT_ASSUMING_NO_CONFIGURATION_CHANGES = 0x02;
inline constexpr EFI_BOOT_MODE BOOT_WITH_FULL_CONFIGURATION_PLUS_DIAGNOSTICS = 0x03;
inline constexpr EFI_BOOT_MODE BOOT_WITH_DEFAULT_SETTINGS = 0x04;
inline constexpr EFI_BOOT_MODE BOOT_ON_S4_RESUME = 0x05;
inline constexpr EFI_BOOT_MODE BOOT_ON_S5_RESUME = 0x06;
inline constexpr EFI_BOOT_MODE BOOT_WITH_MFG_MODE_SETTINGS = 0x07;
// The values are not consecutive: they jump from 0x07 to 0x10 and from 0x12 to 0x20. Test a mode
// by its name, not as an index into a dense table.
inline constexpr EFI_BOOT_MODE BOOT_ON_S2_RESUME = 0x10;
inline constexpr EFI_BOOT_MODE BOOT_ON_S3_RESUME = 0x11;
inline constexpr EFI_BOOT_MODE BOOT_ON_FLASH_UPDATE = 0x12;
inline constexpr EFI_BOOT_MODE BOOT_IN_RECOVERY_MODE = 0x20;

using EFI_STATUS_CODE_TYPE = UINT32;
using EFI_STATUS_CODE_VALUE = UINT32;
inline constexpr EFI_STATUS_CODE_TYPE EFI_PROGRESS_CODE = 0x00000001;
inline constexpr EFI_STATUS_CODE_TYPE EFI_ERROR_CODE = 0x00000002;
inline constexpr EFI_STATUS_CODE_TYPE EFI_DEBUG_CODE = 0x00000003;

// HeaderSize covers this 20-byte header and Size only the data that follows it, so a whole record
// spans HeaderSize + Size bytes.
struct EFI_STATUS_CODE_DATA {
  UINT16 HeaderSize;
  UINT16 Size;
  EFI_GUID Type;
};
static_assert(sizeof(EFI_STATUS_CODE_DATA) == 20);
