// The register declarations the modules share, against the hardware description: a few offsets,
// widths and field masks per block that matter most, including the system-agent blocks that no
// module touches yet (their first user must find them right). Not a copy of the headers: each
// expectation is written from the description of the register.
#include <gtest/gtest.h>

#include "firmware/platform/hub_identity.h"
#include "firmware/platform/registers/acpi.h"
#include "firmware/platform/registers/ehci.h"
#include "firmware/platform/registers/error_counter.h"
#include "firmware/platform/registers/graphics_port.h"
#include "firmware/platform/registers/host_bridge.h"
#include "firmware/platform/registers/lpc_bridge.h"
#include "firmware/platform/registers/mch_bar.h"
#include "firmware/platform/registers/dmi_bar.h"
#include "firmware/platform/registers/root_complex.h"
#include "firmware/platform/registers/xhci.h"

namespace {

template <class T>
constexpr unsigned Bits(regs::Register<T>) { return sizeof(T) * 8; }

TEST(RegisterHeaders, HostBridgeHoldsTheBlockBases) {
  namespace hb = regs::host_bridge;
  EXPECT_EQ(hb::kMchBar.Offset, 0x48u);
  EXPECT_EQ(hb::kDmiBar.Offset, 0x68u);
  EXPECT_EQ(hb::kEpBar.Offset, 0x40u);
  EXPECT_EQ(hb::kPciExBar.Offset, 0x60u);
  EXPECT_EQ(hb::kPciExBarBase, 0xFC000000u);  // bits 31:26
  // Device enables: bit 3 0:1.0, bit 2 0:1.1, bit 1 0:1.2, bit 4 the integrated device, bit 14
  // the error-counter function.
  EXPECT_EQ(hb::kDeviceEnable.Offset, 0x54u);
  EXPECT_EQ(hb::kEnableGraphicsPort0, 1u << 3);
  EXPECT_EQ(hb::kEnableGraphicsPort1, 1u << 2);
  EXPECT_EQ(hb::kEnableGraphicsPort2, 1u << 1);
  EXPECT_EQ(hb::kEnableIntegratedGraphics, 1u << 4);
  EXPECT_EQ(hb::kEnableErrorCounters, 1u << 14);
  EXPECT_EQ(hb::kGmsCode.Mask, 0x00F8u);  // bits 7:3 of 0:0.0 + 0x50
  EXPECT_EQ(hb::kCapabilityNo8GT, 1u << 20);  // 0:0.0 + 0xE8
  EXPECT_EQ(hb::kCapabilityA.Offset, 0xE4u);
  EXPECT_EQ(hb::kCapabilityDmiGen2, 1u << 22);
}

TEST(RegisterHeaders, AgentBlocksAndTheMailbox) {
  EXPECT_EQ(regs::mch_bar::kMailboxCommand.Offset, 0x6C00u);
  EXPECT_EQ(regs::mch_bar::kMailboxData.Offset, 0x6C04u);
  EXPECT_EQ(regs::mch_bar::kMailboxBusy, 1u << 31);
  EXPECT_EQ(regs::mch_bar::kMailboxStatus.Mask, 0xFFFFu);
  EXPECT_EQ(regs::mch_bar::kMailboxDone, 0x40u);
  EXPECT_EQ(regs::mch_bar::kControl5F00Bits, 0x600u);
  EXPECT_EQ(regs::mch_bar::kResource5Bit[3].Mask, 0x000F8000u);  // F3 bits 19:15
  EXPECT_EQ(regs::mch_bar::kResource6Bit[3].Mask, 0x00FC0000u);  // G3 bits 23:18
  EXPECT_EQ(regs::dmi_bar::kLinkCapability.Offset, 0x84u);
  EXPECT_EQ(regs::dmi_bar::kLinkControl.Offset, 0x88u);
  EXPECT_EQ(Bits(regs::dmi_bar::kLinkControl), 8u);
  EXPECT_EQ(regs::dmi_bar::kRetrainLink, 1u << 5);
  EXPECT_EQ(regs::dmi_bar::kLinkStatus.Offset, 0x8Au);
  EXPECT_EQ(Bits(regs::dmi_bar::kLinkStatus), 16u);
  EXPECT_EQ(regs::dmi_bar::kLinkTraining, 1u << 11);
  EXPECT_EQ(regs::dmi_bar::kLinkControl2.Offset, 0x98u);
}

TEST(RegisterHeaders, GraphicsPortsAndErrorCounters) {
  namespace gp = regs::graphics_port;
  EXPECT_EQ(gp::Port(2), pci::Offset(0, 1, 2, 0));
  EXPECT_EQ(gp::kLinkControl2.Offset, 0xD0u);
  EXPECT_EQ(gp::kTargetLinkSpeed.Mask, 0x000Fu);
  EXPECT_EQ(gp::kLinkState.Offset, 0x214u);
  EXPECT_EQ(gp::kLinkStateField.Mask, 0x000F0000u);  // bits 19:16
  EXPECT_EQ(gp::kLaneLayout.Offset, 0x504u);
  EXPECT_EQ(gp::kLaneLayoutField.Mask, 0x00030000u);  // bits 17:16
  EXPECT_EQ(gp::kLaneCommand.Offset, 0x814u);
  EXPECT_EQ(gp::kLaneParameter.Offset, 0x914u);
  EXPECT_EQ(gp::kBundleStride, 0x20u);
  EXPECT_EQ(gp::kVgaRouting, 0x0018u);     // bridge control bits 4:3
  EXPECT_EQ(gp::kPresenceDetect, 0x40u);   // 0:1.0 + 0xBA bit 6
  EXPECT_EQ(regs::error_counter::Function(), pci::Offset(0, 7, 0, 0));
  EXPECT_EQ(regs::error_counter::kWindowBase, 0xFED85000u);
  EXPECT_EQ(regs::error_counter::kBlockStride, 0x10u);
  EXPECT_EQ(regs::error_counter::kCount.Offset, 0x0Cu);
  EXPECT_EQ(regs::error_counter::kMemoryDecode, 0x0002u);
}

TEST(RegisterHeaders, HubBlocks) {
  // Function disables: EHCI 0 bit 15, EHCI 1 bit 13, second SATA controller bit 25, xHCI bit 27.
  EXPECT_EQ(regs::rcba::kFunctionDisable.Offset, 0x3418u);
  EXPECT_EQ(regs::rcba::kDisableEhci0, 1u << 15);
  EXPECT_EQ(regs::rcba::kDisableEhci1, 1u << 13);
  EXPECT_EQ(regs::rcba::kDisableSata2, 1u << 25);
  EXPECT_EQ(regs::rcba::kDisableXhci, 1u << 27);
  EXPECT_EQ(regs::rcba::kIoApicControl.Offset, 0x31FEu);
  EXPECT_EQ(Bits(regs::rcba::kIoApicControl), 16u);
  EXPECT_EQ(regs::rcba::kDescriptorSelect.Offset, 0x38B0u);
  EXPECT_EQ(regs::rcba::kDescriptorData.Offset, 0x38B4u);
  EXPECT_EQ(regs::lpc::kRcba.Offset, 0xF0u);
  EXPECT_EQ(regs::lpc::kGenPmCon2.Offset, 0xA2u);
  EXPECT_EQ(regs::lpc::kGenPmCon3.Offset, 0xA4u);
  EXPECT_EQ(regs::lpc::kGenPmCon2Usb3WarmReset, 1u << 5);
  EXPECT_EQ(regs::acpi::kPmTimer.Offset, 0x08u);
  EXPECT_EQ(regs::xhci::kStraps.Offset, 0xE0u);
  EXPECT_EQ(regs::xhci::kStrapUsb3Count.Of(0x18), 3u);  // bits 4:3
  EXPECT_EQ(regs::ehci::kBar.Offset, 0x10u);
}

TEST(RegisterHeaders, OneCountTableForEverySeries) {
  // 8 root ports, 14 USB 2 and 6 USB 3 ports on series 1; 6, 8 and 4 on series 2; none otherwise.
  const auto a = fwlib::PortCountsOf(fwlib::HubSeries8C), b = fwlib::PortCountsOf(fwlib::HubSeries9C),
             o = fwlib::PortCountsOf(fwlib::HubSeriesOther);
  EXPECT_EQ(a.RootPorts, 8);
  EXPECT_EQ(a.Usb2Ports, 14);
  EXPECT_EQ(a.Usb3Ports, 6);
  EXPECT_EQ(a.SataPorts, a.Usb3Ports);
  EXPECT_EQ(a.EhciControllers, 2);
  EXPECT_EQ(b.RootPorts, 6);
  EXPECT_EQ(b.Usb2Ports, 8);
  EXPECT_EQ(b.Usb3Ports, 4);
  EXPECT_EQ(b.EhciControllers, 1);
  EXPECT_EQ(o.RootPorts + o.Usb2Ports + o.Usb3Ports + o.SataPorts + o.EhciControllers, 0);
}

}  // namespace
