/*
 * Classifies a load from its first bytes. Signatures in a fixed table are tried
 * case-insensitively, and the first full match wins. After that, when the load accepts sound, an
 * MPEG audio frame is searched for. A signature cut short by the prefix, or a sound search that
 * found nothing, keeps the answer open while more data may follow.
 */
#include "movie/content_sniffer.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace vexel {
namespace {

enum class Match { No, Partial, Yes };

// Case-insensitive prefix match; Partial when the data ends before the signature does.
Match matchSignature(std::span<const uint8_t> data, std::string_view signature) {
    const size_t common = std::min(data.size(), signature.size());
    for (size_t i = 0; i < common; ++i) {
        const auto expected = static_cast<unsigned char>(signature[i]);
        if (std::tolower(data[i]) != std::tolower(expected)) {
            return Match::No;
        }
    }
    // "GI" against "GIF87a" compares two bytes and gives Partial, and an empty prefix is Partial
    // against every signature.
    return common == signature.size() ? Match::Yes : Match::Partial;
}

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1A\n", 8);

struct Signature {
    std::string_view bytes;
    ContentKind kind;
};

constexpr Signature kSignatures[] = {
    {"JVQ", ContentKind::Movie}, {"ZVQ", ContentKind::Movie},     {"<?", ContentKind::Movie},
    {"\xFF\xD8", ContentKind::Jpeg}, {kPngSignature, ContentKind::Png}, {"GIF87a", ContentKind::Gif},
    {"GIF89a", ContentKind::Gif},
};

} // namespace

std::optional<ContentKind> sniffContent(std::span<const uint8_t> prefix, SoundRequest sound, DataEnd end) {
    bool undecided = false;
    for (const Signature& signature : kSignatures) {
        const Match match = matchSignature(prefix, signature.bytes);
        if (match == Match::Yes) {
            return signature.kind;
        }
        undecided = undecided || match == Match::Partial;
    }
    if (sound != SoundRequest::None) {
        if (findFirstMpegFrame(prefix, end)) {
            return sound == SoundRequest::Streaming ? ContentKind::StreamingSound : ContentKind::Sound;
        }
        undecided = true; // two frame headers may still arrive
    }
    // With DataEnd::Final this always falls through to Unknown, never nullopt.
    if (undecided && end == DataEnd::MoreMayFollow) {
        return std::nullopt;
    }
    return ContentKind::Unknown;
}

} // namespace vexel
