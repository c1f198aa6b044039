// The records through which the voltage and ratio step talks about one domain of the processor's
// settings mailbox: what the domain supports and what it is set to. Millivolts here; the mailbox
// itself carries 1/1024 V units (vf_conversions.h).
#pragma once
#include <cstddef>

#include "firmware/include/pi_base.h"

namespace agent_init {

#pragma pack(push, 1)
struct VfCapabilities {
  UINT8 CapMaxRatio;  // data bits 7:0
  UINT8 CapBit8;      // data bit 8
  UINT8 CapBit9;      // data bit 9
  UINT8 CapBit10;     // data bit 10
  UINT8 Domain;       // input: the domain asked about
};

struct VfSettings {
  UINT8 MaxRatio;        // data bits 7:0
  UINT8 VoltageMode;     // data bit 20
  UINT16 TargetVoltage;  // mV; data bits 19:8 in units
  INT16 VoltageOffset;   // mV; data bits 31:21, 11-bit two's complement in units
  UINT8 Domain;
  UINT8 Unused;  // kept 0 so that comparing whole records compares the fields
};
#pragma pack(pop)
static_assert(offsetof(VfCapabilities, Domain) == 4);
static_assert(sizeof(VfCapabilities) == 5);
static_assert(offsetof(VfSettings, VoltageMode) == 1);
static_assert(offsetof(VfSettings, TargetVoltage) == 2);
static_assert(offsetof(VfSettings, VoltageOffset) == 4);
static_assert(offsetof(VfSettings, Domain) == 6);
static_assert(sizeof(VfSettings) == 8);

}  // namespace agent_init
