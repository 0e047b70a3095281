// The case mapping tables of the bytecode engine's strings, generated at build time from the
// Unicode character database of a pinned version (case_table_generator.cpp). Each pair table
// holds the one-to-one mappings of single UTF-16 code units, sorted by code unit; a code unit not
// in a table maps to itself. The fast-path tables give the same results for code units below 255.
#pragma once

#include <cstddef>
#include <span>

namespace vexel::vm {

struct CasePair {
    char16_t from;
    char16_t to;
};

inline constexpr size_t kCaseFastPathSize = 255;

const char* caseTablesUnicodeVersion();
std::span<const CasePair> upperCasePairs();
std::span<const CasePair> lowerCasePairs();
std::span<const char16_t, kCaseFastPathSize> upperCaseFastPath();
std::span<const char16_t, kCaseFastPathSize> lowerCaseFastPath();

} // namespace vexel::vm
