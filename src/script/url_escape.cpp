/*
 * Implements the byte rules of escape and unescape. escapeBytes percent-encodes every byte but
 * ASCII letters and digits through a hexadecimal table. unescapeBytes walks its input once,
 * decoding "%" and two hexadecimal digits, turning "+" into a space and copying any other
 * character whole (a UTF-8 sequence as one character in the UTF-8 modes). In Utf8FromCodePage mode
 * decoded bytes collect in a run that is converted from the code page whenever a non-decoded
 * character, a kept "%00" or the end of input interrupts it, so converted and copied text keep
 * their order.
 */
#include "script/url_escape.h"

#include "movie/movie_url.h"

namespace vexel::script {
namespace {

bool isAsciiAlphanumeric(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The length of the character starting at `position`: one byte, or in UTF-8 the lead byte with
// the continuation bytes that follow it (at most three, and never past the end).
size_t characterLength(std::string_view input, size_t position, UnescapeText text) {
    const auto lead = static_cast<unsigned char>(input[position]);
    // Bytes below 0xC0 include ASCII and stray continuation bytes, each counted alone.
    if (text == UnescapeText::Legacy || lead < 0xC0) {
        return 1;
    }
    // The lead byte sets the expected length (0xF0 and up four, 0xE0 and up three, else two), but
    // the loop stops at the first non-continuation byte or the end, so 0xE2 0x82 followed by 'A'
    // gives a length of two.
    const size_t wanted = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    size_t length = 1;
    while (length < wanted && position + length < input.size() &&
           (static_cast<unsigned char>(input[position + length]) & 0xC0) == 0x80) {
        ++length;
    }
    return length;
}

} // namespace

std::string escapeBytes(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (isAsciiAlphanumeric(byte)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            // Example: byte 0xE9 gives 0xE9 >> 4 = 14, 'E', and 0xE9 & 15 = 9, so "%E9".
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    return out;
}

std::string unescapeBytes(std::string_view input, UnescapeText text, DecodedNul nul) {
    std::string out;
    out.reserve(input.size());
    // Decoded bytes waiting for their conversion from the code page (Utf8FromCodePage only).
    std::string decodedRun;
    auto flushRun = [&] {
        if (!decodedRun.empty()) {
            out += legacyToUtf8(decodedRun);
            decodedRun.clear();
        }
    };
    auto emitDecoded = [&](char byte) {
        if (text == UnescapeText::Utf8FromCodePage) {
            decodedRun.push_back(byte);
        } else {
            out.push_back(byte);
        }
    };
    size_t i = 0;
    while (i < input.size()) {
        const char c = input[i];
        if (c == '%') {
            if (i + 1 >= input.size()) {
                break; // a "%" at the end is dropped
            }
            const int high = hexValue(static_cast<unsigned char>(input[i + 1]));
            if (high < 0) {
                // The "%" and the whole following character are skipped: "%zA" yields "A", and in
                // the UTF-8 modes a multi-byte character after "%" loses all its bytes.
                i += 1 + characterLength(input, i + 1, text);
                continue;
            }
            if (i + 2 >= input.size()) {
                break; // "%" and one digit at the end are dropped
            }
            const int low = hexValue(static_cast<unsigned char>(input[i + 2]));
            if (low < 0) {
                // "%4z" drops all three characters; the digit already read is discarded.
                i += 2 + characterLength(input, i + 2, text);
                continue;
            }
            // Example: "%41" gives 4 * 16 + 1 = 65, the byte 'A'.
            const auto byte = static_cast<char>(high * 16 + low);
            i += 3;
            if (byte == 0) {
                // Ending the text discards everything after the "%00", though a pending run is
                // still converted by the final flush.
                if (nul == DecodedNul::EndsText) {
                    break;
                }
                // The pending run is converted first so it stays ahead of the "%00" in the output.
                flushRun();
                out += "%00";
                continue;
            }
            emitDecoded(byte);
            continue;
        }
        // Any character written as it is ends the run, which is converted before the character is
        // appended.
        flushRun();
        if (c == '+') {
            out.push_back(' ');
            ++i;
            continue;
        }
        const size_t length = characterLength(input, i, text);
        // The character is copied whole so a UTF-8 sequence is never split.
        out.append(input.substr(i, length));
        i += length;
    }
    // Also reached through each early break, so a run before a trailing "%" or a "%00" is still
    // converted.
    flushRun();
    return out;
}

} // namespace vexel::script
