// TimelineBuilder: frames, labels and tags of one timeline.
#include "vexel-asm/timeline_builder.h"

#include "movie/tag_table.h"

namespace vexel::assembler {
namespace {

// Only bytes 'A' to 'Z' are lowered, so "Intro" and "INTRO" share the key "intro". All other
// bytes, including multi-byte UTF-8, stay as they are.
std::string foldAsciiCase(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

} // namespace

bool TimelineBuilder::showFrame() {
    if (m_frameCount >= kMaxFrames) {
        return false;
    }
    m_writer.writeTagHeader(tag::ShowFrame, 0);
    ++m_frameCount;
    // The size after the show-frame header is the mark that hasPendingContent compares later
    // growth against.
    m_sizeAtFrameEnd = m_writer.size();
    return true;
}

bool TimelineBuilder::finish(std::vector<uint8_t>& tags) {
    if (hasPendingContent() && !showFrame()) {
        return false;
    }
    // The end tag is written after the pending frame is closed, and it does not count as a frame.
    m_writer.writeTagHeader(tag::End, 0);
    tags = m_writer.takeBytes();
    return true;
}

const SourceLocation* TimelineBuilder::findLabel(std::string_view name) const {
    auto it = m_labels.find(foldAsciiCase(name));
    return it == m_labels.end() ? nullptr : &it->second;
}

void TimelineBuilder::addLabel(std::string_view name, const SourceLocation& location) {
    // emplace leaves an existing entry in place, so a repeated name keeps its first location.
    m_labels.emplace(foldAsciiCase(name), location);
}

} // namespace vexel::assembler
