// AssemblyContext: the state of one assembly, shared by every directive.
//
// It holds the movie-wide settings (header fields and compression), the stack of timelines
// being built (the main timeline at the bottom, a sprite's above it while its block is open),
// the stack of open blocks, the characters defined so far, the per-directive-set state, and
// the error messages. Directives report errors with error(), which records
// "file:line: message" for the statement being assembled; assembly stops at the first error.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <type_traits>
#include <utility>
#include <vector>

#include "movie/movie_writer.h"
#include "vexel-asm/block.h"
#include "vexel-asm/source_location.h"
#include "vexel-asm/timeline_builder.h"

namespace vexel::assembler {

class SourceReader;

// Header fields, attributes and output form of the movie. The frame count of `header` is ignored unless
// explicitFrameCount is set; otherwise the frames of the main timeline are counted.
struct MovieSettings {
    MovieHeader header;
    std::optional<uint16_t> explicitFrameCount;
    MovieCompression compression = MovieCompression::None;
    // The movie-attributes flags, written as the first tag (where the player reads them).
    std::optional<uint32_t> attributeFlags;
};

// State that a directive set keeps for the whole assembly (a constant pool, a font table ...).
// finish() runs once after the last statement, before the main timeline is closed, so it may
// still check references or write tags.
class DirectiveState {
public:
    virtual ~DirectiveState() = default;
    virtual bool finish(AssemblyContext& context) {
        (void)context;
        return true;
    }
};

struct CharacterInfo {
    std::string kind;
    SourceLocation definedAt;
};

class AssemblyContext {
public:
    // Binary includes larger than this are refused; whole movies must stay below kMaxMovieBytes,
    // the largest image the player accepts.
    static constexpr uint64_t kMaxBinaryBytes = 256u << 20;
    static constexpr uint64_t kMaxMovieBytes = 0x20000000 - 1;
    static constexpr uint32_t kMaxCharacterId = 0xFFFF;

    explicit AssemblyContext(SourceReader& reader);
    ~AssemblyContext();
    AssemblyContext(const AssemblyContext&) = delete;
    AssemblyContext& operator=(const AssemblyContext&) = delete;

    // Messages. error() records "file:line: message" at the current statement and returns false,
    // so handlers can write `return context.error("...")`.
    bool error(std::string_view message);
    bool errorAt(const SourceLocation& location, std::string_view message);
    bool failed() const { return !m_messages.empty(); }
    const std::vector<std::string>& messages() const { return m_messages; }
    const SourceLocation& location() const { return m_location; }
    void setLocation(const SourceLocation& location) { m_location = location; }

    MovieSettings& settings() { return m_settings; }
    // For settings that may be given once: records `key` at the current statement, or reports
    // that it was given before (naming where) and returns false.
    bool claimOnce(std::string_view key);

    // Timelines. Directives write their tags into timeline().writer().
    TimelineBuilder& timeline() { return *m_timelines.back(); }
    TimelineBuilder& mainTimeline() { return *m_timelines.front(); }
    bool onMainTimeline() const { return m_timelines.size() == 1; }
    // A new timeline (for a sprite) opened at the current statement; popTimeline hands it back
    // to be finished and wrapped in the tag that holds it.
    void pushTimeline();
    std::unique_ptr<TimelineBuilder> popTimeline();

    // Blocks. pushBlock opens a block at the current statement.
    void pushBlock(std::unique_ptr<Block> block);
    Block* currentBlock() const { return m_blocks.empty() ? nullptr : m_blocks.back().block.get(); }
    const SourceLocation& currentBlockLocation() const { return m_blocks.back().openedAt; }
    int blockDepth() const { return static_cast<int>(m_blocks.size()); }
    std::unique_ptr<Block> popBlock();

    // Character ids. defineCharacter reports a second definition of an id (naming the first).
    bool defineCharacter(uint32_t id, std::string_view kind);
    const CharacterInfo* findCharacter(uint32_t id) const;

    // Files, relative to the source file being read.
    bool includeSource(std::string_view path);
    std::optional<std::vector<uint8_t>> readBinaryFile(std::string_view path);

    // The state object of type T (derived from DirectiveState), created on first use.
    template <class T> T& state() {
        static_assert(std::is_base_of_v<DirectiveState, T>);
        std::type_index key(typeid(T));
        for (auto& [type, existing] : m_states) {
            if (type == key) {
                return static_cast<T&>(*existing);
            }
        }
        m_states.emplace_back(key, std::make_unique<T>());
        return static_cast<T&>(*m_states.back().second);
    }
    // Runs finish() of every state in the order they were created.
    bool finishStates();

private:
    struct OpenBlock {
        std::unique_ptr<Block> block;
        SourceLocation openedAt;
    };

    SourceReader& m_reader;
    SourceLocation m_location;
    std::vector<std::string> m_messages;
    MovieSettings m_settings;
    std::map<std::string, SourceLocation, std::less<>> m_claims;
    std::vector<std::unique_ptr<TimelineBuilder>> m_timelines;
    std::vector<OpenBlock> m_blocks;
    std::map<uint32_t, CharacterInfo> m_characters;
    std::vector<std::pair<std::type_index, std::unique_ptr<DirectiveState>>> m_states;
};

} // namespace vexel::assembler
