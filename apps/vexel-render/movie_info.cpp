// Header and tag report of vexel-render --info.
#include "movie_info.h"

#include <cstdio>

#include "base/twips.h"
#include "movie/tag_reader.h"

namespace vexel {

// The walk is bounded by `held`, not by the image size. Both the loop test and each header read
// use it, so a partly loaded movie ends as EndOfImage or Incomplete instead of reading past the
// bytes received.
TagCensus countTags(const Movie& movie) {
    TagCensus census;
    std::span<const uint8_t> image = movie.image();
    int32_t held = static_cast<int32_t>(movie.bytesHeld());
    TagReader reader(image.data(), static_cast<int32_t>(image.size()), movie.firstTagOffset());
    for (;;) {
        // This is set before each step, so on Incomplete or Malformed it is the offset where the
        // bad header starts. Only for the end tag is it moved past the tag below.
        census.stopOffset = reader.position();
        if (reader.position() >= held) {
            census.stop = TagCensus::Stop::EndOfImage;
            break;
        }
        int32_t code = reader.readTagHeader(held);
        if (code == TagReader::kTagIncomplete) {
            census.stop = TagCensus::Stop::Incomplete;
            break;
        }
        if (code < 0) {
            census.stop = TagCensus::Stop::Malformed;
            break;
        }
        // The count comes before the end-tag check, so the end tag (code 0) itself appears in the
        // census and in the total.
        ++census.countByCode[code];
        ++census.total;
        // A header is at least two bytes, so the walk always moves forward.
        reader.setPosition(reader.tagEnd());
        if (code == 0) {
            census.stop = TagCensus::Stop::EndTag;
            census.stopOffset = reader.position();
            break;
        }
    }
    return census;
}

void printMovieInfo(const Movie& movie, std::string_view signature, std::ostream& out) {
    const Rect& stage = movie.frameRect();
    char rate[32];
    // "%.8g" drops trailing zeros, so a rate of 24 prints "24" and 29.97 prints "29.97".
    std::snprintf(rate, sizeof rate, "%.8g", movie.frameRate());
    out << "signature: " << signature << "\n"
        << "version: " << static_cast<int>(movie.version()) << "\n"
        << "declared length: " << movie.declaredLength() << "\n"
        << "stage: " << stage.width() / kTwipsPerPixel << " x " << stage.height() / kTwipsPerPixel
        << " pixels\n"
        << "frame rate: " << rate << "\n"
        << "frame count: " << movie.frameCount() << "\n";
    if (!movie.isImageComplete()) {
        out << "bytes held: " << movie.bytesHeld() << " of " << movie.declaredLength() << " (incomplete)\n";
    }
    TagCensus census = countTags(movie);
    out << "tags: " << census.total << "\n";
    for (const auto& [code, count] : census.countByCode) {
        out << "  code " << code << ": " << count << "\n";
    }
    // EndTag and EndOfImage are the normal ends of the walk and add no line.
    switch (census.stop) {
    case TagCensus::Stop::EndTag:
    case TagCensus::Stop::EndOfImage:
        break;
    case TagCensus::Stop::Incomplete:
        out << "tag walk stopped: incomplete tag at offset " << census.stopOffset << "\n";
        break;
    case TagCensus::Stop::Malformed:
        out << "tag walk stopped: malformed tag header at offset " << census.stopOffset << "\n";
        break;
    }
}

} // namespace vexel
