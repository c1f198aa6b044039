// The change-guard service, produced outside the system: a table of 32-bit function pointers
// called directly, without This and without the services pointer. Return values are ignored.
#pragma once
#include "firmware/include/pi_base.h"

struct ChangeGuardPpi {
  void (*Member0)(UINT32 value);  // before each processor voltage/ratio write, value 60
  void (*Member1)();              // never called
  void (*Member2)();              // board entry, before the hub windows are opened
  void (*Member3)();              // first step of the platform reset service
};
static_assert(sizeof(ChangeGuardPpi) == 16);
