// Writing a fuzz target's built-in seeds as files.
#include "fuzz_seed_files.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_movie_stream.h"

namespace vexel {

// Files are named dir + "/seed-" + index and opened in binary mode, which replaces existing files;
// the first failure returns at once and leaves the earlier files written.
bool writeSeedFiles(const char* dir) {
    const std::vector<std::vector<uint8_t>> seeds = fuzzSeedInputs();
    for (size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream out(std::string(dir) + "/seed-" + std::to_string(i), std::ios::binary);
        out.write(reinterpret_cast<const char*>(seeds[i].data()),
                  static_cast<std::streamsize>(seeds[i].size()));
        // Checked after the write, so a failed open and a failed write are both caught.
        if (!out) {
            std::fprintf(stderr, "cannot write seed %zu\n", i);
            return false;
        }
    }
    return true;
}

} // namespace vexel
