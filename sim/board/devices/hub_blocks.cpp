// The hub's LPC bridge, which declares the Rcba, PmBase and GpioBase decoders, and the register
// blocks that attach there (the hub end of DMI comes with the link, dmi_link.cpp).
#include <cstdio>

#include "sim/board/machine_build.h"
#include "sim/hw/devices/acpi_block.h"
#include "sim/hw/devices/hub_general_control.h"
#include "sim/hw/devices/hub_strap_data.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/devices/rcba_control.h"
#include "sim/hw/devices/root_complex.h"
#include "sim/hw/devices/sideband_mailbox.h"

namespace sim::board {
namespace {
// This works only in a device built after the LPC bridge, which publishes the "lpc" part.
hw::LpcBridge& Lpc(MachineBuild& b) { return b.Part<hw::LpcBridge>("lpc"); }

const DeviceRegistry::Add kLpc{{20, "lpc-bridge", [](MachineBuild& b) {
                                  hw::PciIdentity id;
                                  id.vendorId = b.hub.Num<std::uint16_t>("vendor_id", 0x0C0D);
                                  id.deviceId = b.hub.Num<std::uint16_t>("device_id", 0x8C44);
                                  id.revisionId = b.hub.Num<std::uint8_t>("revision_id", 0x05);
                                  b.Publish("lpc", hw::AddLpcBridge(b.machine, id));
                                }}};
const DeviceRegistry::Add kSideband{{30, "sideband-mailbox", [](MachineBuild& b) {
                                        const BoardNode n = b.hub.Child("sideband");
                                        hw::SidebandSettings s;
                                        // The upper limit is one second, written in nanoseconds.
                                        s.latencyNs = n.Number("latency_ns", 300, 1'000'000'000ull);
                                        s.stuckBusy = n.Bool("stuck_busy", false);
                                        for (const auto& a : n.Items("error_addresses")) s.errorAddresses.push_back(std::uint32_t(a.AsNumber(0xFFFFFFFF)));
                                        hw::AddSidebandMailbox(b.machine, s);
                                      }}};
const DeviceRegistry::Add kStraps{{32, "hub-strap-data", [](MachineBuild& b) {
                                     const BoardNode n = b.hub.Child("strap_data");
                                     // The three values are matched to the settings by position.
                                     // Valid and locked are both booleans, so swapping them would
                                     // still compile.
                                     hw::AddHubStrapData(b.machine, {n.Num<std::uint16_t>("value", 0), n.Bool("valid", false), n.Bool("locked", false)});
                                   }}};
// This block is handed the bridge itself, so it has to be built after number 20.
const DeviceRegistry::Add kGcs{{33, "hub-general-control", [](MachineBuild& b) { hw::AddHubGeneralControl(b.machine, Lpc(b)); }}};
const DeviceRegistry::Add kAcpi{{34, "acpi", [](MachineBuild& b) {
                                   const BoardNode n = b.hub.Child("acpi");
                                   hw::AcpiSettings s;
                                   s.pm1Status = n.Num<std::uint16_t>("pm1_status", 0);
                                   s.pm1Enable = n.Num<std::uint16_t>("pm1_enable", 0);
                                   s.pm1Control = n.Num<std::uint32_t>("pm1_control", 0);
                                   s.endOfSmiSticks = n.Bool("end_of_smi_sticks", true);
                                   hw::AddAcpiBlock(b.machine, s);
                                 }}};
const DeviceRegistry::Add kRootComplex{{35, "root-complex", [](MachineBuild& b) {
                                           const BoardNode n = b.hub.Child("flash_descriptor");
                                           hw::FlashDescriptorSettings s;
                                           s.valid = n.Bool("valid", true);
                                           const BoardNode dwords = n.Child("dwords");
                                           for (const auto& key : dwords.Keys()) {
                                             unsigned section = 0, index = 0;
                                             char tail = 0;
                                             // The trailing %c detects leftover text. "4:12"
                                             // converts two items and is accepted, "4:12x"
                                             // converts three and "4" only one, so both of those
                                             // fail. Testing for two also ensures that section and
                                             // index were both read before their ranges are
                                             // checked.
                                             if (std::sscanf(key.c_str(), "%u:%u%c", &section, &index, &tail) != 2 || section > 7 ||
                                                 index > 0x3FF)
                                               dwords.Fail(key, "a descriptor dword is named \"section:dword\", section 0-7, dword 0-1023");
                                             // The numbers, not the spelling, identify the dword:
                                             // "1:2" and "01:2" name the same one, and whichever
                                             // is read later stands.
                                             s.dwords[{section, index}] = dwords.Num<std::uint32_t>(key, 0);
                                           }
                                           hw::AddRootComplexBlock(b.machine, s);
                                         }}};
const DeviceRegistry::Add kRcbaControl{{36, "rcba-control", [](MachineBuild& b) {
                                          hw::RcbaControlSettings s;
                                          // This value lives in the board's flash_descriptor
                                          // section although the register block here consumes it.
                                          // The initial register contents below come from "rcba"
                                          // instead.
                                          s.lanRegion = b.hub.Child("flash_descriptor").Num<std::uint32_t>("lan_region", 0x00020001);
                                          const BoardNode init = b.hub.Child("rcba").Child("init");
                                          for (const auto& key : init.Keys()) {
                                            // "0x3414/8": offset in the block and width in bits (32 when left out).
                                            const auto slash = key.find('/');
                                            // Without a slash, find gives npos and substr returns
                                            // the whole key, so a plain "0x3420" is parsed as it
                                            // stands and keeps the width of 4 bytes set below. The
                                            // result is optional and is not tested until the
                                            // register check.
                                            auto offset = BoardNode::ParseNumber(Json(key.substr(0, slash)));
                                            unsigned width = 4;
                                            if (slash != std::string::npos) {
                                              const std::string bits = key.substr(slash + 1);
                                              // The suffix is in bits, the width in bytes. The
                                              // comparison is on text, so "8" gives 1 but "08"
                                              // gives 0, the mark for an unknown width.
                                              width = bits == "8" ? 1 : bits == "16" ? 2 : bits == "32" ? 4 : 0;
                                              if (width == 0) init.Fail(key, "the width after '/' is 8, 16 or 32");
                                            }
                                            // The order of the tests matters: the offset is used
                                            // only once it is known to have parsed, and the
                                            // remainder needs a width other than 0, which the
                                            // check above has ruled out. For alignment, 0x3416
                                            // passes with 16 bits (remainder 0 by 2) but fails
                                            // with 32 (remainder 2 by 4).
                                            if (!offset || !hw::RcbaControlHolds(*offset, width) || *offset % width)
                                              init.Fail(key, "not a register of this block's device control (0x31fc-0x31ff, 0x33c8, 0x33d4, 0x3404, "
                                                             "0x3414-0x341b, 0x3420-0x342b, 0x3860), aligned to its width");
                                            // The mask bounds the value by the register's width,
                                            // so an 8-bit entry takes at most 0xFF. Entries are
                                            // kept in the order in which Keys lists them.
                                            s.init.push_back({std::uint32_t(*offset), width, std::uint32_t(init.Number(key, 0, hw::WidthMask(width)))});
                                          }
                                          hw::AddRcbaControl(b.machine, s);
                                        }}};
}  // namespace
}  // namespace sim::board
