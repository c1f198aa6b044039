// The agent policy: the platform's configuration of the system agent, built and installed by a
// module outside this system before AgentBringup runs. AgentBringup reads it through the PPI's
// interface pointer and writes a few results back into it (the graphics sizes, the graphics-port
// option rewrites), which later consumers read from the same record.
//
// This is a memory interface between separately built 32-bit modules and it is byte-packed: every
// field follows the previous one without a gap, so 32-bit pointers sit at odd offsets. Every
// offset below is pinned. Bytes this system never reads are named Reserved*; the producer owns
// what they hold.
//
// Fields that only exist from some Revision onward are listed with their gate in
// agent_policy_revision.h; a reader checks the gate before it reads them.
#pragma once
#include <cstddef>

#include "firmware/include/pi_base.h"

#pragma pack(push, 1)

// Base addresses and platform values.
struct AgentPlatformData {
  UINT8 Reserved0[4];
  UINT32 MchBarBase;  // base of the MchBar block
  UINT32 DmiBarBase;  // base of the DmiBar block
  UINT32 EpBarBase;   // base of the EpBar block
  UINT8 Reserved1[8];
  UINT32 AuxBar1Base;  // programmed at MchBar + 0x5420
  UINT8 Reserved2[6];
  UINT32 AuxBar2Base;  // programmed at MchBar + 0x5408, one processor class only
  UINT8 Reserved3[2];
  UINT8 GpioGatedMode;      // copied to the agent data block
  UINT16 IgdSubsystemBits;  // ORed into 0:2.0 + 0x2E when the sensed GPIO is active
  UINT8 Reserved4[4];
  UINT8 HandOffByte2;  // copied to the agent data block
};
static_assert(offsetof(AgentPlatformData, MchBarBase) == 0x04);
static_assert(offsetof(AgentPlatformData, DmiBarBase) == 0x08);
static_assert(offsetof(AgentPlatformData, EpBarBase) == 0x0C);
static_assert(offsetof(AgentPlatformData, AuxBar1Base) == 0x18);
static_assert(offsetof(AgentPlatformData, AuxBar2Base) == 0x22);
static_assert(offsetof(AgentPlatformData, GpioGatedMode) == 0x28);
static_assert(offsetof(AgentPlatformData, IgdSubsystemBits) == 0x29);
static_assert(offsetof(AgentPlatformData, HandOffByte2) == 0x2F);
static_assert(sizeof(AgentPlatformData) == 0x30);

// Integrated graphics device settings.
struct AgentGraphicsConfig {
  UINT16 MmioSize;       // MiB of device space below 4 GB; written back unless MiscConfig.MmioSizeFixed
  UINT16 IgdAuxSize;     // written 0 when the integrated device is disabled
  UINT8 GmsCode;         // graphics memory size code (5 bits); written 0 when the device is disabled
  UINT8 IgdEnableMode;   // 0 disable, 1 enable, other: enable unless an external display is primary
  UINT8 PrimaryDisplay;  // 0: the integrated device is primary
  UINT8 ApertureSize;    // 1, 2 or other: selects the aperture code
  UINT32 TempMmioBase;   // temporary base of the device's registers during its early init
  UINT8 IgdExtraControl;  // gated: 1 = set bit 3 of device register 0xC7204
};
static_assert(offsetof(AgentGraphicsConfig, MmioSize) == 0x00);
static_assert(offsetof(AgentGraphicsConfig, IgdAuxSize) == 0x02);
static_assert(offsetof(AgentGraphicsConfig, GmsCode) == 0x04);
static_assert(offsetof(AgentGraphicsConfig, IgdEnableMode) == 0x05);
static_assert(offsetof(AgentGraphicsConfig, PrimaryDisplay) == 0x06);
static_assert(offsetof(AgentGraphicsConfig, ApertureSize) == 0x07);
static_assert(offsetof(AgentGraphicsConfig, TempMmioBase) == 0x08);
static_assert(offsetof(AgentGraphicsConfig, IgdExtraControl) == 0x0C);
static_assert(sizeof(AgentGraphicsConfig) == 0x0D);

struct AgentMiscConfig {
  UINT8 Reserved0[3];
  UINT8 MmioSizeFixed;  // nonzero: GraphicsConfig.MmioSize is left as the platform set it
};
static_assert(offsetof(AgentMiscConfig, MmioSizeFixed) == 0x03);
static_assert(sizeof(AgentMiscConfig) == 4);

inline constexpr UINT32 kPegPorts = 3;     // root ports 0:1.0, 0:1.1, 0:1.2
inline constexpr UINT32 kPegLanes = 16;    // lanes 0..15 shared by the ports
inline constexpr UINT32 kPegBundles = 8;   // bundle b holds lanes 2b and 2b+1

// Values of PegMaxLinkSpeed.
inline constexpr UINT8 kPegSpeedAuto = 0;
inline constexpr UINT8 kPegSpeedGen1 = 1;
inline constexpr UINT8 kPegSpeedGen2 = 2;
inline constexpr UINT8 kPegSpeedGen3 = 3;
// PegPowerDownBundles entry: derive the count from the width difference.
inline constexpr UINT8 kPegPowerDownAuto = 0xFF;

// A slot reset wired by the platform to a hub GPIO.
struct PegResetPin {
  UINT8 GpioNumber;   // hub GPIO 0..95
  UINT8 AssertLevel;  // bit 0: the level that holds the slot in reset
};
static_assert(offsetof(PegResetPin, AssertLevel) == 0x01);
static_assert(sizeof(PegResetPin) == 2);

struct PegSlotResetControl {
  UINT8 Enable;      // only 1 means a slot reset is available
  PegResetPin* Pin;  // at an odd offset
};
static_assert(offsetof(PegSlotResetControl, Pin) == 0x01);
static_assert(sizeof(PegSlotResetControl) == 5);

// What the graphics port keeps across boots: the same 32 bytes in the policy's input copy and in
// the agent data block.
struct PegSavedData {
  UINT32 EndpointId[kPegPorts];  // first word (vendor, device) of bus 1 device 0 behind each port
  UINT8 LanePreset[kPegLanes];   // device transmitter preset chosen per lane
  UINT8 SearchMode;              // PegPresetSearch of the boot that produced the block
  UINT8 LinkDownMask;            // bit i: port i had no negotiated VC0; bits 3..7 written 1
  UINT8 Carried[2];              // kept as copied in; never written by this system
};
static_assert(offsetof(PegSavedData, EndpointId) == 0x00);
static_assert(offsetof(PegSavedData, LanePreset) == 0x0C);
static_assert(offsetof(PegSavedData, SearchMode) == 0x1C);
static_assert(offsetof(PegSavedData, LinkDownMask) == 0x1D);
static_assert(offsetof(PegSavedData, Carried) == 0x1E);
static_assert(sizeof(PegSavedData) == 32);
// The identifiers and lane presets: the part a change of search mode discards.
inline constexpr UINT32 kPegSavedDataSearchPart = offsetof(PegSavedData, SearchMode);

// DMI and graphics-port settings.
struct AgentPcieConfig {
  UINT8 DmiChannel1Enable;  // copied into ChannelEnable[1] of the DMI map
  UINT8 DmiChannel2Enable;
  UINT8 DmiChannel3Enable;
  UINT8 DmiGen2Enable;  // 0: leave the DMI link at its speed; nonzero: raise to 5 GT/s where allowed
  UINT8 PegKeepPortsEnabled;             // nonzero: no port is switched off for lack of a device
  UINT8 PegMaxLinkSpeed[kPegPorts];      // per port: kPegSpeed*
  UINT8 PegPresetOverride;               // nonzero: program the three per-lane tables below
  UINT8 PegRootPortPreset[kPegLanes];    // root-port transmitter preset 0..9
  UINT8 PegEndpointPreset[kPegLanes];    // device transmitter preset 0..9; forced and search fallback
  UINT8 PegEndpointHint[kPegLanes];      // device receiver preset hint 0..6
  UINT8 PegLaneCalibration;              // 0 off, 1 on, 2 off (rewritten to 0)
  UINT8 Reserved0;
  UINT8 PegPresetSearch;                 // 0 off, 1 on, 2 on (rewritten to 1)
  UINT16 PegSearchDwellTime;             // microseconds between the two error-counter readings
  UINT8 Reserved1[2];
  UINT8 PegLaneSettingsVariant;          // 1: the alternate lane electrical values
  UINT8 Reserved2[3];
  PegSavedData* PegSavedDataIn;          // gated: 0 or a block kept from an earlier boot
  UINT8 PegForceSearch;                  // gated
  UINT8 HandOffByte;                     // gated: copied to the agent data block
  UINT16 HandOffWord;                    // gated: copied to the agent data block
  PegSlotResetControl* PegSlotReset;     // gated
  UINT16 PegSearchErrorThreshold;        // gated: failing error count of one margin step; 0 means 4
  UINT8 PegSelectedLaneEnable;           // gated
  UINT8 PegSelectedLane;                 // lane 0..15
  UINT8 PegBundleSetting[kPegBundles];   // gated: bits 9:6 of each bundle register
  UINT8 PegPowerDownBundles[kPegPorts];  // gated: kPegPowerDownAuto, 0 none, n bundles
  UINT8 PegSetControlBit;                // gated: 1 = set bit 0 of 0:1.0 + 0x25C at the end
};
static_assert(offsetof(AgentPcieConfig, DmiChannel1Enable) == 0x00);
static_assert(offsetof(AgentPcieConfig, DmiChannel2Enable) == 0x01);
static_assert(offsetof(AgentPcieConfig, DmiChannel3Enable) == 0x02);
static_assert(offsetof(AgentPcieConfig, DmiGen2Enable) == 0x03);
static_assert(offsetof(AgentPcieConfig, PegKeepPortsEnabled) == 0x04);
static_assert(offsetof(AgentPcieConfig, PegMaxLinkSpeed) == 0x05);
static_assert(offsetof(AgentPcieConfig, PegPresetOverride) == 0x08);
static_assert(offsetof(AgentPcieConfig, PegRootPortPreset) == 0x09);
static_assert(offsetof(AgentPcieConfig, PegEndpointPreset) == 0x19);
static_assert(offsetof(AgentPcieConfig, PegEndpointHint) == 0x29);
static_assert(offsetof(AgentPcieConfig, PegLaneCalibration) == 0x39);
static_assert(offsetof(AgentPcieConfig, PegPresetSearch) == 0x3B);
static_assert(offsetof(AgentPcieConfig, PegSearchDwellTime) == 0x3C);
static_assert(offsetof(AgentPcieConfig, PegLaneSettingsVariant) == 0x40);
static_assert(offsetof(AgentPcieConfig, PegSavedDataIn) == 0x44);
static_assert(offsetof(AgentPcieConfig, PegForceSearch) == 0x48);
static_assert(offsetof(AgentPcieConfig, HandOffByte) == 0x49);
static_assert(offsetof(AgentPcieConfig, HandOffWord) == 0x4A);
static_assert(offsetof(AgentPcieConfig, PegSlotReset) == 0x4C);
static_assert(offsetof(AgentPcieConfig, PegSearchErrorThreshold) == 0x50);
static_assert(offsetof(AgentPcieConfig, PegSelectedLaneEnable) == 0x52);
static_assert(offsetof(AgentPcieConfig, PegSelectedLane) == 0x53);
static_assert(offsetof(AgentPcieConfig, PegBundleSetting) == 0x54);
static_assert(offsetof(AgentPcieConfig, PegPowerDownBundles) == 0x5C);
static_assert(offsetof(AgentPcieConfig, PegSetControlBit) == 0x5F);
static_assert(sizeof(AgentPcieConfig) == 0x60);

// Processor voltage and ratio settings, in millivolts; offsets are signed.
struct AgentVfConfig {
  INT16 Domain1VoltageOffset;
  UINT16 Domain1VoltageMode1;  // domain 1 target when Domain1VoltageMode is nonzero
  UINT16 Domain1VoltageMode0;  // domain 1 target when Domain1VoltageMode is 0
  UINT8 Domain1MaxRatio;
  UINT8 Reserved0;
  INT16 Domain3VoltageOffset;
  UINT8 Domain1VoltageMode;
  UINT8 VfEnable;  // 0: no mailbox traffic at all
  INT16 Domain4VoltageOffset;
  INT16 Domain5VoltageOffset;
};
static_assert(offsetof(AgentVfConfig, Domain1VoltageOffset) == 0x00);
static_assert(offsetof(AgentVfConfig, Domain1VoltageMode1) == 0x02);
static_assert(offsetof(AgentVfConfig, Domain1VoltageMode0) == 0x04);
static_assert(offsetof(AgentVfConfig, Domain1MaxRatio) == 0x06);
static_assert(offsetof(AgentVfConfig, Domain3VoltageOffset) == 0x08);
static_assert(offsetof(AgentVfConfig, Domain1VoltageMode) == 0x0A);
static_assert(offsetof(AgentVfConfig, VfEnable) == 0x0B);
static_assert(offsetof(AgentVfConfig, Domain4VoltageOffset) == 0x0C);
static_assert(offsetof(AgentVfConfig, Domain5VoltageOffset) == 0x0E);
static_assert(sizeof(AgentVfConfig) == 0x10);

// One GPIO of the platform's graphics switching.
struct AgentGpioDescriptor {
  UINT8 Number;      // GPIO 0..127
  UINT8 ActiveHigh;  // bit 0: the signal is active when high
};
static_assert(offsetof(AgentGpioDescriptor, ActiveHigh) == 0x01);
static_assert(sizeof(AgentGpioDescriptor) == 2);

// GpioConfig.Mode value that makes the four descriptors valid.
inline constexpr UINT8 kAgentGpioModeUsed = 1;

struct AgentGpioConfig {
  UINT8 Mode;                   // kAgentGpioModeUsed: the descriptors are valid and used
  AgentGpioDescriptor* GpioA;   // pointers at odd offsets
  AgentGpioDescriptor* GpioB;
  AgentGpioDescriptor* GpioC;
  AgentGpioDescriptor* GpioD;   // its level is sensed
};
static_assert(offsetof(AgentGpioConfig, GpioA) == 0x01);
static_assert(offsetof(AgentGpioConfig, GpioB) == 0x05);
static_assert(offsetof(AgentGpioConfig, GpioC) == 0x09);
static_assert(offsetof(AgentGpioConfig, GpioD) == 0x0D);
static_assert(sizeof(AgentGpioConfig) == 0x11);

// The PPI's interface record.
struct AgentPolicyPpi {
  UINT8 Revision;  // gates later fields; also written to a DmiBar register
  AgentPlatformData* PlatformData;
  AgentGraphicsConfig* GraphicsConfig;
  AgentMiscConfig* MiscConfig;
  AgentPcieConfig* PcieConfig;
  AgentVfConfig* VfConfig;
  UINT8 Reserved0[5];
  AgentGpioConfig* GpioConfig;
};
static_assert(offsetof(AgentPolicyPpi, Revision) == 0x00);
static_assert(offsetof(AgentPolicyPpi, PlatformData) == 0x01);
static_assert(offsetof(AgentPolicyPpi, GraphicsConfig) == 0x05);
static_assert(offsetof(AgentPolicyPpi, MiscConfig) == 0x09);
static_assert(offsetof(AgentPolicyPpi, PcieConfig) == 0x0D);
static_assert(offsetof(AgentPolicyPpi, VfConfig) == 0x11);
static_assert(offsetof(AgentPolicyPpi, Reserved0) == 0x15);
static_assert(offsetof(AgentPolicyPpi, GpioConfig) == 0x1A);
static_assert(sizeof(AgentPolicyPpi) == 0x1E);

#pragma pack(pop)
