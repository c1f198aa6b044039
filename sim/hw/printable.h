// Text from outside (a board's keys and values, a location typed on the command line) ends up in
// one-line messages. A control character in it would break the line, or forge a second one, so
// messages carry it escaped.
#pragma once
#include <string>
#include <string_view>

namespace sim::hw {

// `text` with every control character (below 0x20, and 0x7f) written as \n, \r, \t or \xNN. Other
// bytes, backslashes included, stay as they are, so escaping twice changes nothing.
std::string Printable(std::string_view text);

}  // namespace sim::hw
