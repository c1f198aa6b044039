// libFuzzer harness: board texts through the loader (see fuzz/board_input.h for what must hold).
#include <cstddef>
#include <cstdint>

#include "fuzz/board_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::CheckBoardInput(data, size);
  return 0;
}
