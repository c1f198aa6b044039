// The hub's LPC bridge, which declares the Rcba, PmBase and GpioBase decoders, and the register
// blocks that attach there.
#include "sim/board/machine_build.h"
#include "sim/hw/devices/acpi_block.h"
#include "sim/hw/devices/hub_dmi.h"
#include "sim/hw/devices/hub_general_control.h"
#include "sim/hw/devices/hub_strap_data.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/devices/rcba_control.h"
#include "sim/hw/devices/root_complex.h"
#include "sim/hw/devices/sideband_mailbox.h"

namespace sim::board {
namespace {
hw::LpcBridge& Lpc(MachineBuild& b) { return b.Part<hw::LpcBridge>("lpc"); }

const DeviceRegistry::Add kLpc{{20, "lpc-bridge", [](MachineBuild& b) { b.Publish("lpc", hw::AddLpcBridge(b.machine, b.hub)); }}};
const DeviceRegistry::Add kSideband{
    {30, "sideband-mailbox", [](MachineBuild& b) { hw::AddSidebandMailbox(b.machine, Lpc(b), b.hub.Child("sideband")); }}};
const DeviceRegistry::Add kDmi{{31, "hub-dmi", [](MachineBuild& b) { hw::AddHubDmi(b.machine, Lpc(b), b.hub.Child("dmi")); }}};
const DeviceRegistry::Add kStraps{
    {32, "hub-strap-data", [](MachineBuild& b) { hw::AddHubStrapData(b.machine, Lpc(b), b.hub.Child("strap_data")); }}};
const DeviceRegistry::Add kGcs{{33, "hub-general-control", [](MachineBuild& b) { hw::AddHubGeneralControl(b.machine, Lpc(b)); }}};
const DeviceRegistry::Add kAcpi{{34, "acpi", [](MachineBuild& b) { hw::AddAcpiBlock(b.machine, Lpc(b), b.hub.Child("acpi")); }}};
const DeviceRegistry::Add kRootComplex{
    {35, "root-complex", [](MachineBuild& b) { hw::AddRootComplexBlock(b.machine, Lpc(b), b.hub.Child("flash_descriptor")); }}};
const DeviceRegistry::Add kRcbaControl{{36, "rcba-control", [](MachineBuild& b) {
                                          hw::AddRcbaControl(b.machine, Lpc(b), b.hub.Child("flash_descriptor"), b.hub.Child("rcba"));
                                        }}};
}  // namespace
}  // namespace sim::board
