# The host build is a 32-bit process so records with 32-bit pointers keep their layout.
add_compile_options(-m32 -Wall -Wextra -Wno-unused-parameter -fno-strict-aliasing)
add_link_options(-m32)
# A position-dependent executable: 32-bit position-independent code spends a register and a call
# on every global access, and the simulator has no use for a movable image (its cache-as-RAM sits
# at a fixed platform address anyway).
add_compile_options(-fno-pie)
add_link_options(-no-pie)
if(BRINGUP_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(BRINGUP_FUZZ)
  # Coverage for the fuzzer in every library, not only in the harness: without it the fuzzer is
  # blind to the loader and the firmware and mutates at random.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
