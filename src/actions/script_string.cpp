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
