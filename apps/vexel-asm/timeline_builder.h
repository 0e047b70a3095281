// TimelineBuilder: the tags of one timeline being assembled (the main timeline or a sprite's),
// with its frame count and its labels.
//
// Directives write whole tags into writer(). A frame ends with showFrame(); finish() closes a
// last frame that has tags after its final show-frame tag and appends the end tag.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "movie/movie_writer.h"
#include "vexel-asm/source_location.h"

namespace vexel::assembler {

class TimelineBuilder {
public:
    static constexpr uint32_t kMaxFrames = 0xFFFF;

    explicit TimelineBuilder(SourceLocation opened) : m_opened(opened) {}

    MovieWriter& writer() { return m_writer; }
    const MovieWriter& writer() const { return m_writer; }
    const SourceLocation& openedAt() const { return m_opened; }

    uint32_t frameCount() const { return m_frameCount; }
    // Tags were written since the last show-frame tag (or since the start).
    bool hasPendingContent() const { return m_writer.size() > m_sizeAtFrameEnd; }

    // Ends the current frame. Returns false, writing nothing, when the timeline already has
    // kMaxFrames frames.
    bool showFrame();

    // Closes an open last frame and writes the end tag; returns the tag bytes. Returns false
    // when closing the last frame would pass kMaxFrames.
    bool finish(std::vector<uint8_t>& tags);

    // Frame labels of this timeline, compared ignoring ASCII case as the player compares them.
    const SourceLocation* findLabel(std::string_view name) const;
    void addLabel(std::string_view name, const SourceLocation& location);

private:
    SourceLocation m_opened;
    MovieWriter m_writer;
    uint32_t m_frameCount = 0;
    size_t m_sizeAtFrameEnd = 0;
    // Keyed by the name folded to lower case.
    std::unordered_map<std::string, SourceLocation> m_labels;
};

} // namespace vexel::assembler
