/*
 * Feeds raw bytes to the board loader and the location parser. Refused input with a proper message
 * is a normal false; a broken promise becomes a std::logic_error that leaves the check and fails
 * the run.
 */
#include "fuzz/board_input.h"

#include <stdexcept>
#include <string>

#include "sim/board/platform.h"
#include "sim/hw/location.h"

namespace fuzzing {
namespace {

void RequireOneLine(const std::string& what) {
  if (what.empty()) throw std::logic_error("an error without a message");
  // The cast keeps bytes from 0x80 up, as in UTF-8 text, from turning negative where char is
  // signed and passing for control characters.
  for (const char c : what)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) throw std::logic_error("an error message that is not one line: " + what);
}

}  // namespace

bool CheckBoardInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    auto platform = sim::board::LoadPlatform(text, "fuzz");
    return platform != nullptr;
  } catch (const sim::board::BoardError& e) {
    RequireOneLine(e.what());
    return false;
  }
}

bool CheckLocationInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  const auto loc = sim::hw::ParseLocation(std::string(reinterpret_cast<const char*>(data), size), &error);
  if (!loc) {
    RequireOneLine(error);
    return false;
  }
  // What it prints, it reads back the same.
  const auto again = sim::hw::ParseLocation(sim::hw::FormatLocation(*loc), nullptr);
  if (!again || !(*again == *loc)) throw std::logic_error("location does not survive format and parse");
  return true;
}

}  // namespace fuzzing
