// Whether a string's text is an array index: "0", or a digit 1 to 9 followed by digits, at most
// ten of them, below 4294967295 (so the largest index is 4,294,967,294).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vexel::vm {

// Interned index strings below this value keep it in the string, so that property tables can key
// them by the integer.
inline constexpr uint32_t kCachedIndexLimit = uint32_t(1) << 28;

std::optional<uint32_t> arrayIndexOf(std::u16string_view text);

} // namespace vexel::vm
