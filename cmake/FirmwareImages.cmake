# Freestanding build of firmware/: each module linked with the shared platform layer into an
# image of its own, with the inline-assembly primitives. A link error means an undefined symbol;
# tools/check-firmware-image.sh then rejects any writable data.
set(FW_FLAGS -m32 -ffreestanding -fno-exceptions -fno-rtti -nostdlib -Os -fno-pic -fno-pie
    -fno-stack-protector -fno-asynchronous-unwind-tables -fno-threadsafe-statics
    -ffunction-sections -fdata-sections -fno-tree-loop-distribute-patterns -Wall -Wextra -Wno-unused-parameter -Werror)

file(GLOB_RECURSE FW_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/firmware/platform/*.cpp)
add_library(fw_platform_image OBJECT ${FW_PLATFORM_SOURCES})
target_compile_options(fw_platform_image PRIVATE ${FW_FLAGS})
target_include_directories(fw_platform_image PRIVATE ${CMAKE_SOURCE_DIR})

set(FW_IMAGE_DIR ${CMAKE_BINARY_DIR}/images)
file(MAKE_DIRECTORY ${FW_IMAGE_DIR})
set(FW_IMAGES)

# The platform layer on its own: a relocatable object that must need nothing from outside.
add_custom_command(OUTPUT ${FW_IMAGE_DIR}/platform.o
  COMMAND ld -m elf_i386 -r -o ${FW_IMAGE_DIR}/platform.o $<TARGET_OBJECTS:fw_platform_image>
  COMMAND_EXPAND_LISTS DEPENDS fw_platform_image $<TARGET_OBJECTS:fw_platform_image>)
list(APPEND FW_IMAGES ${FW_IMAGE_DIR}/platform.o)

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
  add_executable(${mod}.elf ${mod_sources} $<TARGET_OBJECTS:fw_platform_image>)
  target_compile_options(${mod}.elf PRIVATE ${FW_FLAGS})
  target_include_directories(${mod}.elf PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_options(${mod}.elf PRIVATE -m32 -nostdlib -static -no-pie -Wl,--gc-sections
    -Wl,-e,${BRINGUP_ENTRY_${mod}} -Wl,--no-undefined)
  set_target_properties(${mod}.elf PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${FW_IMAGE_DIR})
  list(APPEND FW_IMAGES ${FW_IMAGE_DIR}/${mod}.elf)
endforeach()

add_custom_target(firmware_images ALL DEPENDS ${FW_IMAGES})
add_custom_target(check_firmware_images ALL
  COMMAND ${CMAKE_SOURCE_DIR}/tools/check-firmware-image.sh ${FW_IMAGES}
  DEPENDS firmware_images)
