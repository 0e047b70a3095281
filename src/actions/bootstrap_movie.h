// The class-library bootstrap movie that the player carries: a compressed ("ZVQ") version-8
// movie of one frame, assembled from bootstrap/class_library.vxa at build time and embedded in
// the library. This file gives its bytes and takes its one DoAction list out of them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vexel::actions {

// The embedded movie file, as assembled.
std::span<const uint8_t> classLibraryMovie();

// The action list of the first DoAction tag of a movie file (plain or zlib-compressed), checked
// against the movie's own lengths; empty when the movie is malformed or does not inflate, or when
// its declared length is above kMaxBootstrapLength.
inline constexpr uint32_t kMaxBootstrapLength = 1u << 20;
std::vector<uint8_t> bootstrapActions(std::span<const uint8_t> movie);

} // namespace vexel::actions
