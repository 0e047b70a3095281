// AssemblyContext: settings, timelines, blocks, characters and messages of an assembly.
#include "vexel-asm/assembly_context.h"

#include "vexel-asm/source_reader.h"

namespace vexel::assembler {

// The main timeline is pushed first and popTimeline never removes it, so the timeline stack is
// never empty.
AssemblyContext::AssemblyContext(SourceReader& reader) : m_reader(reader) {
    m_timelines.push_back(std::make_unique<TimelineBuilder>(SourceLocation{}));
}

AssemblyContext::~AssemblyContext() = default;

bool AssemblyContext::error(std::string_view message) {
    return errorAt(m_location, message);
}

// Always returns false, so callers can write 'return error(...)'.
bool AssemblyContext::errorAt(const SourceLocation& location, std::string_view message) {
    m_messages.push_back(location.toString() + ": " + std::string(message));
    return false;
}

// Keeps the location of the first claim of each key; a second claim fails with that line, and with
// its file when that file differs from the current one.
bool AssemblyContext::claimOnce(std::string_view key) {
    auto it = m_claims.find(key);
    if (it != m_claims.end()) {
        return error(std::string(key) + ": given twice (first at line " + std::to_string(it->second.line) +
                     (it->second.file == m_location.file ? "" : " of " + std::string(it->second.file)) + ")");
    }
    m_claims.emplace(std::string(key), m_location);
    return true;
}

void AssemblyContext::pushTimeline() {
    m_timelines.push_back(std::make_unique<TimelineBuilder>(m_location));
}

// With only the main timeline left, returns null and leaves the stack as it is.
std::unique_ptr<TimelineBuilder> AssemblyContext::popTimeline() {
    // The main timeline stays: it belongs to the assembly, not to a block.
    if (m_timelines.size() <= 1) {
        return nullptr;
    }
    std::unique_ptr<TimelineBuilder> top = std::move(m_timelines.back());
    m_timelines.pop_back();
    return top;
}

// Records the current location with the block; currentBlockLocation() reports it in 'end' and
// unclosed-block messages.
void AssemblyContext::pushBlock(std::unique_ptr<Block> block) {
    m_blocks.push_back(OpenBlock{std::move(block), m_location});
}

// Returns null when no block is open.
std::unique_ptr<Block> AssemblyContext::popBlock() {
    if (m_blocks.empty()) {
        return nullptr;
    }
    std::unique_ptr<Block> top = std::move(m_blocks.back().block);
    m_blocks.pop_back();
    return top;
}

// Ids above kMaxCharacterId are rejected before the duplicate check. The first definition's kind
// and location are kept for the message about a later duplicate.
bool AssemblyContext::defineCharacter(uint32_t id, std::string_view kind) {
    if (id > kMaxCharacterId) {
        return error("character id " + std::to_string(id) + " is out of range 0 to 65535");
    }
    auto it = m_characters.find(id);
    if (it != m_characters.end()) {
        const SourceLocation& first = it->second.definedAt;
        return error("character " + std::to_string(id) + " is already defined (as " + it->second.kind +
                     " at line " + std::to_string(first.line) +
                     (first.file == m_location.file ? "" : " of " + std::string(first.file)) + ")");
    }
    m_characters.emplace(id, CharacterInfo{std::string(kind), m_location});
    return true;
}

const CharacterInfo* AssemblyContext::findCharacter(uint32_t id) const {
    auto it = m_characters.find(id);
    return it == m_characters.end() ? nullptr : &it->second;
}

// Passes the current block depth, so lines of the included file cannot 'end' blocks opened before
// the include, and the file's own blocks must be closed before it ends.
bool AssemblyContext::includeSource(std::string_view path) {
    std::string problem;
    if (!m_reader.include(path, blockDepth(), problem)) {
        return error("include: " + problem);
    }
    return true;
}

// Reads at most kMaxBinaryBytes. Any problem is reported as an error, and the empty optional is
// still returned for the caller to check.
std::optional<std::vector<uint8_t>> AssemblyContext::readBinaryFile(std::string_view path) {
    std::string problem;
    auto bytes = m_reader.readBinary(path, kMaxBinaryBytes, problem);
    if (!bytes) {
        error(problem);
    }
    return bytes;
}

// States finish in the order they are stored, stopping at the first one that fails.
bool AssemblyContext::finishStates() {
    // Indexing, not iterators: a finish() may create another state.
    for (size_t i = 0; i < m_states.size(); ++i) {
        if (!m_states[i].second->finish(*this)) {
            return false;
        }
    }
    return true;
}

} // namespace vexel::assembler
