// Conversions between movie bytes, UTF-8 and UTF-16.
#include "actions/script_string.h"

#include <algorithm>

#include "base/text.h"
#include "movie/movie_url.h"

namespace vexel::actions {

ScriptString* ScriptString::append(Collector& collector, const ScriptString& head, std::u16string_view tail,
                                   StringOrigin origin) {
    const size_t total = head.m_length + tail.size();
    // The head is the longest string of its buffer, and the tail fits behind it.
    if (head.m_buffer && head.m_length == head.m_buffer->used && total <= head.m_buffer->capacity) {
        AppendBuffer& buffer = *head.m_buffer;
        std::copy(tail.begin(), tail.end(), buffer.units.get() + buffer.used);
        auto* result = collector.make<ScriptString>(head.m_buffer, total, origin);
        if (result != nullptr) {
            buffer.used = total; // claimed only once the string exists
        }
        return result;
    }
    if (!head.m_appended || total < 16) {
        // A first append: an exact string, marked so that the next append gets a buffer.
        std::u16string text;
        text.reserve(total);
        text.append(head.text());
        text.append(tail);
        auto* result = collector.make<ScriptString>(std::move(text), origin);
        if (result != nullptr) {
            result->markAppended();
        }
        return result;
    }
    const size_t capacity = std::min(std::max<size_t>(total * 2, 64), kMaxStringLength);
    auto buffer = std::make_shared<AppendBuffer>(capacity);
    std::copy(head.m_data, head.m_data + head.m_length, buffer->units.get());
    std::copy(tail.begin(), tail.end(), buffer->units.get() + head.m_length);
    buffer->used = total;
    return collector.make<ScriptString>(std::move(buffer), total, origin);
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const Utf8Character decoded = decodeUtf8(text);
        uint32_t codePoint = decoded.codePoint;
        size_t length = decoded.length;
        if (length == 0) {
            codePoint = 0xFFFD;
            length = 1;
        }
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(codePoint));
        }
        text.remove_prefix(length);
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            unit = 0xFFFD;
        }
        appendUtf8(out, unit);
    }
    return out;
}

std::u16string asciiToUtf16(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

std::u16string decodeMovieText(std::string_view bytes, int version) {
    if (version >= 6) {
        return utf8ToUtf16(bytes);
    }
    bool ascii = true;
    for (const char c : bytes) {
        ascii = ascii && static_cast<uint8_t>(c) < 0x80;
    }
    return ascii ? asciiToUtf16(bytes) : utf8ToUtf16(legacyToUtf8(bytes));
}

std::string encodeMovieText(std::u16string_view text, StringOrigin origin) {
    std::string utf8 = utf16ToUtf8(text);
    return origin == StringOrigin::LegacyMovie ? utf8ToLegacy(utf8) : utf8;
}

} // namespace vexel::actions
