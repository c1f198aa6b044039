// The agent's auxiliary register blocks, placed from inside MchBar.
#include "sim/board/machine_build.h"
#include "sim/hw/devices/aux_blocks.h"

namespace sim::board {
namespace {
const DeviceRegistry::Add kAuxBlocks{{13, "aux-blocks", [](MachineBuild& b) {
                                        hw::AddAuxBlocks(b.machine, b.Part<hw::RegisterBlockDevice>("mchbar"));
                                      }}};
}  // namespace
}  // namespace sim::board
