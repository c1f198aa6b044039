// What the USB steps share: one context built at the start of HubUsbInit (it lives on the stack
// for the length of the call), the controllers' configuration addresses and the steps that
// HubUsbInit runs in order.
#pragma once
#include <cstdint>

#include "firmware/hub_init/hub_access.h"
#include "firmware/include/hub_policy.h"
#include "firmware/platform/registers/ehci.h"
#include "firmware/platform/registers/xhci.h"

namespace hub_init {

struct UsbContext {
  const HubUsbConfig* Usb;
  std::uint32_t EhciBase;  // temporary window for an EHCI controller that has none
  std::uint32_t XhciBase;  // the xHCI controller's window while HubUsbInit runs
  std::uint32_t Bus;
  std::uint32_t Rcba;
  std::uint16_t PmIo;     // ACPI I/O base as the LPC bridge decodes it
  std::uint8_t Revision;  // of the record that holds Usb; 3 and later carry Usb3PortEnable
  std::uint8_t Series;
  std::uint8_t EhciCount;  // controllers of the series
  std::uint8_t Usb2Ports;  // USB 2 ports of the series
  std::uint8_t Usb3Ports;  // USB 3 ports of the series
  std::uint8_t XhciMode;   // XhciControl bits 1:0; 0 = the xHCI controller is not used
  bool B2;                 // XhciControl bit 2
  bool B4;                 // XhciControl bit 4: per-port ownership
};

namespace ehci = regs::ehci;
namespace xhci = regs::xhci;
static_assert(sizeof(ehci::kDevices) / sizeof(ehci::kDevices[0]) == kHubPolicyEhciControllers);

// Configuration functions of the controllers and the LPC bridge on the context's bus.
inline std::uint32_t EhciFunction(const UsbContext& c, std::uint32_t index) { return ehci::Controller(index, c.Bus); }
inline std::uint32_t XhciFunction(const UsbContext& c) { return xhci::Controller(c.Bus); }
inline std::uint32_t LpcFunction(const UsbContext& c) { return lpc::Function(c.Bus); }

inline bool EhciEnabled(const UsbContext& c, std::uint32_t index) { return (c.Usb->EhciEnable[index] & 1) != 0; }

// EHCI controllers (ehci.cpp).
void EhciSetup(const UsbContext& c);
void EhciOverCurrentMap(const UsbContext& c);
void EhciPortDisables(const UsbContext& c);
void EhciRedirect(const UsbContext& c);

// xHCI controller (xhci.cpp). Each does nothing when XhciMode is 0.
void XhciWindowOpen(const UsbContext& c);
void XhciControllerRegisters(const UsbContext& c);
void XhciOverCurrentMap(const UsbContext& c);
void XhciPortDisables(const UsbContext& c);
void XhciWindowClose(const UsbContext& c);

// Port counts, routing between the controllers, halt and reset (usb_routing.cpp).
void XhciPortRouting(const UsbContext& c);

}  // namespace hub_init
