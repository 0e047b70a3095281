// HtmlTextTokenizer: splits the HTML dialect of text fields into tags and text nodes.
//
// The markup is hostile and often sloppy, so the tokenizer never fails: a "<" that opens no
// well-formed tag (no closing ">", or no name after it) is text; comments, declarations and
// processing instructions are skipped; attribute values may be double-quoted, single-quoted
// or bare; a tag's closing "/" (as in "<br/>") is dropped. Character references (&amp; &lt;
// &gt; &quot; &apos; &nbsp; and numeric ones) are decoded in text and in attribute values; an
// unknown or unterminated one stays as written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexel {

struct HtmlToken {
    enum class Kind : unsigned char { Text, Tag };
    Kind kind = Kind::Text;
    // Text nodes: the decoded text (UTF-8).
    std::string text;
    // Tags: the name in lower case, with a leading "/" for closing tags ("p", "/font").
    std::string name;
    // Attribute names in lower case, values decoded.
    std::vector<std::pair<std::string, std::string>> attributes;

    // The value of an attribute, or nullptr.
    const std::string* attribute(std::string_view attributeName) const;
};

class HtmlTextTokenizer {
public:
    // Attributes beyond this many in one tag are ignored.
    static constexpr size_t kMaxAttributes = 64;

    explicit HtmlTextTokenizer(std::string_view html) : m_html(html) {}

    // The next token; false at the end.
    bool next(HtmlToken& token);

private:
    bool readTag(size_t open, HtmlToken& token, size_t& after);
    size_t findFrom(size_t from, std::string_view what, size_t& missingFrom) const;

    std::string_view m_html;
    size_t m_position = 0;
    size_t m_noCommentEndFrom = std::string_view::npos;
    size_t m_noTagEndFrom = std::string_view::npos;
    size_t m_noDoubleQuoteFrom = std::string_view::npos;
    size_t m_noSingleQuoteFrom = std::string_view::npos;
};

// Decodes character references in `text`, appending to `out`.
void decodeHtmlEntities(std::string_view text, std::string& out);

} // namespace vexel
