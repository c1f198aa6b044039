# Freestanding build of firmware/: each module linked with its own copy of the platform layer and
# the inline-assembly primitives into an image placed where it executes in flash. A link error
# means an undefined symbol; tools/check-firmware-image.py then rejects writable sections, static
# constructors and relocations, and prints each image's code, constants and worst-case stack.
set(FW_FLAGS -m32 -ffreestanding -fno-exceptions -fno-rtti -nostdlib -Os -fno-pic -fno-pie
    -fno-stack-protector -fno-asynchronous-unwind-tables -fno-threadsafe-statics
    -ffunction-sections -fdata-sections -fno-tree-loop-distribute-patterns -Wall -Wextra -Wno-unused-parameter -Werror)
# The compiler's frame sizes and call edges of every function, for the worst-case stack depth.
set(FW_STACK_FLAGS -fstack-usage -fcallgraph-info=su)
# Where each module executes in place: 128 KiB apart below the reset vector's block.
set(FW_PLACE_board_early 0xFFF80000)
set(FW_PLACE_hub_init 0xFFFA0000)
set(FW_PLACE_agent_init 0xFFFC0000)
set(FW_LINK_FLAGS -m32 -nostdlib -static -no-pie -Wl,--gc-sections -Wl,--no-undefined -Wl,--build-id=none
    -Wl,-z,noseparate-code -Wl,-z,norelro)

file(GLOB_RECURSE FW_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/firmware/platform/*.cpp)
add_library(fw_platform_image OBJECT ${FW_PLATFORM_SOURCES})
target_compile_options(fw_platform_image PRIVATE ${FW_FLAGS})
target_include_directories(fw_platform_image PRIVATE ${CMAKE_SOURCE_DIR})

set(FW_IMAGE_DIR ${CMAKE_BINARY_DIR}/images)
file(MAKE_DIRECTORY ${FW_IMAGE_DIR})
set(FW_IMAGES)
set(FW_CHECK_ARGS --budgets)

# The platform layer on its own: a relocatable object that must need nothing from outside.
add_custom_command(OUTPUT ${FW_IMAGE_DIR}/platform.o
  COMMAND ld -m elf_i386 -r -o ${FW_IMAGE_DIR}/platform.o $<TARGET_OBJECTS:fw_platform_image>
  COMMAND_EXPAND_LISTS DEPENDS fw_platform_image $<TARGET_OBJECTS:fw_platform_image>)

foreach(mod ${BRINGUP_MODULES})
  file(GLOB_RECURSE mod_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/firmware/${mod}/*.cpp)
  if(NOT mod_sources)
    continue()
  endif()
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/firmware/${BRINGUP_ENTRY_HEADER_${mod}})
    # Parts of a module whose entry does not exist yet: linking them as an image would find no
    # entry and collect every section away, checking nothing. They are linked with the platform
    # layer into a relocatable object instead, checked like platform.o (no writable data, nothing
    # undefined), and become the image once the entry header is there.
    add_library(${mod}_parts OBJECT ${mod_sources})
    target_compile_options(${mod}_parts PRIVATE ${FW_FLAGS})
    target_include_directories(${mod}_parts PRIVATE ${CMAKE_SOURCE_DIR})
    add_custom_command(OUTPUT ${FW_IMAGE_DIR}/${mod}-parts.o
      COMMAND ld -m elf_i386 -r -o ${FW_IMAGE_DIR}/${mod}-parts.o $<TARGET_OBJECTS:${mod}_parts>
              $<TARGET_OBJECTS:fw_platform_image>
      COMMAND_EXPAND_LISTS DEPENDS ${mod}_parts $<TARGET_OBJECTS:${mod}_parts> $<TARGET_OBJECTS:fw_platform_image>)
    list(APPEND FW_IMAGES ${FW_IMAGE_DIR}/${mod}-parts.o)
    continue()
  endif()
  # A stale parts object of a module that has become an image would be checked in its place.
  file(REMOVE ${FW_IMAGE_DIR}/${mod}-parts.o)
  set(stack_dir ${FW_IMAGE_DIR}/${mod}.stack)
  file(MAKE_DIRECTORY ${stack_dir})
  add_executable(${mod}.elf ${mod_sources} ${FW_PLATFORM_SOURCES})
  target_compile_options(${mod}.elf PRIVATE ${FW_FLAGS} ${FW_STACK_FLAGS} -dumpdir ${stack_dir}/)
  target_include_directories(${mod}.elf PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_options(${mod}.elf PRIVATE ${FW_LINK_FLAGS} -Wl,-e,${BRINGUP_ENTRY_${mod}}
    -Wl,-Ttext-segment=${FW_PLACE_${mod}})
  set_target_properties(${mod}.elf PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${FW_IMAGE_DIR})
  list(APPEND FW_IMAGES ${FW_IMAGE_DIR}/${mod}.elf)
  list(APPEND FW_CHECK_ARGS --callgraph ${FW_IMAGE_DIR}/${mod}.elf=${stack_dir})
endforeach()

# The command line of the check, for the test preset's CTest case to run as it is.
file(WRITE ${FW_IMAGE_DIR}/check-args.txt "${FW_CHECK_ARGS};${FW_IMAGES};${FW_IMAGE_DIR}/platform.o")

add_custom_target(firmware_images ALL DEPENDS ${FW_IMAGES} ${FW_IMAGE_DIR}/platform.o)
add_custom_target(check_firmware_images ALL
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/check-firmware-image.py ${FW_CHECK_ARGS} ${FW_IMAGES}
          ${FW_IMAGE_DIR}/platform.o
  DEPENDS firmware_images VERBATIM)

# Images the check must reject, built with the same flags: a writable section of a name no rule
# lists, a static constructor in .init_array, a frame over the budget, recursion. The test preset
# runs the check on them.
set(FW_REJECT_DIR ${CMAKE_BINARY_DIR}/must-reject)
file(GLOB FW_REJECT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/data/firmware_images/*.cpp)
foreach(src ${FW_REJECT_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  file(MAKE_DIRECTORY ${FW_REJECT_DIR}/${name}.stack)
  add_executable(${name}.elf ${src})
  target_compile_options(${name}.elf PRIVATE ${FW_FLAGS} ${FW_STACK_FLAGS} -dumpdir ${FW_REJECT_DIR}/${name}.stack/)
  target_link_options(${name}.elf PRIVATE ${FW_LINK_FLAGS} -Wl,-e,Entry -Wl,-Ttext-segment=0xFFF00000)
  set_target_properties(${name}.elf PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${FW_REJECT_DIR})
endforeach()
