# Turns a text file into a C++ source defining sim::board::DefaultBoardText().
file(READ ${INPUT} content)
set(delim "BOARD_TEXT_")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; edit that file instead.\n#include <string>\nnamespace sim::board {\nconst std::string& DefaultBoardText() {\n  static const std::string text = R\"${delim}(${content})${delim}\";\n  return text;\n}\n}  // namespace sim::board\n")
