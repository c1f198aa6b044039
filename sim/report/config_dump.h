// The configuration space of every function that answers, in the text format of `lspci -xxxx`,
// so that pciutils decodes a simulated boot's final state with its own decoders:
//
//   bringup-sim dump > boot.dump; lspci -F boot.dump -vvv
//
// Functions are found as an enumerating reader finds them: a read of each bus:device.function's
// vendor ID, routed by the bus numbers the bridges hold now. A function behind a bridge whose
// secondary and subordinate bus numbers do not cover its bus, or whose link is down, does not
// answer; neither does a hidden (function-disabled) one. Every byte is peeked: no register with
// a read side effect changes, and nothing is traced.
#pragma once
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sim/hw/machine.h"

namespace sim::report {

inline constexpr unsigned kConfigSpaceBytes = 4096;

struct FunctionConfig {
  unsigned bus = 0, device = 0, function = 0;
  std::array<std::uint8_t, kConfigSpaceBytes> bytes{};
};

// Every function whose vendor ID reads as neither all ones nor zero, in bus, device, function
// order (the order lspci prints in). All eight functions of every device are asked: a function
// that answers is listed even where function 0 does not.
std::vector<FunctionConfig> ReadConfigSpaces(const hw::Machine& m);

// "bb:dd.f <class name>: Device vvvv:dddd (rev rr)": the header lspci prints for a function whose
// vendor its ID database does not name. `lspci -F` reads only the bb:dd.f of it.
std::string LspciHeader(const FunctionConfig& f);

// Per function: the header line, 256 lines of 16 bytes ("00:" to "f0:", then "100:" to "ff0:"),
// then an empty line.
void WriteLspciDump(std::ostream& out, const std::vector<FunctionConfig>& functions);

}  // namespace sim::report
