// Sound wrapping: turns a loaded MP3 file into a movie that carries it, so that a loaded sound
// takes the same road as a loaded movie.
//
// Whole: one frame with a sound definition (tag 1022) holding the file from its first valid
// frame on. Streaming: a stream head (tag 18) and one stream block (tag 19) per movie frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vexel {

// nullopt when the data holds no valid MPEG audio frame.
std::optional<std::vector<uint8_t>> wrapMp3AsMovie(std::span<const uint8_t> data, int32_t contentVersion);
std::optional<std::vector<uint8_t>> wrapMp3AsStreamingMovie(std::span<const uint8_t> data, int32_t contentVersion);

} // namespace vexel
