// Fuzz target for the text decoders of the global functions: unescape in its three byte modes,
// escape, and parseInt's integer parse.
//
// Input: byte 0 = options (bits 0-1: unescape mode, bit 2: a decoded 0 kept as "%00", bits 3-7:
// the parseInt radix - 1, 31 meaning none), then the text. Checks: unescape never grows the
// text beyond what its rules allow (every input byte gives at most three output bytes, and a
// code-page byte at most three UTF-8 bytes); escape gives only letters, digits and "%XX", and
// unescape undoes it on code-page bytes; parseInt gives an integer or NaN.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/integer_text.h"
#include "script/url_escape.h"
#include "fuzz_movie_stream.h"

namespace vexel {
namespace {

constexpr size_t kMaxInput = 64 * 1024;

bool isAsciiAlphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

std::vector<std::vector<uint8_t>> fuzzSeedInputs() {
    auto seed = [](uint8_t options, std::string_view text) {
        std::vector<uint8_t> input{options};
        input.insert(input.end(), text.begin(), text.end());
        return input;
    };
    return {
        seed(0x01 | (31 << 3), "%41%42+%43%zz%4z%%41%"),
        seed(0x02 | (13 << 3), "%E9\xC3\xA9%C3%A9%\xE2\x82\xAC%4"),
        seed(0x04 | (15 << 3), "a%00b 0x1F"),
        seed(0x00 | (0 << 3), " \t-0x1F"),
        seed(0x01 | (30 << 3), "zZ09"),
    };
}

void fuzzGlobalText(const uint8_t* data, size_t size) {
    using namespace actions;
    if (size < 1 || size > kMaxInput) {
        return;
    }
    const uint8_t options = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const script::UnescapeText modes[] = {script::UnescapeText::Legacy, script::UnescapeText::Utf8, script::UnescapeText::Utf8FromCodePage};
    const script::DecodedNul nul = (options & 4) != 0 ? script::DecodedNul::KeptAsEscape : script::DecodedNul::EndsText;
    const std::string unescaped = script::unescapeBytes(text, modes[(options & 3) % 3], nul);
    if (unescaped.size() > 3 * text.size()) {
        __builtin_trap();
    }
    const std::string escaped = script::escapeBytes(text);
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '%') {
            i += 2;
        } else if (!isAsciiAlphanumeric(escaped[i])) {
            __builtin_trap();
        }
    }
    if (script::unescapeBytes(escaped, script::UnescapeText::Legacy, script::DecodedNul::KeptAsEscape) != text &&
        text.find('\0') == std::string_view::npos) {
        __builtin_trap();
    }
    std::u16string wide(text.begin(), text.end());
    // Radixes 1 to 31 (1 is refused), or none.
    const int32_t radixChoice = options >> 3;
    const std::optional<int32_t> radix =
        radixChoice == 31 ? std::nullopt : std::optional<int32_t>(radixChoice + 1);
    const double value = parseIntegerText(wide, radix);
    if (!std::isnan(value) && std::trunc(value) != value) {
        __builtin_trap();
    }
}

} // namespace vexel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexel::fuzzGlobalText(data, size);
    return 0;
}
