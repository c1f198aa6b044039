// What untrusted input must do to the simulator, one check per kind of input. Anything other than
// the outcome stated (a crash, a sanitizer report, another exception, a hang) is a defect. Shared
// by the libFuzzer harnesses (make fuzz) and by the tests, which replay the seed corpus and every
// saved finding with the ordinary build.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fuzzing {

// A board text loads, or fails with one BoardError of one line. Returns true when it loaded.
bool CheckBoardInput(const std::uint8_t* data, std::size_t size);
// Location syntax: parses (and reads back what it prints) or says why in one line.
bool CheckLocationInput(const std::uint8_t* data, std::size_t size);

// A whole boot. The input is a board text and then, each after a line "%%", the contents of the
// variables the firmware reads, in the order of kBootVariables; an empty board text is the
// embedded default board, a missing piece leaves that variable as the board has it:
//   { ...board... }\n%%\n<Setup bytes>\n%%\n<MeBiosExtensionSetup bytes>\n%%\n...
// The boot (a second one after a reset) must end, and the reports must build. Returns true when
// the board loaded and booted.
bool CheckBootInput(const std::uint8_t* data, std::size_t size);

struct FuzzedVariable {
  const char* name;
  const char* guid;  // as a board names it
};
inline constexpr FuzzedVariable kBootVariables[] = {
    {"Setup", "SetupVariableGuid"},
    {"MeBiosExtensionSetup", "MeBiosExtensionSetupGuid"},
    {"SbAslBufferPtrVar", "AslBufferVariableGuid"},
    {"SbWarmResetVar", "WarmResetVariableGuid"},
    {"HubBringup", "HubBringupVariableGuid"},
};
inline constexpr const char* kBootInputSeparator = "\n%%\n";

// The board a boot input boots: its board with the variables set and its watchdog and access costs
// bounded so a stuck poll ends within a host second or so; nothing when the board is not JSON.
std::optional<std::string> BootBoard(std::string_view input);
// Builds a boot input from its pieces (for seeds and tests).
std::string BootInput(const std::string& board, const std::string* variables, std::size_t count);

}  // namespace fuzzing
