// The hub's EHCI controllers, 0:29.0 (index 0) and 0:26.0 (index 1, series-1 hubs only), with
// their 1 KiB memory windows at BAR0.
//
// Behaviour the firmware depends on:
// - the structural parameters (+ 0x04 of the window: port count in bits 3:0) are read-only
//   except while the access-control bit (config + 0x80 bit 0) is set;
// - a host-controller reset (USBCMD bit 1, + 0x20) completes after a delay from the board, or
//   never: the bit reads 1 until then, and the operational registers return to their reset values
//   when it completes (halted, routing flag + 0x60 clear);
// - the per-port disable byte (config + 0x64) takes writes only while the ACPI I/O register
//   + 0x3C has bit 1 set;
// - the legacy-support control and status register (config + 0x6C) has its ownership-change
//   status bits 31:29 cleared by writing one;
// - the function disappears (reads all ones) while its function-disable bit in Rcba + 0x3418 is
//   set: bit 15 for index 0, bit 13 for index 1.
// Everything else is plain storage.
#pragma once
#include <functional>

#include "sim/hw/device.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

namespace ehci {
inline constexpr unsigned kDevices[2] = {29, 26};
inline constexpr std::uint32_t kWindowSize = 0x400;
// Configuration.
inline constexpr std::uint32_t kPortDisable = 0x64, kLegacyControlStatus = 0x6C, kOverCurrentMap = 0x74, kConfig78 = 0x78, kConfig7C = 0x7C,
                               kAccessControl = 0x80, kConfig88 = 0x88, kConfig8C = 0x8C;
// Window.
inline constexpr std::uint32_t kCapLength = 0x00, kStructuralParams = 0x04, kCapabilityParams = 0x08,
                               kUsbCommand = 0x20, kUsbStatus = 0x24, kConfigFlag = 0x60, kPortStatus = 0x64;
inline constexpr std::uint32_t kHostControllerReset = 1u << 1;
// Function-disable bits (Rcba + 0x3418) of controller 0 and 1.
inline constexpr unsigned kDisableBit0 = 15, kDisableBit1 = 13;
}  // namespace ehci

class EhciController : public PciFunction {
 public:
  struct Settings {
    unsigned index = 0;
    std::uint64_t resetNs = 250'000;
    bool resetStuck = false;  // the host-controller reset never completes
  };
  EhciController(const PciIdentity& id, const Settings& settings, Machine& m, const Signal& portDisablesWritable);

  void PlatformReset(ResetKind kind) override;

  bool InReset() const { return reset_.Pending() || stuck_; }
  RangeDevice& Window() { return window_; }
  Range WindowRange() const { return {BarBase(0), ehci::kWindowSize, Visible() && BarDecodes(0) && BarBase(0) != 0}; }
  std::uint32_t WindowReg(std::uint32_t offset, unsigned width) const { return window_.Regs().Get(offset, width); }

 private:
  class WindowRegs : public RegisterBlockDevice {
   public:
    explicit WindowRegs(EhciController& owner);

   private:
    EhciController& owner_;
  };
  void StartReset();
  void FinishReset();

  Settings settings_;
  WindowRegs window_;
  TimedEvent reset_;
  bool stuck_ = false;  // a reset that never completes was started
};

// Board array "hub"/"ehci": per controller present, reset_us (default 250), reset_stuck (default
// false).
// Controller 1 is present by default on series-1 hubs only.
// One entry per controller that is there.
std::vector<EhciController*> AddEhciControllers(Machine& m, const LpcBridge& lpc, const Signal& portDisablesWritable,
                                                const std::vector<EhciController::Settings>& present);

}  // namespace sim::hw
