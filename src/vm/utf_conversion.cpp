// UTF-8 to UTF-16 and back, one sequence or code unit per step.
#include "vm/utf_conversion.h"

namespace vexel::vm {

namespace {

// One decoded sequence: how many bytes it took and the code units it gives.
struct DecodeStep {
    size_t consumed; // bytes
    size_t count;    // units
    char16_t out[2];
};

bool isContinuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// Decodes the sequence at `p`. A two-byte form is accepted from 0x80, a three-byte form from 0x800
// (surrogate values included) and a four-byte form, whose lead byte gives its low three bits,
// from 0x10000 to 0x10FFFF; anything else is the one code unit of the byte's own value.
inline DecodeStep decodeStep(const uint8_t* p, size_t remaining) {
    const uint32_t lead = p[0];
    if (lead < 0x80)
        return {1, 1, {char16_t(lead), 0}};
    if (lead >= 0xC0 && lead <= 0xDF && remaining >= 2 && isContinuation(p[1])) {
        uint32_t value = (lead & 0x1F) << 6 | (p[1] & 0x3F);
        if (value >= 0x80)
            return {2, 1, {char16_t(value), 0}};
    } else if (lead >= 0xE0 && lead <= 0xEF && remaining >= 3 && isContinuation(p[1]) &&
               isContinuation(p[2])) {
        uint32_t value = (lead & 0x0F) << 12 | uint32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        if (value >= 0x800)
            return {3, 1, {char16_t(value), 0}};
    } else if (lead >= 0xF0 && remaining >= 4 && isContinuation(p[1]) && isContinuation(p[2]) &&
               isContinuation(p[3])) {
        uint32_t value =
            (lead & 0x07) << 18 | uint32_t(p[1] & 0x3F) << 12 | uint32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
        // Above 0x10FFFF the pair's first unit would not be a high surrogate.
        if (value >= 0x10000 && value <= 0x10FFFF) {
            value -= 0x10000;
            return {4, 2, {char16_t(0xD800 + (value >> 10)), char16_t(0xDC00 + (value & 0x3FF))}};
        }
    }
    return {1, 1, {char16_t(lead), 0}};
}

// One encoded code unit, or surrogate pair: how many units it took and the bytes it gives.
struct EncodeStep {
    size_t consumed; // units
    size_t count;    // bytes
    uint8_t out[4];
};

constexpr EncodeStep threeBytes(uint32_t value) {
    return {1,
            3,
            {uint8_t(0xE0 | value >> 12), uint8_t(0x80 | (value >> 6 & 0x3F)), uint8_t(0x80 | (value & 0x3F)),
             0}};
}

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Encodes the code unit at `p`. A high surrogate followed by a low one is one four-byte sequence;
// a surrogate without its partner is U+FFFD, and the unit after a lone high surrogate is encoded
// by the next step on its own.
inline EncodeStep encodeStep(const char16_t* p, size_t remaining) {
    const uint32_t unit = p[0];
    if (unit < 0x80)
        return {1, 1, {uint8_t(unit), 0, 0, 0}};
    if (unit < 0x800)
        return {1, 2, {uint8_t(0xC0 | unit >> 6), uint8_t(0x80 | (unit & 0x3F)), 0, 0}};
    if (isHighSurrogate(char16_t(unit))) {
        if (remaining >= 2 && isLowSurrogate(p[1])) {
            uint32_t value = 0x10000 + ((unit - 0xD800) << 10) + (p[1] - 0xDC00u);
            return {2,
                    4,
                    {uint8_t(0xF0 | value >> 18), uint8_t(0x80 | (value >> 12 & 0x3F)),
                     uint8_t(0x80 | (value >> 6 & 0x3F)), uint8_t(0x80 | (value & 0x3F))}};
        }
        return threeBytes(0xFFFD);
    }
    if (isLowSurrogate(char16_t(unit)))
        return threeBytes(0xFFFD);
    return threeBytes(unit);
}

// Runs the steps over the whole input; with a null output it only counts, so that counting and
// writing cannot disagree.
template <class Input, class Output, class Step>
size_t convert(const Input* input, size_t size, Output* output, Step step) {
    size_t written = 0;
    for (size_t i = 0; i < size;) {
        auto result = step(input + i, size - i);
        i += result.consumed;
        if (output) {
            for (size_t k = 0; k < result.count; ++k)
                output[written + k] = result.out[k];
        }
        written += result.count;
    }
    return written;
}

// The steps as types of their own, so that each conversion inlines its step.
constexpr auto kDecode = [](const uint8_t* p, size_t remaining) { return decodeStep(p, remaining); };
constexpr auto kEncode = [](const char16_t* p, size_t remaining) { return encodeStep(p, remaining); };

} // namespace

size_t utf16LengthOfUtf8(std::span<const uint8_t> bytes) {
    return convert(bytes.data(), bytes.size(), static_cast<char16_t*>(nullptr), kDecode);
}

size_t decodeUtf8(std::span<const uint8_t> bytes, char16_t* units) {
    return convert(bytes.data(), bytes.size(), units, kDecode);
}

size_t utf8LengthOfUtf16(std::u16string_view units) {
    return convert(units.data(), units.size(), static_cast<uint8_t*>(nullptr), kEncode);
}

size_t encodeUtf8(std::u16string_view units, uint8_t* bytes) {
    return convert(units.data(), units.size(), bytes, kEncode);
}

} // namespace vexel::vm
