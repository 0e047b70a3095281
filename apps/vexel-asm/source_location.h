// SourceLocation: where a statement of an assembler source comes from, for error messages.
#pragma once

#include <string>
#include <string_view>

namespace vexel::assembler {

struct SourceLocation {
    // The file name as it was given (on the command line or in an include); it points into
    // storage that the SourceReader keeps for the whole assembly.
    std::string_view file;
    int line = 0;

    // "file:line", the prefix of every message about this place.
    std::string toString() const { return std::string(file) + ":" + std::to_string(line); }
};

} // namespace vexel::assembler
