// The hub's xHCI controller, 0:20.0, with its 64 KiB memory window at BAR0 (64-bit; it decodes
// below 4 GiB only, with the upper dword 0).
//
// Configuration: the routing registers (+ 0xD0 USB 2 ports owned by xHCI, + 0xD4 routable USB 2
// ports, + 0xD8 SuperSpeed ports, + 0xDC routable USB 3 ports), the read-only port-count straps
// (+ 0xE0, from the board), over-current maps (+ 0xC0 to + 0xCC) and the per-port disables
// (+ 0xE4, + 0xE8), which take writes only while the ACPI I/O register + 0x3C has bit 1 set. The
// function disappears while bit 27 of Rcba + 0x3418 is set.
//
// Window: capability registers (length 0x80 unless the board says otherwise; the maximum-ports
// field in bits 31:24 of + 0x04), operational registers after them (USBCMD: run/stop bit 0,
// controller reset bit 1; USBSTS: halted bit 0, controller not ready bit 11), a read-only copy of
// the port-count straps at + 0xE0, the USB 2 port registers at capability length + 0x400 and the
// USB 3 port registers after them (+ 0x570 and + 0x510 on series 1 and 2 with the usual length),
// 0x10 apart: 15 USB 2 ports (the last one the extra port) and 6 USB 3 ports on series 1, 9 and 4
// on series 2. A port shows its connection (bit 0) when the board connects something
// and the port is routed to xHCI. A port reset (bit 4) and, on USB 3 ports, a warm reset (bit 31,
// which reads 0; bit 4 reads 1 meanwhile) complete after a delay from the board, or never, and
// then set the reset-change bits (21, and 19 for a warm reset) and the enable bit 1 on a
// connected port. Bits 1 and 17 to 23 clear when written with 1. Clearing run/stop halts the
// controller after a delay (or never); a controller reset completes after a delay (or never) and
// returns the operational and port registers to their reset values. The controller's private
// registers from + 0x8000 are plain storage.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "sim/hw/device.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/machine.h"
#include "sim/hw/pci.h"

namespace sim::hw {

namespace xhci {
inline constexpr unsigned kDevice = 20;
inline constexpr unsigned kDisableBit = 27;  // of Rcba + 0x3418
inline constexpr std::uint32_t kWindowSize = 0x10000;
// Configuration.
inline constexpr std::uint32_t kBarHigh = 0x14, kOcMapUsb2A = 0xC0, kOcMapUsb2B = 0xC4, kOcMapUsb3A = 0xC8,
                               kOcMapUsb3B = 0xCC, kUsb2Route = 0xD0, kUsb2Routable = 0xD4, kUsb3Route = 0xD8,
                               kUsb3Routable = 0xDC, kStraps = 0xE0, kUsb2Disable = 0xE4, kUsb3Disable = 0xE8;
// Window.
inline constexpr std::uint32_t kCapLength = 0x00, kStructuralParams1 = 0x04, kStrapCopy = 0xE0,
                               kPortsAfterOperational = 0x400, kPortStride = 0x10;
inline constexpr std::uint32_t kRunStop = 1u << 0, kControllerReset = 1u << 1;
inline constexpr std::uint32_t kHalted = 1u << 0, kNotReady = 1u << 11;
inline constexpr std::uint32_t kConnected = 1u << 0, kEnabled = 1u << 1, kPortReset = 1u << 4, kPortPower = 1u << 9,
                               kConnectChange = 1u << 17, kWarmResetChange = 1u << 19, kResetChange = 1u << 21,
                               kWarmReset = 1u << 31;
}  // namespace xhci

class XhciController : public PciFunction {
 public:
  struct Settings {
    bool series2 = false;
    std::uint8_t capLength = 0x80;
    std::uint8_t maxPorts = 21;
    std::uint32_t straps = 0;
    std::vector<bool> usb2Connected;  // by port; sized to the controller's USB 2 ports
    std::vector<bool> usb3Connected;
    std::uint64_t portResetNs = 12'000'000, warmResetNs = 25'000'000, haltNs = 150'000, resetNs = 1'000'000;
    bool portResetStuck = false, haltStuck = false, resetStuck = false;
  };
  XhciController(const PciIdentity& id, Settings settings, Machine& m, const Signal& portDisablesWritable);

  void PlatformReset(ResetKind kind) override;

  RangeDevice& Window() { return window_; }
  Range WindowRange() const {
    // A base of 0 is an unassigned BAR, never a window over low memory.
    return {BarBase(0), xhci::kWindowSize,
            Visible() && BarDecodes(0) && BarBase(0) != 0 && Config().Get(xhci::kBarHigh, 4) == 0};
  }
  unsigned Usb2PortCount() const { return unsigned(settings_.usb2Connected.size()); }
  unsigned Usb3PortCount() const { return unsigned(settings_.usb3Connected.size()); }
  std::uint32_t UsbCommand() const { return settings_.capLength; }
  std::uint32_t UsbStatus() const { return settings_.capLength + 4u; }
  std::uint32_t Usb2PortOffset(unsigned i) const {
    return settings_.capLength + xhci::kPortsAfterOperational + xhci::kPortStride * i;
  }
  std::uint32_t Usb3PortOffset(unsigned k) const;
  // A port register as software reads it (connection overlaid).
  std::uint32_t PortStatus(std::uint32_t offset) const { return window_.Peek(offset, 4); }

 private:
  // Which port a window offset names: kind 2 or 3 and index; kind 0 when none.
  struct PortRef {
    int kind = 0;
    unsigned index = 0;
    std::uint32_t offset = 0;
  };
  class WindowRegs : public RegisterBlockDevice {
   public:
    explicit WindowRegs(XhciController& owner);

   private:
    XhciController& owner_;
  };
  PortRef PortAt(std::uint32_t offset) const;
  bool PortConnected(const PortRef& p) const;
  void CommandWritten(std::uint32_t before, std::uint32_t now);
  void PortWritten(const PortRef& p, std::uint32_t written);
  void StartPortReset(const PortRef& p, bool warm);
  void FinishPortReset(PortRef p, bool warm);
  void FinishControllerReset();
  void ResetPorts();

  Settings settings_;
  WindowRegs window_;
  TimedEvent halt_, reset_;
  std::vector<std::unique_ptr<TimedEvent>> portReset_;  // USB 2 ports, then USB 3 ports
};

// Board section "hub"/"xhci": present (default true), cap_length, max_ports, port_count_strap
// (+ 0xE0, default 0), usb2_connected and usb3_connected (port numbers), port_reset_us,
// warm_reset_us, halt_us, reset_us, and the faults port_reset_stuck, halt_stuck, reset_stuck.
XhciController* AddXhciController(Machine& m, const LpcBridge& lpc, const Signal& portDisablesWritable,
                                  XhciController::Settings settings);

}  // namespace sim::hw
