// Conversions between UTF-8 bytes and the UTF-16 code units of the bytecode engine's strings.
// Decoding never fails: a byte that does not begin an accepted sequence becomes the code unit of
// the same value. Encoding writes U+FFFD for a surrogate that is not part of a pair. Each
// direction counts and writes through one shared step, so a count always equals what is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vexel::vm {

// The number of code units that decodeUtf8 writes for these bytes.
size_t utf16LengthOfUtf8(std::span<const uint8_t> bytes);
// Decodes into `units`, which has room for utf16LengthOfUtf8(bytes); returns the units written.
size_t decodeUtf8(std::span<const uint8_t> bytes, char16_t* units);

// The number of bytes that encodeUtf8 writes for these code units (no terminating zero).
size_t utf8LengthOfUtf16(std::u16string_view units);
// Encodes into `bytes`, which has room for utf8LengthOfUtf16(units); returns the bytes written.
size_t encodeUtf8(std::u16string_view units, uint8_t* bytes);

} // namespace vexel::vm
