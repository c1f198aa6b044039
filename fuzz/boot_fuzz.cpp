// libFuzzer harness: a whole boot on a fuzzed board with fuzzed variable contents.
#include <cstddef>
#include <cstdint>

#include "fuzz/board_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::CheckBootInput(data, size);
  return 0;
}
