// Case mapping of single UTF-16 code units through the generated one-to-one tables
// (case_tables.h): a binary search in the pair table, or the fast-path table below 255, which
// gives the same results.
#pragma once

#include <span>

#include "vm/case_tables.h"

namespace vexel::vm {

// The mapped unit from a sorted pair table, or the unit itself when the table has no pair for it.
char16_t mapThroughPairs(std::span<const CasePair> pairs, char16_t unit);

char16_t toUpperCaseUnit(char16_t unit);
char16_t toLowerCaseUnit(char16_t unit);

} // namespace vexel::vm
