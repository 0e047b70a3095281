// SourceReader: hands out the physical lines of an assembler source and of the files it
// includes, in order, with their locations; reads binary files named by the source.
//
// Relative paths resolve against the directory of the file being read (for a source given as
// text, against a base directory chosen by the caller). Includes nest up to kMaxIncludeDepth
// and may not include a file that is already being read. Every file read successfully is
// remembered, so the build can re-assemble when any of them changes.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexel-asm/source_location.h"

namespace vexel::assembler {

class SourceReader {
public:
    static constexpr int kMaxIncludeDepth = 32;
    // Source text files larger than this are refused.
    static constexpr uint64_t kMaxSourceBytes = 64u << 20;

    enum class Event {
        Line,
        // An included file ended; `openedAtDepth` is the value given to include().
        EndOfInclude,
        // The top-level source ended.
        EndOfSource,
    };

    struct Line {
        SourceLocation location;
        // Valid until the next call of next().
        std::string_view text;
        int openedAtDepth = 0;
    };

    SourceReader() = default;
    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;

    // The top-level source. openFile reports failure in `error`.
    bool openFile(const std::string& path, std::string& error);
    void openText(std::string name, std::string text, std::string baseDirectory);

    // Starts reading `path` (relative to the current file) before the rest of the current file.
    // `depth` is handed back with the EndOfInclude event (the caller's block depth).
    bool include(std::string_view path, int depth, std::string& error);

    Event next(Line& line);

    // Reads a whole binary file relative to the current file, refusing files above maxBytes.
    std::optional<std::vector<uint8_t>> readBinary(std::string_view path, uint64_t maxBytes,
                                                   std::string& error);

    // The path a relative name stands for, seen from the file being read.
    std::string resolve(std::string_view path) const;

    // Absolute paths of every file read so far (sources and binaries), without duplicates.
    const std::vector<std::string>& dependencies() const { return m_dependencies; }

private:
    struct OpenFile {
        std::string_view name;
        std::string directory;
        // Canonical path, empty for text sources; used to refuse include cycles.
        std::string identity;
        std::string content;
        size_t offset = 0;
        int line = 0;
        int openedAtDepth = 0;
    };

    bool loadFile(const std::string& resolved, uint64_t maxBytes, std::string& content, std::string& error);
    std::string_view keepName(std::string name);
    void addDependency(const std::string& resolved);

    std::vector<OpenFile> m_files;
    // Names live here for the whole assembly, so locations can point into it.
    std::deque<std::string> m_names;
    std::string m_baseDirectory = ".";
    std::vector<std::string> m_dependencies;
    // The last location handed out, for the events after a file ended.
    SourceLocation m_lastLocation;
};

} // namespace vexel::assembler
