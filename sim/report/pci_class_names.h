// The class names `lspci` prints for a function's base class and subclass.
#pragma once
#include <cstdint>
#include <string>

namespace sim::report {

// classCode: base class << 8 | subclass (configuration bytes 0x0B and 0x0A). "ISA bridge" for a
// known subclass, "Serial bus controller [0c99]" for an unknown subclass of a known base class,
// "Class ee00" for an unknown base class: the three forms lspci uses.
std::string PciClassName(std::uint16_t classCode);

}  // namespace sim::report
