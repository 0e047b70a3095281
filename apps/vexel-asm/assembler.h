// Assembler: turns vexel-asm source text into a movie file.
//
// The source is read line by line; each statement is handed to the innermost open block and
// otherwise to the directive of its first word (see DirectiveRegistry). After the last line
// the directive sets finish, the main timeline gets its last frame closed and its end tag, and
// the header is written with the frames counted (unless given explicitly). Assembly stops at
// the first error; messages read "file:line: message".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vexel-asm/directive_registry.h"

namespace vexel::assembler {

struct AssemblyOptions {
    // Directory against which a source given as text resolves relative paths.
    std::string baseDirectory = ".";
    // The directives to use; null means standardDirectives().
    const DirectiveRegistry* registry = nullptr;
};

struct AssemblyResult {
    bool ok = false;
    // The complete movie file (compressed when the source asked for it).
    std::vector<uint8_t> movie;
    std::vector<std::string> errors;
    // Every file read: the source, its includes and binary files (absolute paths).
    std::vector<std::string> dependencies;
};

AssemblyResult assembleFile(const std::string& path, const AssemblyOptions& options = {});
AssemblyResult assembleText(std::string_view text, std::string_view name,
                            const AssemblyOptions& options = {});

} // namespace vexel::assembler
