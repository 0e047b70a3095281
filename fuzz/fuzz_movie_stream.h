// The Movie stream fuzz function and its seed inputs, shared by the libFuzzer build and the
// standalone driver that runs in ordinary test builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexel {

void fuzzMovieStream(const uint8_t* data, size_t size);

// Small valid and nearly valid inputs (with the three option bytes in front).
std::vector<std::vector<uint8_t>> fuzzSeedInputs();

} // namespace vexel
