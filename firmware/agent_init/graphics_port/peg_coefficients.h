// Transmitter coefficients of the PCI Express 8 GT/s presets and the words of the lane command
// register through which the root port reads a lane's full swing and forces a device's
// coefficients. Values only: the register writes are the link primitives' own.
#pragma once
#include "firmware/include/agent_policy.h"

namespace agent_init {

// The 32-bit lane command register 0:1.0 + 0x814, shared by all sixteen lanes.
inline constexpr UINT32 kLaneCommandRegister = 0x814;
inline constexpr UINT32 kLaneCommandLaneShift = 19;
inline constexpr UINT32 kLaneCommandRead = 0x02840000;   // with the lane: ask for the full swing
inline constexpr UINT32 kLaneCommandWrite = 0x00040000;  // bit 18: write the coefficients below
inline constexpr UINT32 kCoefficientMask = 0x3F;         // every cursor and the full swing: 6 bits
inline constexpr UINT32 kLaneNumberMask = 0x1F;          // bits 23:19

// Presets above 9 are not defined; the coefficient rule treats them as preset 7.
inline constexpr UINT8 kPresetForUndefined = 7;

struct LaneCoefficients {
  UINT8 Pre;
  UINT8 Main;
  UINT8 Post;
};

// Pre- and post-cursor as thousandths of the full swing, rounded half up; the main cursor takes
// what is left (8-bit arithmetic, as the lane hardware does).
LaneCoefficients PresetCoefficients(UINT8 preset, UINT8 fullSwing);

// The read command for `lane`; after it the register holds the lane's full swing in bits 11:6.
constexpr UINT32 LaneReadCommand(UINT32 lane) {
  return (lane & kLaneNumberMask) << kLaneCommandLaneShift | kLaneCommandRead;
}
constexpr UINT8 FullSwingFromLaneCommand(UINT32 readBack) { return UINT8(readBack >> 6 & kCoefficientMask); }

// The coefficient write command: lane, write enable, main in 17:12, pre in 11:6, post in 5:0.
// Each field is cut to its width so that no value reaches a neighbouring field.
constexpr UINT32 LaneCoefficientCommand(UINT32 lane, LaneCoefficients c) {
  return (lane & kLaneNumberMask) << kLaneCommandLaneShift | kLaneCommandWrite |
         (c.Main & kCoefficientMask) << 12 | (c.Pre & kCoefficientMask) << 6 | (c.Post & kCoefficientMask);
}

// Where one preset field of the lane equalization registers lives: the register of `function`
// that holds `lane` (a lane counted over the whole port group), the 4-bit field for `field`
// (0: the downstream-port preset, any other: the upstream-port preset) and the value to OR in.
// Lanes that belong to an earlier port than `function`, and lanes past the sixteenth, have no
// field there (Valid false). Only the preset's low four bits reach the field.
struct LanePresetField {
  bool Valid;
  UINT32 Register;  // root-port register of 0:1.function
  UINT32 And;       // clears the field
  UINT32 Or;        // the preset at the field's position
};
LanePresetField LanePresetFieldPlacement(UINT8 field, UINT8 preset, UINT8 function, UINT8 lane);

}  // namespace agent_init
