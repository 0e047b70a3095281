// Runs a fuzz target without libFuzzer: over its built-in seeds and over every file named on
// the command line, so ordinary test builds keep the target compiling and exercised.
// With --write-seeds DIR it writes the seeds as files, to start a libFuzzer corpus.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_movie_stream.h"
#include "fuzz_seed_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    const std::vector<std::vector<uint8_t>> seeds = vexel::fuzzSeedInputs();
    if (argc == 3 && std::string(argv[1]) == "--write-seeds") {
        return vexel::writeSeedFiles(argv[2]) ? 0 : 1;
    }
    size_t runs = 0;
    for (const std::vector<uint8_t>& seed : seeds) {
        // Every prefix too, so that truncation at any point is exercised.
        for (size_t length = 0; length <= seed.size(); ++length) {
            LLVMFuzzerTestOneInput(seed.data(), length);
            ++runs;
        }
    }
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(data.data(), data.size());
        ++runs;
    }
    std::printf("%zu inputs ran\n", runs);
    return 0;
}
