// The records of the small services the board module publishes for PEI modules outside the system
// (SMM control, ATA access, SMBus policy, the marker). Their layout is the whole contract with
// those consumers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "firmware/include/pi_pei.h"

// EFI_PEI_SMM_CONTROL_PPI: raise and clear a software SMI.
struct EFI_PEI_SMM_CONTROL_PPI;
using EFI_PEI_SMM_ACTIVATE = EFI_STATUS (*)(PeiServicesPtr, const EFI_PEI_SMM_CONTROL_PPI* This,
                                            std::int8_t* ArgumentBuffer, UINTN* ArgumentBufferSize,
                                            BOOLEAN Periodic, UINTN ActivationInterval);
using EFI_PEI_SMM_DEACTIVATE = EFI_STATUS (*)(PeiServicesPtr, const EFI_PEI_SMM_CONTROL_PPI* This,
                                              BOOLEAN Periodic);
struct EFI_PEI_SMM_CONTROL_PPI {
  EFI_PEI_SMM_ACTIVATE Trigger;
  EFI_PEI_SMM_DEACTIVATE Clear;
};
static_assert(sizeof(EFI_PEI_SMM_CONTROL_PPI) == 8);
static_assert(offsetof(EFI_PEI_SMM_CONTROL_PPI, Clear) == 4);

// Legacy ATA decode of the two SATA controllers, for recovery from disk.
inline constexpr UINT8 kAtaChannel0 = 0x01;  // primary
inline constexpr UINT8 kAtaChannel1 = 0x02;  // secondary
struct AtaControllerPpi;
using ATA_ENABLE_CHANNELS = EFI_STATUS (*)(PeiServicesPtr, const AtaControllerPpi* This, UINT8 ChannelMask);
struct AtaControllerPpi {
  ATA_ENABLE_CHANNELS EnableChannels;
};
static_assert(sizeof(AtaControllerPpi) == 4);

// The legacy I/O ports the ATA channels answer on once EnableChannels has run.
struct AtaPortsPpi {
  UINT16 Channel0CommandBlock;
  UINT16 Channel0ControlBlock;  // alternate-status port
  UINT16 Channel1CommandBlock;
  UINT16 Channel1ControlBlock;
};
static_assert(sizeof(AtaPortsPpi) == 8);
static_assert(offsetof(AtaPortsPpi, Channel0ControlBlock) == 2);
static_assert(offsetof(AtaPortsPpi, Channel1CommandBlock) == 4);
static_assert(offsetof(AtaPortsPpi, Channel1ControlBlock) == 6);

// The SMBus controller and the device addresses that memory initialisation owns.
struct SmbusPolicyPpi {
  UINT32 IoBase;
  UINT32 PciAddress;  // bus 31:24, device 23:16, function 15:8, register 7:0
  UINT8 ReservedAddressCount;
  UINT8 Reserved[3];
  const UINT8* ReservedAddresses;  // 8-bit SMBus device addresses
};
static_assert(sizeof(SmbusPolicyPpi) == 16);
static_assert(offsetof(SmbusPolicyPpi, PciAddress) == 4);
static_assert(offsetof(SmbusPolicyPpi, ReservedAddressCount) == 8);
static_assert(offsetof(SmbusPolicyPpi, ReservedAddresses) == 12);

// Present once the board module has run.
struct BoardEarlyMarkerPpi {
  UINT32 Value;
};
static_assert(sizeof(BoardEarlyMarkerPpi) == 4);
