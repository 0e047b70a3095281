// SourceReader: source lines, includes and binary files of an assembly.
#include "vexel-asm/source_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace vexel::assembler {
namespace fs = std::filesystem;

namespace {

// A bare file name has an empty parent path, so "." is returned and its relative includes resolve
// against the working directory: "src/a.asm" gives "src", "a.asm" gives ".".
std::string directoryOf(const std::string& path) {
    fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// Makes the path absolute, then resolves symlinks, "." and ".." as far as the path exists, so two
// spellings of one file compare equal. On any filesystem error the path comes back unchanged, and
// comparisons fall back to its exact text.
std::string canonicalIdentity(const std::string& path) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? path : canonical.string();
}

// Deleter for the unique_ptr in loadFile, so the FILE is closed on every return path, including
// the early error returns after a successful open.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

// A deque never moves existing elements on push_back, so the string_views handed out earlier in
// SourceLocations keep pointing at valid characters.
std::string_view SourceReader::keepName(std::string name) {
    m_names.push_back(std::move(name));
    return m_names.back();
}

// Dependencies are compared by canonical identity, so a file read twice, for example included in
// two places or read both as source and binary, is listed once.
void SourceReader::addDependency(const std::string& resolved) {
    std::string identity = canonicalIdentity(resolved);
    if (std::find(m_dependencies.begin(), m_dependencies.end(), identity) == m_dependencies.end()) {
        m_dependencies.push_back(std::move(identity));
    }
}

// The base is the innermost open file's directory, or m_baseDirectory when no file is open.
// lexically_normal folds the path as text without touching the disk: from "src", "../lib/x.asm"
// becomes "lib/x.asm".
std::string SourceReader::resolve(std::string_view path) const {
    fs::path given{std::string(path)};
    if (given.is_absolute()) {
        return given.string();
    }
    const std::string& base = m_files.empty() ? m_baseDirectory : m_files.back().directory;
    return (fs::path(base) / given).lexically_normal().string();
}

bool SourceReader::loadFile(const std::string& resolved, uint64_t maxBytes, std::string& content,
                            std::string& error) {
    std::error_code ec;
    // Only regular files: a FIFO or a device would block or never end.
    if (!fs::is_regular_file(resolved, ec)) {
        // The second filesystem query only chooses the wording of the message.
        error = fs::exists(resolved, ec) ? "is not a regular file" : "no such file";
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(resolved.c_str(), "rb"));
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    uintmax_t size = fs::file_size(resolved, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    if (size > maxBytes) {
        error = "is larger than " + std::to_string(maxBytes) + " bytes";
        return false;
    }
    content.resize(static_cast<size_t>(size));
    // An empty file skips fread, and zero bytes read equals its size of zero, so it loads as empty
    // text.
    size_t got = content.empty() ? 0 : std::fread(content.data(), 1, content.size(), file.get());
    if (got != content.size()) {
        error = "read failed";
        return false;
    }
    // Only files read in full are recorded as dependencies.
    addDependency(resolved);
    return true;
}

// The path is used as given, not resolved, and its directory becomes the base for its own relative
// includes.
bool SourceReader::openFile(const std::string& path, std::string& error) {
    OpenFile file;
    if (!loadFile(path, kMaxSourceBytes, file.content, error)) {
        return false;
    }
    file.name = keepName(path);
    file.directory = directoryOf(path);
    file.identity = canonicalIdentity(path);
    m_files.push_back(std::move(file));
    return true;
}

// The text source gets no identity, so the cycle check at the include loop never matches it.
void SourceReader::openText(std::string name, std::string text, std::string baseDirectory) {
    m_baseDirectory = std::move(baseDirectory);
    OpenFile file;
    file.name = keepName(std::move(name));
    file.directory = m_baseDirectory;
    file.content = std::move(text);
    m_files.push_back(std::move(file));
}

bool SourceReader::include(std::string_view path, int depth, std::string& error) {
    // The count includes the top-level source, so nesting is measured from the outermost file.
    if (static_cast<int>(m_files.size()) > kMaxIncludeDepth) {
        error = "includes nest deeper than " + std::to_string(kMaxIncludeDepth) + " files";
        return false;
    }
    std::string resolved = resolve(path);
    std::string identity = canonicalIdentity(resolved);
    // Only files still open, meaning the current include chain, are compared. A file whose reading
    // has ended may be included again.
    for (const OpenFile& open : m_files) {
        if (!open.identity.empty() && open.identity == identity) {
            error = "'" + std::string(path) + "' is already being read (an include cycle)";
            return false;
        }
    }
    OpenFile file;
    std::string reason;
    if (!loadFile(resolved, kMaxSourceBytes, file.content, reason)) {
        error = "cannot read '" + std::string(path) + "': " + reason;
        return false;
    }
    // Messages about the included file show the resolved path, not the spelling in the include
    // line.
    file.name = keepName(resolved);
    file.directory = directoryOf(resolved);
    file.identity = std::move(identity);
    file.openedAtDepth = depth;
    m_files.push_back(std::move(file));
    return true;
}

// Hands out one physical line per call from the innermost open file. When that file is used up it
// is popped and an end event is reported, so the next call continues the enclosing file after its
// include line.
SourceReader::Event SourceReader::next(Line& line) {
    // Once everything has ended, every further call again reports EndOfSource at the last
    // location.
    if (m_files.empty()) {
        line.location = m_lastLocation;
        line.text = {};
        return Event::EndOfSource;
    }
    OpenFile& file = m_files.back();
    if (file.offset >= file.content.size()) {
        // Report the end of a file at its last line, where an unclosed construct is noticed.
        line.location = SourceLocation{file.name, file.line};
        line.text = {};
        line.openedAtDepth = file.openedAtDepth;
        m_lastLocation = line.location;
        bool isTopLevel = m_files.size() == 1;
        m_files.pop_back();
        return isTopLevel ? Event::EndOfSource : Event::EndOfInclude;
    }
    // A last line without a newline runs to the end of the content. A '\r' before the newline
    // stays in the text.
    size_t end = file.content.find('\n', file.offset);
    if (end == std::string::npos) {
        end = file.content.size();
    }
    std::string_view text(file.content.data() + file.offset, end - file.offset);
    // A byte-order mark at the start of a file is not part of the first line.
    if (file.offset == 0 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    // This may step one past the end ("a\n": offset 2, size 2). The >= test above then ends the
    // file without reporting an extra empty line.
    file.offset = end + 1;
    ++file.line;
    line.location = SourceLocation{file.name, file.line};
    line.text = text;
    line.openedAtDepth = file.openedAtDepth;
    m_lastLocation = line.location;
    return Event::Line;
}

std::optional<std::vector<uint8_t>> SourceReader::readBinary(std::string_view path, uint64_t maxBytes,
                                                             std::string& error) {
    // Resolved against the current file like an include. loadFile applies the caller's size limit
    // and records the file as a dependency.
    std::string resolved = resolve(path);
    std::string content;
    std::string reason;
    if (!loadFile(resolved, maxBytes, content, reason)) {
        error = "cannot read '" + std::string(path) + "': " + reason;
        return std::nullopt;
    }
    return std::vector<uint8_t>(content.begin(), content.end());
}

} // namespace vexel::assembler
