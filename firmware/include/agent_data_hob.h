// The agent data block: the GUID-extension HOB in which AgentBringup leaves its results for the
// boot phases after PEI (hand-off values from the policies, the graphics GPIO state, the graphics
// port's saved block). A later phase outside this system is its consumer, so the layout is fixed
// byte by byte and every offset is pinned.
//
// Bytes named NotWritten* are ones the module's steps never set; the module decides what a fresh
// block holds there so that nothing of the Foundation's fresh-HOB contents leaks to the consumer.
#pragma once
#include <cstddef>

#include "firmware/include/agent_policy.h"
#include "firmware/include/pi_hob.h"

inline constexpr UINT16 kAgentDataHobLength = 0x84;
inline constexpr UINT8 kAgentDataAuxMarker = 2;  // AuxMarker always holds this

// PackedGpio*: descriptor Number in bits 6:0, ActiveHigh bit 0 in bit 7.
inline constexpr UINT8 kPackedGpioNumberMask = 0x7F;
inline constexpr UINT8 kPackedGpioActiveHigh = 0x80;

#pragma pack(push, 1)
struct AgentDataHob {
  EFI_HOB_GUID_TYPE Header;  // type 4, length 0x84, name kAgentDataHobGuid
  UINT8 Reserved0[12];       // 0
  UINT8 AuxMarker;           // kAgentDataAuxMarker
  UINT8 AuxPolicyByte;       // from AuxPolicyPpi when its flag allows, else 0
  UINT8 Reserved1[10];       // 0
  UINT8 PegSavedDataValid;   // 1 once the policy's saved block was copied in
  UINT8 NotWritten0[3];
  PegSavedData SavedData;    // the graphics port's saved block
  UINT16 HandOffWord;        // PcieConfig.HandOffWord by its revision gate, else 0
  UINT8 HandOffByte;         // PcieConfig.HandOffByte by its revision gate, else 0; 0 at end of an S3 PEI
  UINT8 NotWritten1[29];
  UINT32 GpioGatedMode;      // PlatformData.GpioGatedMode zero-extended; cleared by the GPIO sense
  UINT8 GpioMode;            // GpioConfig.Mode; cleared by the GPIO sense
  UINT8 PackedGpio[4];       // descriptors A..D, packed; written only in GPIO mode 1
  UINT8 HandOffByte2;        // PlatformData.HandOffByte2
  UINT8 NotWritten2[2];
  UINT8 PegRecoveryFlag;     // 1 after a slot-reset recovery that marks the block
  UINT8 NotWritten3[3];
};
#pragma pack(pop)
static_assert(offsetof(AgentDataHob, Header) == 0x00);
static_assert(offsetof(AgentDataHob, Header.Name) == 0x08);
static_assert(offsetof(AgentDataHob, Reserved0) == 0x18);
static_assert(offsetof(AgentDataHob, AuxMarker) == 0x24);
static_assert(offsetof(AgentDataHob, AuxPolicyByte) == 0x25);
static_assert(offsetof(AgentDataHob, Reserved1) == 0x26);
static_assert(offsetof(AgentDataHob, PegSavedDataValid) == 0x30);
static_assert(offsetof(AgentDataHob, NotWritten0) == 0x31);
static_assert(offsetof(AgentDataHob, SavedData) == 0x34);
static_assert(offsetof(AgentDataHob, HandOffWord) == 0x54);
static_assert(offsetof(AgentDataHob, HandOffByte) == 0x56);
static_assert(offsetof(AgentDataHob, NotWritten1) == 0x57);
static_assert(offsetof(AgentDataHob, GpioGatedMode) == 0x74);
static_assert(offsetof(AgentDataHob, GpioMode) == 0x78);
static_assert(offsetof(AgentDataHob, PackedGpio) == 0x79);
static_assert(offsetof(AgentDataHob, HandOffByte2) == 0x7D);
static_assert(offsetof(AgentDataHob, NotWritten2) == 0x7E);
static_assert(offsetof(AgentDataHob, PegRecoveryFlag) == 0x80);
static_assert(offsetof(AgentDataHob, NotWritten3) == 0x81);
static_assert(sizeof(AgentDataHob) == kAgentDataHobLength);

// Index of the descriptor whose level the GPIO sense reads (GpioD).
inline constexpr UINT32 kPackedGpioSensed = 3;
