// What the board itself carries: the embedded controller, the CMOS and real-time clock, and memory.
#include <algorithm>

#include "sim/board/machine_build.h"
#include "sim/board/platform.h"
#include "sim/hw/devices/cmos_rtc.h"
#include "sim/hw/devices/embedded_controller.h"
#include "sim/hw/devices/hub_general_control.h"
#include "sim/hw/devices/lpc_bridge.h"
#include "sim/hw/devices/ram.h"

namespace sim::board {
namespace {
const DeviceRegistry::Add kEc{{60, "embedded-controller", [](MachineBuild& b) {
                                 const BoardNode n = b.root.Child("embedded_controller");
                                 const bool present = n.Bool("present", false);
                                 // Read even when the controller is absent, so that its key is
                                 // marked as used. Otherwise a board with "present" false and a
                                 // "status" would be refused for an unknown key.
                                 const auto status = n.Num<std::uint8_t>("status", 0x00);
                                 // The LPC bridge is looked up only for a controller that is
                                 // present.
                                 if (present) hw::AddEmbeddedController(b.machine, b.Part<hw::LpcBridge>("lpc"), status);
                               }}};
const DeviceRegistry::Add kRtc{{61, "cmos-rtc", [](MachineBuild& b) {
                                  const BoardNode n = b.root.Child("cmos");
                                  // The two settings are passed by position: update_stuck first,
                                  // then power_lost. Both default to false.
                                  hw::CmosRtc& rtc = hw::AddCmosRtc(b.machine, {n.Bool("update_stuck", false), n.Bool("power_lost", false)});
                                  // Needed by the power-lost case below, which ORs its bit into
                                  // the reset value and so keeps the register's other bits. The
                                  // "lpc" part must already be published.
                                  hw::LpcBridge& lpc = b.Part<hw::LpcBridge>("lpc");
                                  // RTC power lost is what the hub's RTC well remembers: GEN_PMCON_3 bit 2.
                                  if (rtc.PowerLostAtStart())
                                    lpc.Config().SetResetValue(hw::lpc::kGenPmCon3, 2,
                                                               lpc.Config().Get(hw::lpc::kGenPmCon3, 2) | hw::lpc::kGenPmCon3RtcPowerLost);
                                  // The RTC index port reads back only in the hub's alternate access mode.
                                  rtc.SetIndexReadable(b.machine.Signals()[hw::signals::kRtcIndexReadable]);
                                }}};
const DeviceRegistry::Add kMemory{{70, "memory", [](MachineBuild& b) {
                                     const BoardNode memory = b.root.Child("memory");
                                     const std::uint32_t carBase = memory.Num<std::uint32_t>("car_base", 0xFEF00000);
                                     const std::uint32_t carSize = memory.Num<std::uint32_t>("car_size", 0x40000);
                                     // The lower bound also catches a size of 0, which would pass
                                     // the remainder test.
                                     if (carSize < 0x1000 || carBase % 0x1000 || carSize % 0x1000)
                                       memory.Fail("car_base", "cache-as-RAM needs a 4 KiB aligned base and a size of whole 4 KiB pages");
                                     // The sum is widened to 64 bits because it would wrap in 32.
                                     // A base of 0xFFFFF000 with 0x1000 bytes ends exactly at 4
                                     // GiB and is accepted; with 0x2000 bytes it is refused.
                                     if (std::uint64_t(carBase) + carSize > 0x100000000ull)
                                       memory.Fail("car_size", "cache-as-RAM from " + hw::Hex(carBase, 4) + " of " + hw::Hex(carSize, 4) +
                                                                   " bytes runs past 4 GiB");
                                     // In MiB, at most 1 TiB, so the shift by 20 stays well inside
                                     // 64 bits. The RAM device itself is capped at 0xC0000000: the
                                     // default of 4096 asks for 4 GiB but gives a device of 3 GiB.
                                     const std::uint64_t systemMb = memory.Number("system_mb", 4096, 1u << 20);
                                     // The platform keeps a pointer to the device, not a copy, so
                                     // the device must stay in place for as long as the platform
                                     // is used.
                                     b.platform.cacheAsRam = &hw::AddRam(b.machine, "cache-as-ram", carBase, carSize, true);
                                     // System memory decodes once the memory initialisation has run, below
                                     // every window (the lowest priority).
                                     b.platform.systemMemory = &hw::AddRam(
                                         b.machine, "system-memory", 0, std::min<std::uint64_t>(systemMb << 20, 0xC0000000ull), false);
                                     b.platform.foundationConfig.carBase = carBase;
                                     b.platform.foundationConfig.carSize = carSize;
                                     // Copies the pointer set above, so the cache-as-RAM device
                                     // has to be added before this.
                                     b.platform.foundationConfig.carRam = b.platform.cacheAsRam;
                                     // The full declared amount, without the 3 GiB cap:
                                     // 0x100000000 for the default.
                                     b.platform.foundationConfig.systemMemoryBytes = systemMb << 20;
                                   }}};
}  // namespace
}  // namespace sim::board
