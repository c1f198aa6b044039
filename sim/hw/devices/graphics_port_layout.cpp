/*
 * Maps a strap value to fixed text by its low two bits, so 7 reads as x16.
 */
#include "sim/hw/devices/graphics_port_layout.h"

namespace sim::hw::graphicsport {

const char* LayoutName(unsigned layout) {
  switch (layout & 3) {
    case kLayoutX8X4X4: return "x8+x4+x4";
    case kLayoutReserved: return "reserved (as x16)";
    case kLayoutX8X8: return "x8+x8";
    default: return "x16";
  }
}

}  // namespace sim::hw::graphicsport
