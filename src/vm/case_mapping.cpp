// Case mapping of code units.
#include "vm/case_mapping.h"

#include <algorithm>

namespace vexel::vm {

char16_t mapThroughPairs(std::span<const CasePair> pairs, char16_t unit) {
    // The binary search needs the pairs sorted by from; the first pair not below the unit counts
    // only when its from equals the unit, otherwise the unit maps to itself.
    auto it = std::lower_bound(pairs.begin(), pairs.end(), unit,
                               [](const CasePair& pair, char16_t value) { return pair.from < value; });
    return it != pairs.end() && it->from == unit ? it->to : unit;
}

char16_t toUpperCaseUnit(char16_t unit) {
    // Units 0 to 254 read the fast-path table directly.
    if (unit < kCaseFastPathSize)
        return upperCaseFastPath()[unit];
    return mapThroughPairs(upperCasePairs(), unit);
}

char16_t toLowerCaseUnit(char16_t unit) {
    if (unit < kCaseFastPathSize)
        return lowerCaseFastPath()[unit];
    return mapThroughPairs(lowerCasePairs(), unit);
}

} // namespace vexel::vm
