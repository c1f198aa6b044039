// The lane parameter calibration on the hardware: the lane parameter port of 0:1.0 and the
// calibration run with the links of the ports involved disabled around it.
#pragma once
#include <cstdint>

#include "firmware/agent_init/graphics_port/peg_derived.h"
#include "firmware/include/pi_pei.h"
#include "firmware/include/pi_ppis.h"

namespace agent_init {

// One write of a lane parameter through the lane's bundle register of 0:1.0.
void LaneParamWrite(std::uint8_t lane, std::uint8_t parameter, std::uint16_t data);
// One read: the read command is written over what the register holds, and bits 14:1 of the
// register read afterwards are the value.
std::uint16_t LaneParamRead(std::uint8_t lane, std::uint8_t parameter);

// Samples parameters 0x31..0x36 of all sixteen lanes with the links of the layout's ports
// disabled and fixes each at the median of the distinct values it showed; progress on port 0x80.
// Acts only when 0:1.0 answers and its link state allows it. A parameter that shows an eleventh
// distinct value abandons the calibration (post code 0xEE, nothing fixed) and the links are
// enabled again as at a normal end.
void CalibrateLanes(PeiServicesPtr services, const EFI_PEI_STALL_PPI* stall, LaneLayout layout);

}  // namespace agent_init
