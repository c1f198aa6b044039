// What any board text must do to the loader: load, or fail with one BoardError naming the
// problem. Anything else (a crash, another exception, a hang) is a defect. Shared by the fuzz
// harness and the seeded mutation test.
#pragma once
#include <cstddef>
#include <cstdint>

namespace fuzzing {

// Returns true when the text loaded as a board; throws only what a defect would throw.
bool CheckBoardInput(const std::uint8_t* data, std::size_t size);
// Location syntax: parses or says why; never anything else.
bool CheckLocationInput(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzing
