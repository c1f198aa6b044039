// The board's lane model: section "graphics_port"/"lanes" read into the lane model's settings
// (sim/hw/link/lane_settings.h). Keys and units are those of docs/boards.md; a value that cannot
// describe a lane fails with one line naming its key path.
#pragma once
#include "sim/board/board_node.h"
#include "sim/hw/link/lane_settings.h"

namespace sim::board {

// An absent section gives the model's defaults: every lane alike, widest at preset 7's point.
// `fullSwing` is every lane's full swing unless the section says otherwise (the root ports'
// board value, so a board that gives only that keeps it).
hw::link::LaneModelSettings ParseLaneModel(const BoardNode& lanes, unsigned fullSwing);

}  // namespace sim::board
