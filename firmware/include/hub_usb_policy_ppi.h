// HubUsbPolicyPpi: produced outside the system; the hub module's InitUsb service reads it to run
// the USB initialisation on request. Offsets 8 and 16 are not read.
#pragma once
#include <cstddef>

#include "firmware/include/hub_policy.h"

struct HubUsbPolicyPpi {
  UINT8 Revision;
  UINT8 Reserved0[3];
  HubUsbConfig* UsbConfig;
  UINT32 Reserved1;
  UINT32 EhciTempMmioBase;
  UINT32 Reserved2;
  UINT32 XhciTempMmioBase;
};
static_assert(sizeof(HubUsbPolicyPpi) == 24);
static_assert(offsetof(HubUsbPolicyPpi, Revision) == 0);
static_assert(offsetof(HubUsbPolicyPpi, UsbConfig) == 4);
static_assert(offsetof(HubUsbPolicyPpi, EhciTempMmioBase) == 12);
static_assert(offsetof(HubUsbPolicyPpi, XhciTempMmioBase) == 20);
