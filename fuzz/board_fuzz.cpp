// libFuzzer harness for the board loader and the location syntax: `make fuzz` builds it with
// clang (-fsanitize=fuzzer,address). The first folder is the corpus it writes, the example boards
// are where it starts: build/fuzz/fuzz/board-fuzz build/fuzz/corpus boards/
#include <cstddef>
#include <cstdint>

#include "fuzz/board_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::CheckBoardInput(data, size);
  fuzzing::CheckLocationInput(data, size < 64 ? size : 64);
  return 0;
}
