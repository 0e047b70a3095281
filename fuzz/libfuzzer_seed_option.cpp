// Gives every libFuzzer target the standalone driver's `--write-seeds DIR`: the target writes
// its built-in seeds as files and exits, before libFuzzer reads its own options.
#include <cstdlib>
#include <string_view>

#include "fuzz_seed_files.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    if (*argc == 3 && std::string_view((*argv)[1]) == "--write-seeds") {
        std::exit(vexel::writeSeedFiles((*argv)[2]) ? 0 : 1);
    }
    return 0;
}
