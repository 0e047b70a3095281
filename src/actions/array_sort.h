// Sorting of arrays: Array.prototype.sort (252, 10) and sortOn (252, 12).
//
// The elements are not moved while sorting: a snapshot of them (rooted) is taken, an array of
// indices is sorted by a quicksort that takes the first element of each range as its pivot (the
// order of equal elements is not kept), and the result is written back at the end. The quicksort
// recurses into the smaller part and loops on the larger, so sorted input costs time but no
// native stack, and its scans are bounded by the range, so a comparator that answers
// inconsistently cannot make them run off it. Comparators run script: they may resize the array
// (the write-back is clamped to the length found afterwards), throw or hit a limit (the sort then
// stops and leaves the array as it was).
#pragma once

#include <cstdint>

#include "actions/action_function.h"
#include "actions/script_array.h"

namespace vexel::actions {

// The sort options, as the class constants of Array name them.
namespace SortOption {
inline constexpr int32_t kCaseInsensitive = 1;
inline constexpr int32_t kDescending = 2;
inline constexpr int32_t kUniqueSort = 4;
inline constexpr int32_t kReturnIndexedArray = 8;
inline constexpr int32_t kNumeric = 16;
} // namespace SortOption

// sort ([compare function] [, options]): a number as the only argument counts as options.
ScriptValue sortArray(NativeCall& call, ScriptArray& array);
// sortOn (field name or array of names [, options or array of options, one per field]).
ScriptValue sortArrayOn(NativeCall& call, ScriptArray& array);

} // namespace vexel::actions
