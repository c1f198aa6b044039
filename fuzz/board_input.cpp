#include "fuzz/board_input.h"

#include <string>

#include "sim/board/platform.h"
#include "sim/hw/location.h"

namespace fuzzing {

bool CheckBoardInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    auto platform = sim::board::LoadPlatform(text, "fuzz");
    return platform != nullptr;
  } catch (const sim::board::BoardError& e) {
    // One line that names the problem.
    const std::string what = e.what();
    if (what.empty() || what.find('\n') != std::string::npos) throw;
    return false;
  }
}

bool CheckLocationInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  const auto loc = sim::hw::ParseLocation(std::string(reinterpret_cast<const char*>(data), size), &error);
  if (!loc && error.empty()) throw std::logic_error("a rejected location without a reason");
  if (loc) {
    // What it prints, it reads back the same.
    const auto again = sim::hw::ParseLocation(sim::hw::FormatLocation(*loc), nullptr);
    if (!again || !(*again == *loc)) throw std::logic_error("location does not survive format and parse");
  }
  return loc.has_value();
}

}  // namespace fuzzing
