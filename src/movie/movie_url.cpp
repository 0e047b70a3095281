// MovieUrl: conversions between UTF-8 and the legacy code page, built in for windows-1252 and
// through iconv for the others.
#include "movie/movie_url.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

#include "base/text.h"

namespace vexel {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Code points of windows-1252 bytes 0x80..0x9F; the five unassigned bytes map to C1 controls.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char windows1252ByteFor(uint32_t codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
        return static_cast<char>(codePoint);
    }
    for (uint32_t i = 0; i < 32; ++i) {
        if (kHighControls[i] == codePoint) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

std::string windows1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        appendUtf8(out, byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte);
    }
    return out;
}

std::string utf8ToWindows1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        Utf8Character decoded = decodeUtf8(text);
        if (decoded.length == 0) {
            out.push_back('?');
            text.remove_prefix(1);
            continue;
        }
        out.push_back(windows1252ByteFor(decoded.codePoint));
        text.remove_prefix(decoded.length);
    }
    return out;
}

bool isBuiltInName(std::string_view name) {
    return equalsIgnoringAsciiCase(name, kDefaultLegacyCodePage) || equalsIgnoringAsciiCase(name, "cp1252");
}

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The two iconv descriptors of one code page. A descriptor keeps conversion state, so each
// thread has its own pair.
class ConverterPair {
public:
    ConverterPair() = default;
    ~ConverterPair() { close(); }
    ConverterPair(const ConverterPair&) = delete;
    ConverterPair& operator=(const ConverterPair&) = delete;

    bool open(const std::string& name) {
        close();
        m_toUtf8 = iconv_open("UTF-8", name.c_str());
        m_fromUtf8 = iconv_open(name.c_str(), "UTF-8");
        if (m_toUtf8 == kNoConverter || m_fromUtf8 == kNoConverter) {
            close();
            return false;
        }
        return true;
    }
    void close() {
        if (m_toUtf8 != kNoConverter) {
            iconv_close(m_toUtf8);
        }
        if (m_fromUtf8 != kNoConverter) {
            iconv_close(m_fromUtf8);
        }
        m_toUtf8 = kNoConverter;
        m_fromUtf8 = kNoConverter;
    }
    iconv_t toUtf8() const { return m_toUtf8; }
    iconv_t fromUtf8() const { return m_fromUtf8; }

    // The setting generation these descriptors were opened for; 0 when none.
    uint64_t generation = 0;

private:
    iconv_t m_toUtf8 = kNoConverter;
    iconv_t m_fromUtf8 = kNoConverter;
};

// Converts all of `text`. `onBadInput` is called where iconv stops at input it cannot convert
// and returns how many input bytes to skip after appending its replacement.
template <typename BadInput>
std::string convertWithIconv(iconv_t converter, std::string_view text, BadInput onBadInput) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char* input = const_cast<char*>(text.data());
    size_t inputLeft = text.size();
    char buffer[1024];
    while (inputLeft > 0) {
        char* output = buffer;
        size_t outputLeft = sizeof buffer;
        size_t result = iconv(converter, &input, &inputLeft, &output, &outputLeft);
        out.append(buffer, static_cast<size_t>(output - buffer));
        if (result != static_cast<size_t>(-1)) {
            continue;
        }
        if ((errno == E2BIG && output != buffer) || inputLeft == 0) {
            continue;
        }
        // EILSEQ, EINVAL (a sequence cut off at the end) or anything unexpected: replace and skip.
        size_t skip = onBadInput(out, std::string_view(input, inputLeft));
        skip = skip == 0 ? 1 : (skip > inputLeft ? inputLeft : skip);
        input += skip;
        inputLeft -= skip;
    }
    // Stateful code pages may need to return to their initial shift state.
    char* output = buffer;
    size_t outputLeft = sizeof buffer;
    if (iconv(converter, nullptr, nullptr, &output, &outputLeft) != static_cast<size_t>(-1)) {
        out.append(buffer, static_cast<size_t>(output - buffer));
    }
    return out;
}

// The process-wide choice. Conversions read it under the lock; a change bumps the generation so
// that every thread reopens its descriptors.
struct CodePageSetting {
    std::mutex mutex;
    std::string name{kDefaultLegacyCodePage};
    bool builtIn = true;
    uint64_t generation = 1;
};

CodePageSetting& codePageSetting() {
    static CodePageSetting setting;
    return setting;
}

// This thread's descriptors for the current code page, or nullptr when windows-1252 is chosen.
ConverterPair* currentConverters() {
    thread_local ConverterPair converters;
    CodePageSetting& setting = codePageSetting();
    std::lock_guard lock(setting.mutex);
    if (setting.builtIn) {
        return nullptr;
    }
    if (converters.generation != setting.generation) {
        converters.generation = setting.generation;
        if (!converters.open(setting.name)) {
            // The name was checked when it was set; failing now (out of memory) uses the default.
            converters.generation = 0;
            return nullptr;
        }
    }
    return &converters;
}

// True when printable ASCII passes through unchanged both ways, as URLs and paths need.
bool keepsAscii(ConverterPair& converters) {
    std::string ascii;
    for (char c = ' '; c <= '~'; ++c) {
        ascii.push_back(c);
    }
    auto fail = [](std::string& out, std::string_view) {
        out.push_back('\0');
        return size_t{1};
    };
    return convertWithIconv(converters.toUtf8(), ascii, fail) == ascii &&
           convertWithIconv(converters.fromUtf8(), ascii, fail) == ascii;
}

} // namespace

bool setLegacyCodePage(std::string_view name) {
    bool accepted = true;
    std::string chosen(name);
    bool builtIn = isBuiltInName(name);
    // iconv reads suffixes such as "//IGNORE" as options; a code page name has no slash.
    if (!builtIn && (name.empty() || name.find('/') != std::string_view::npos ||
                     name.find('\0') != std::string_view::npos)) {
        accepted = false;
    } else if (!builtIn) {
        ConverterPair probe;
        accepted = probe.open(chosen) && keepsAscii(probe);
    }
    if (!accepted) {
        chosen = kDefaultLegacyCodePage;
        builtIn = true;
    }
    CodePageSetting& setting = codePageSetting();
    std::lock_guard lock(setting.mutex);
    setting.name = std::move(chosen);
    setting.builtIn = builtIn;
    ++setting.generation;
    return accepted;
}

std::string legacyCodePage() {
    CodePageSetting& setting = codePageSetting();
    std::lock_guard lock(setting.mutex);
    return setting.name;
}

std::string legacyToUtf8(std::string_view text) {
    ConverterPair* converters = currentConverters();
    if (converters == nullptr) {
        return windows1252ToUtf8(text);
    }
    return convertWithIconv(converters->toUtf8(), text, [](std::string& out, std::string_view) {
        out += kReplacementCharacter;
        return size_t{1};
    });
}

std::string utf8ToLegacy(std::string_view text) {
    ConverterPair* converters = currentConverters();
    if (converters == nullptr) {
        return utf8ToWindows1252(text);
    }
    // A well-formed character that the code page lacks is one '?'; malformed bytes are one each.
    return convertWithIconv(converters->fromUtf8(), text, [](std::string& out, std::string_view rest) {
        out.push_back('?');
        return decodeUtf8(rest).length;
    });
}

MovieUrl convertUrlForMovieVersion(const MovieUrl& url, int32_t movieVersion) {
    const TextEncoding wanted = movieVersion >= 6 ? TextEncoding::Utf8 : TextEncoding::Legacy;
    if (url.encoding == wanted) {
        return url;
    }
    if (wanted == TextEncoding::Utf8) {
        return MovieUrl{legacyToUtf8(url.text), TextEncoding::Utf8};
    }
    return MovieUrl{utf8ToLegacy(url.text), TextEncoding::Legacy};
}

} // namespace vexel
