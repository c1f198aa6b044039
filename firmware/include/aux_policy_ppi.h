// AuxPolicyPpi: produced outside this system. AgentBringup reads two things from it, both behind
// pointers: a flags byte, and, when the flag bit allows, one byte of a larger platform record that
// it copies into the agent data block. Everything else in the interface and in that record belongs
// to the producer.
#pragma once
#include <cstddef>

#include "firmware/include/pi_base.h"

// Flags bit: the record's byte is valid and is copied.
inline constexpr UINT8 kAuxPolicyFlagCopyByte = 1u << 4;
inline constexpr UINT32 kAuxPolicyRecordByteOffset = 0x301;

#pragma pack(push, 1)
struct AuxPolicyRecord {
  UINT8 Reserved0[kAuxPolicyRecordByteOffset];
  UINT8 AuxPolicyByte;  // copied into the agent data block
};

struct AuxPolicyPpi {
  UINT8 Reserved0[4];
  UINT8* Flags;  // kAuxPolicyFlag* bits
  UINT8 Reserved1[4];
  AuxPolicyRecord** Record;  // a pointer to the pointer of the record
};
#pragma pack(pop)
static_assert(offsetof(AuxPolicyRecord, AuxPolicyByte) == 0x301);
static_assert(sizeof(AuxPolicyRecord) == 0x302);
static_assert(offsetof(AuxPolicyPpi, Flags) == 0x04);
static_assert(offsetof(AuxPolicyPpi, Record) == 0x0C);
static_assert(sizeof(AuxPolicyPpi) == 0x10);
