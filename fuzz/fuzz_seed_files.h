// Writing a fuzz target's built-in seeds (fuzzSeedInputs) as files, to start a libFuzzer corpus.
#pragma once

namespace vexel {

// Writes the seeds as seed-0, seed-1, ... in the existing folder `dir`; false (with a message on
// stderr) when one cannot be written.
bool writeSeedFiles(const char* dir);

} // namespace vexel
