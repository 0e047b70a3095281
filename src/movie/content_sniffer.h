// Content sniffing: tells from the first bytes of a load whether it is a movie, an image or
// (when the load asked for sound) MP3 data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "movie/mpeg_audio_scan.h"

namespace vexel {

enum class ContentKind : uint8_t { Unknown, Movie, Jpeg, Png, Gif, Sound, StreamingSound };

// What kind of sound a load accepts, if any.
enum class SoundRequest : uint8_t { None, Whole, Streaming };

// The kind of the content that starts with `prefix`. nullopt while more bytes could still
// change the answer (never with DataEnd::Final); ContentKind::Unknown when nothing matches.
// Signatures match case-insensitively; a document starting with "<?" counts as a movie (its
// header check then fails).
std::optional<ContentKind> sniffContent(std::span<const uint8_t> prefix, SoundRequest sound, DataEnd end);

} // namespace vexel
