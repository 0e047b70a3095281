// Fuzz target for the bytecode engine's UTF-8 and UTF-16 conversions.
//
// Input: the bytes, read both as UTF-8 and (pairs of bytes, little-endian) as UTF-16 code units.
// Checks: each counted length equals the length written, and the output buffer is not overrun
// (one guard element after it); decoding gives at most one unit per byte; encoding gives at most
// three bytes per unit. Round trips where they are defined: UTF-16 without lone surrogates
// comes back from UTF-8 unchanged, and decoding the encoding of decoded bytes gives the same
// units when those have no lone surrogates.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_movie_stream.h"
#include "vm/utf_conversion.h"

namespace vexel {
namespace {

constexpr size_t kMaxInput = 64 * 1024;
constexpr uint8_t kGuardByte = 0xA5;
constexpr char16_t kGuardUnit = 0xA5A5;

bool hasLoneSurrogate(std::u16string_view units) {
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                ++i;
                continue;
            }
            return true;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return true;
    }
    return false;
}

std::u16string decode(std::span<const uint8_t> bytes) {
    const size_t counted = vm::utf16LengthOfUtf8(bytes);
    if (counted > bytes.size())
        __builtin_trap();
    std::u16string units(counted + 1, kGuardUnit);
    if (vm::decodeUtf8(bytes, units.data()) != counted || units[counted] != kGuardUnit)
        __builtin_trap();
    units.resize(counted);
    return units;
}

std::vector<uint8_t> encode(std::u16string_view units) {
    const size_t counted = vm::utf8LengthOfUtf16(units);
    if (counted > 3 * units.size())
        __builtin_trap();
    std::vector<uint8_t> bytes(counted + 1, kGuardByte);
    if (vm::encodeUtf8(units, bytes.data()) != counted || bytes[counted] != kGuardByte)
        __builtin_trap();
    bytes.resize(counted);
    return bytes;
}

} // namespace

std::vector<std::vector<uint8_t>> fuzzSeedInputs() {
    auto bytes = [](std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    return {
        bytes("plain ASCII text"),
        bytes("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"),
        bytes("\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80\xF8\x90\x80\x80\x80\xFF"),
        bytes("\x3D\xD8\x00\xDE\x00\xD8\x41\x00\x00\xDC"), // UTF-16: a pair, a lone high, a lone low
        bytes("\xE2\x82"),
    };
}

void fuzzVmUtf(const uint8_t* data, size_t size) {
    if (size > kMaxInput)
        return;
    const std::span<const uint8_t> bytes(data, size);

    const std::u16string decoded = decode(bytes);
    const std::vector<uint8_t> reencoded = encode(decoded);
    if (!hasLoneSurrogate(decoded) && decode(reencoded) != decoded)
        __builtin_trap();

    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
    const std::vector<uint8_t> encoded = encode(units);
    const std::u16string roundTrip = decode(encoded);
    if (!hasLoneSurrogate(units) && roundTrip != units)
        __builtin_trap();
    // A lone surrogate becomes U+FFFD, so the units come back no longer than they went.
    if (roundTrip.size() > units.size())
        __builtin_trap();
}

} // namespace vexel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexel::fuzzVmUtf(data, size);
    return 0;
}
