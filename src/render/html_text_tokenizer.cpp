// Tokenizing the HTML dialect of text fields.
#include "render/html_text_tokenizer.h"

#include <cstdint>

#include "base/text.h"

namespace vexel {
namespace {

// The five ASCII white-space bytes the dialect separates on; every other byte, including each byte
// of a multibyte UTF-8 sequence, counts as a non-space.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Everything except white space and the seven delimiters that end a tag name, attribute key or
// bare attribute word, so "<font-size" reads as the single name "font-size".
bool isNameChar(char c) {
    return !isSpace(c) && c != '>' && c != '=' && c != '/' && c != '"' && c != '\'' && c != '<';
}

// Lower-cases byte by byte with asciiLower, so tag and attribute names compare without regard to
// case.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = asciiLower(c);
    }
    return out;
}

// A numeric reference body ("#65", "#x41"); -1 when malformed.
int64_t numericReference(std::string_view body) {
    // At least "#" and one more character; "#x" alone then fails the next check because no digit
    // follows it.
    if (body.size() < 2 || body[0] != '#') {
        return -1;
    }
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const size_t first = hex ? 2 : 1;
    if (first >= body.size()) {
        return -1;
    }
    int64_t value = 0;
    for (size_t i = first; i < body.size(); ++i) {
        // Hex digits come from hexDigitValue and decimal ones are checked by hand; any other
        // character rejects the whole body. "#x41" gives 0x41 and "#65" gives 65, while "#6a" is
        // rejected.
        const int digit = hex ? hexDigitValue(body[i]) : (body[i] >= '0' && body[i] <= '9' ? body[i] - '0' : -1);
        if (digit < 0) {
            return -1;
        }
        value = value * (hex ? 16 : 10) + digit;
        // Checked after every digit, so a long run of digits stops at the first step past 0x10FFFF
        // instead of overflowing int64_t; "#1114112" returns -1.
        if (value > 0x10FFFF) {
            return -1;
        }
    }
    return value;
}

} // namespace

// A linear scan that returns the first match, so when a tag repeats an attribute the earliest
// value wins. Keys are stored lower-cased, so callers must pass lower-case names.
const std::string* HtmlToken::attribute(std::string_view attributeName) const {
    for (const auto& [key, value] : attributes) {
        if (key == attributeName) {
            return &value;
        }
    }
    return nullptr;
}

void decodeHtmlEntities(std::string_view text, std::string& out) {
    // Long enough for every named reference and for "#x10FFFF".
    constexpr size_t kMaxReference = 10;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out.push_back(text[i++]);
            continue;
        }
        // The body runs from after "&" to the next ";". In "&amp;" with i = 0, the semicolon is at
        // 4 and the body length is 4 - 0 - 1 = 3; a body longer than kMaxReference leaves the "&"
        // as text.
        const size_t semicolon = text.find(';', i + 1);
        if (semicolon == std::string_view::npos || semicolon - i - 1 > kMaxReference) {
            out.push_back(text[i++]);
            continue;
        }
        const std::string_view body = text.substr(i + 1, semicolon - i - 1);
        int64_t codePoint = -1;
        // Named references match case-sensitively: "&AMP;" falls through to numericReference,
        // which rejects it, so it stays as written.
        if (body == "amp") {
            codePoint = '&';
        } else if (body == "lt") {
            codePoint = '<';
        } else if (body == "gt") {
            codePoint = '>';
        } else if (body == "quot") {
            codePoint = '"';
        } else if (body == "apos") {
            codePoint = '\'';
        } else if (body == "nbsp") {
            codePoint = 0xA0;
        } else {
            codePoint = numericReference(body);
        }
        // NUL and surrogates are not characters of their own: the reference stays as written.
        if (codePoint <= 0 || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            // Only the "&" is copied and scanning resumes right after it, so the rest of the
            // reference goes out as plain text and any "&" inside it is examined again.
            out.push_back(text[i++]);
            continue;
        }
        appendUtf8(out, static_cast<uint32_t>(codePoint));
        i = semicolon + 1;
    }
}

bool HtmlTextTokenizer::next(HtmlToken& token) {
    // The caller may reuse one token, so every field is reset, including attributes left over from
    // an earlier tag.
    token.kind = HtmlToken::Kind::Text;
    token.text.clear();
    token.name.clear();
    token.attributes.clear();
    size_t textStart = m_position;
    size_t scan = m_position;
    while (scan < m_html.size()) {
        const size_t open = m_html.find('<', scan);
        if (open == std::string_view::npos) {
            scan = m_html.size();
            break;
        }
        size_t after = 0;
        HtmlToken tag;
        // textStart does not move, so the "<" and what follows it join the current text run.
        if (!readTag(open, tag, after)) {
            // Not a tag: the "<" is text.
            scan = open + 1;
            continue;
        }
        if (open > textStart) {
            // Hand out the text before the tag first; the tag is read again next time.
            decodeHtmlEntities(m_html.substr(textStart, open - textStart), token.text);
            // The tag is not consumed: the next call starts at it and parses it again.
            m_position = open;
            return true;
        }
        m_position = after;
        // readTag reports comments and declarations with an empty name. Moving textStart past them
        // means "a<!--x-->b" comes out as two text tokens, "a" and "b".
        if (tag.name.empty()) {
            // A comment or declaration: skipped.
            textStart = scan = m_position;
            continue;
        }
        token = std::move(tag);
        return true;
    }
    if (scan > textStart) {
        decodeHtmlEntities(m_html.substr(textStart, scan - textStart), token.text);
        m_position = scan;
        return true;
    }
    // Leaving the position at the end makes every later call return false as well.
    m_position = m_html.size();
    return false;
}

size_t HtmlTextTokenizer::findFrom(size_t from, std::string_view what, size_t& missingFrom) const {
    // A search that failed from some position fails from every later one: remembering that
    // keeps a run of unclosed tags or quotes linear instead of quadratic.
    if (from >= missingFrom) {
        return std::string_view::npos;
    }
    const size_t found = m_html.find(what, from);
    if (found == std::string_view::npos) {
        missingFrom = from;
    }
    return found;
}

bool HtmlTextTokenizer::readTag(size_t open, HtmlToken& token, size_t& after) {
    const std::string_view html = m_html;
    size_t i = open + 1;
    // A comment ends at the first "-->"; returning true with the name left empty makes next skip
    // it. Without a "-->", the "<" is text.
    if (html.substr(i, 3) == "!--") {
        const size_t end = findFrom(i + 3, "-->", m_noCommentEndFrom);
        if (end == std::string_view::npos) {
            return false;
        }
        after = end + 3;
        return true;
    }
    // Declarations ("<!...") and processing instructions ("<?...") end at the first ">", with the
    // same empty-name result.
    if (i < html.size() && (html[i] == '!' || html[i] == '?')) {
        const size_t end = findFrom(i, ">", m_noTagEndFrom);
        if (end == std::string_view::npos) {
            return false;
        }
        after = end + 1;
        return true;
    }
    token.kind = HtmlToken::Kind::Tag;
    const bool closing = i < html.size() && html[i] == '/';
    if (closing) {
        ++i;
    }
    const size_t nameStart = i;
    while (i < html.size() && isNameChar(html[i])) {
        ++i;
    }
    // "< " or "</>" has no name, so it is not a tag.
    if (i == nameStart) {
        return false;
    }
    // "</FONT>" becomes "/font".
    token.name = (closing ? "/" : "") + lowered(html.substr(nameStart, i - nameStart));
    while (true) {
        // Skipping "/" here drops the self-closing slash in "<br/>" and any stray slash between
        // attributes.
        while (i < html.size() && (isSpace(html[i]) || html[i] == '/')) {
            ++i;
        }
        if (i >= html.size()) {
            return false;
        }
        if (html[i] == '>') {
            after = i + 1;
            return true;
        }
        if (html[i] == '<') {
            // A tag that never closed before the next one opened: not a tag.
            return false;
        }
        const size_t keyStart = i;
        while (i < html.size() && isNameChar(html[i])) {
            ++i;
        }
        if (i == keyStart) {
            // A stray quote or "=": skip it.
            ++i;
            continue;
        }
        std::string key = lowered(html.substr(keyStart, i - keyStart));
        std::string value;
        // The look-ahead past spaces does not commit i, so "a b" yields two attributes without
        // values while "a = b" yields a with value b.
        size_t look = i;
        while (look < html.size() && isSpace(html[look])) {
            ++look;
        }
        if (look < html.size() && html[look] == '=') {
            i = look + 1;
            while (i < html.size() && isSpace(html[i])) {
                ++i;
            }
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                // The closing quote must match the opening one, and each quote kind has its own
                // cache. An unterminated value makes the whole tag text.
                const size_t close = findFrom(i + 1, html.substr(i, 1), html[i] == '"' ? m_noDoubleQuoteFrom : m_noSingleQuoteFrom);
                if (close == std::string_view::npos) {
                    return false;
                }
                decodeHtmlEntities(html.substr(i + 1, close - i - 1), value);
                i = close + 1;
            } else {
                const size_t valueStart = i;
                // A bare value ends at white space, ">" or "<"; a "<" then makes the next pass of
                // the loop reject the tag.
                while (i < html.size() && !isSpace(html[i]) && html[i] != '>' && html[i] != '<') {
                    ++i;
                }
                decodeHtmlEntities(html.substr(valueStart, i - valueStart), value);
            }
        }
        // Attributes past the limit are still parsed, so i moves past them, but they are dropped.
        if (token.attributes.size() < kMaxAttributes) {
            token.attributes.emplace_back(std::move(key), std::move(value));
        }
    }
}

} // namespace vexel
