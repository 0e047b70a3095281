// Fuzz target for the decoder of the class library's bootstrap movie: the DoAction list taken
// out of a plain or compressed movie file. Checks: the list is never longer than the file's
// declared length allows.
//
// Input: the movie file. Seeds: the embedded movie and its uncompressed form.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <zlib.h>

#include "actions/bootstrap_movie.h"
#include "fuzz_movie_stream.h"

namespace vexel {
namespace {

constexpr size_t kMaxInput = 256 * 1024;

// The embedded movie with its body inflated and a "JVQ" signature.
std::vector<uint8_t> uncompressedSeed() {
    const std::span<const uint8_t> movie = actions::classLibraryMovie();
    const uint32_t length = movie[4] | movie[5] << 8 | movie[6] << 16 | static_cast<uint32_t>(movie[7]) << 24;
    std::vector<uint8_t> plain(movie.begin(), movie.begin() + 8);
    plain[0] = 'J';
    plain.resize(length);
    uLongf produced = length - 8;
    if (uncompress(plain.data() + 8, &produced, movie.data() + 8, static_cast<uLong>(movie.size() - 8)) !=
        Z_OK) {
        return {};
    }
    return plain;
}

} // namespace

std::vector<std::vector<uint8_t>> fuzzSeedInputs() {
    const std::span<const uint8_t> movie = actions::classLibraryMovie();
    return {std::vector<uint8_t>(movie.begin(), movie.end()), uncompressedSeed()};
}

void fuzzBootstrapMovie(const uint8_t* data, size_t size) {
    if (size > kMaxInput) {
        return;
    }
    const std::vector<uint8_t> actions = actions::bootstrapActions(std::span<const uint8_t>(data, size));
    if (actions.size() > actions::kMaxBootstrapLength) {
        __builtin_trap();
    }
}

} // namespace vexel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexel::fuzzBootstrapMovie(data, size);
    return 0;
}
