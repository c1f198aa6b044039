// libFuzzer harness: the location syntax of boards, reports and `bringup-sim get`.
#include <cstddef>
#include <cstdint>

#include "fuzz/board_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::CheckLocationInput(data, size);
  return 0;
}
