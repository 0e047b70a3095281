// Field state: text, formats, geometry, layout and scrolling. Editing is in
// text_field_editing.cpp.
#include "render/text_field.h"

#include <algorithm>

#include "render/html_text_reader.h"
#include "render/html_text_writer.h"

namespace vexel {

TextField::TextField(const EditTextDefinition& definition, uint8_t movieVersion, const EditTextDefaults& defaults)
    : m_definition(definition),
      m_movieVersion(movieVersion),
      m_flags(definition.flags),
      m_defaultFormat(defaults.format),
      m_defaultParagraph(defaults.paragraph),
      m_maxChars(definition.has(EditTextDefinition::kHasMaxLength) ? definition.maxLength : 0),
      m_bounds(definition.bounds.isEmpty() ? Rect::fromEdges(0, 0, 0, 0) : definition.bounds) {
    // Initial text goes through the same setters as script changes; HTML parsing sees
    // m_condenseWhite, which is still false at this point.
    if (definition.has(EditTextDefinition::kHasText)) {
        if (definition.has(EditTextDefinition::kHtml)) {
            setHtmlText(definition.initialText);
        } else {
            setText(definition.initialText);
        }
    }
}

void TextField::changed() {
    // Layout is rebuilt lazily by the next layout() call, not here.
    ++m_changeStamp;
    m_layoutValid = false;
}

void TextField::textChanged() {
    changed();
    const size_t size = m_content.size();
    // Anchor and caret are clamped to the new length, and the remembered up/down x is dropped
    // because the lines have moved.
    m_anchor = std::min(m_anchor, size);
    m_caret = std::min(m_caret, size);
    m_goalX = -1;
}

void TextField::setFonts(const TextLayoutFonts* fonts) {
    // Passing the same fonts again keeps the cached layout and the stamp.
    if (fonts != m_fonts) {
        m_fonts = fonts;
        changed();
    }
}

void TextField::setText(std::string_view utf8) {
    std::u32string text = decodeFieldText(utf8);
    // Every line break becomes a paragraph break, so each break in plain text starts a new
    // paragraph.
    std::replace(text.begin(), text.end(), TextFieldContent::kLineBreak, TextFieldContent::kParagraphBreak);
    // The old text and its images are dropped, and the whole new text takes the default character
    // and paragraph formats.
    m_content.clear();
    m_images.clear();
    m_content.append(text, m_defaultFormat, m_defaultParagraph);
    textChanged();
}

std::string TextField::htmlText() const {
    HtmlWriteSettings settings;
    settings.movieVersion = m_movieVersion;
    return HtmlTextWriter(settings, m_defaultFormat, m_defaultParagraph).write(m_content, m_images);
}

void TextField::setHtmlText(std::string_view html) {
    m_content.clear();
    m_images.clear();
    HtmlReadSettings settings;
    settings.movieVersion = m_movieVersion;
    settings.condenseWhite = m_condenseWhite;
    HtmlTextReader(settings, m_content, m_images).read(html, m_defaultFormat, m_defaultParagraph);
    textChanged();
}

void TextField::replaceText(size_t start, size_t end, std::string_view utf8) {
    // Reversed or out-of-range indices are clamped: on 10 characters, replaceText(8, 3, ...)
    // becomes an insertion at 3.
    end = std::min(end, m_content.size());
    start = std::min(start, end);
    // Inserting at the very start takes the format of the first character instead; the image
    // reference is cleared so inserted text never carries an image.
    CharFormat format = start > 0 ? m_content.charFormatAt(start - 1, m_defaultFormat) : m_content.charFormatAt(start, m_defaultFormat);
    format.imageRef = -1;
    m_content.replace(start, end, decodeFieldText(utf8), format, m_defaultParagraph);
    textChanged();
}

void TextField::setDefaultFormat(const CharFormat& format) {
    m_defaultFormat = format;
    changed();
}

void TextField::setCharFormat(size_t start, size_t end, const CharFormat& format) {
    m_content.setCharFormat(start, end, format);
    changed();
}

void TextField::setParagraphFormat(size_t start, size_t end, const ParagraphFormat& format) {
    m_content.setParagraphFormat(start, end, format);
    changed();
}

void TextField::setFlag(uint16_t flag, bool on) {
    // The casts keep the result in 16 bits after integer promotion; an unchanged value leaves the
    // stamp alone.
    const uint16_t flags = on ? static_cast<uint16_t>(m_flags | flag) : static_cast<uint16_t>(m_flags & ~flag);
    if (flags != m_flags) {
        m_flags = flags;
        changed();
    }
}

void TextField::setBounds(const Rect& bounds) {
    if (!(bounds == m_bounds)) {
        m_bounds = bounds;
        changed();
    }
}

Rect TextField::bounds() {
    // Auto-sized fields report the fitted bounds, which can differ from those set.
    layout();
    return m_layoutBounds;
}

const TextLayout& TextField::layout() {
    if (m_layoutValid) {
        return m_layout;
    }
    m_layoutValid = true;
    TextLayoutInput input;
    input.content = &m_content;
    input.defaultFormat = m_defaultFormat;
    input.defaultParagraph = m_defaultParagraph;
    // Bounds with xmax below xmin lay out at width 0.
    input.width = std::max(0, m_bounds.xmax - m_bounds.xmin);
    input.wordWrap = has(EditTextDefinition::kWordWrap) ? WordWrap::On : WordWrap::Off;
    input.password = has(EditTextDefinition::kPassword) ? PasswordMasking::On : PasswordMasking::Off;
    input.fonts = m_fonts;
    m_layout.layOut(input);
    m_layoutBounds = m_bounds;
    if (has(EditTextDefinition::kAutoSize)) {
        // Taller or shorter to fit the text; without word wrap also wider or narrower, keeping
        // the edge (or centre) the first paragraph is aligned to.
        m_layoutBounds.ymax = m_bounds.ymin + m_layout.textHeight() + 2 * TextLayout::kGutter;
        if (input.wordWrap == WordWrap::Off) {
            const int32_t width = m_layout.textWidth() + 2 * TextLayout::kGutter;
            // Left and other alignments keep xmin, right keeps xmax, centre keeps the middle:
            // bounds 0 to 1000 with a centred width of 400 give 300 to 700.
            switch (m_content.paragraphFormatAt(0, m_defaultParagraph).align) {
            case TextAlign::Right:
                m_layoutBounds.xmin = m_bounds.xmax - width;
                break;
            case TextAlign::Center:
                m_layoutBounds.xmin = m_bounds.xmin + (m_bounds.xmax - m_bounds.xmin - width) / 2;
                break;
            default:
                break;
            }
            m_layoutBounds.xmax = m_layoutBounds.xmin + width;
            // Lines are laid out again at the fitted width, so alignment inside the new box is
            // computed against it.
            input.width = width;
            m_layout.layOut(input);
        }
    }
    // The text may have shrunk, so scroll is clamped to the last line, or 0 when there are none.
    m_scroll = std::min(m_scroll, m_layout.lines().empty() ? 0 : m_layout.lines().size() - 1);
    return m_layout;
}

size_t TextField::visibleLineCount() {
    const TextLayout& lines = layout();
    // The visible height excludes both gutters.
    const int32_t visible = m_layoutBounds.ymax - m_layoutBounds.ymin - 2 * TextLayout::kGutter;
    const auto& all = lines.lines();
    size_t count = 0;
    for (size_t k = m_scroll; k < all.size(); ++k) {
        const int32_t bottom = all[k].top + all[k].ascent + all[k].descent - all[m_scroll].top;
        // The first line always counts, even if taller than the field, so the result is at least
        // 1.
        if (bottom > visible && count > 0) {
            break;
        }
        ++count;
    }
    return std::max<size_t>(count, 1);
}

size_t TextField::maxScroll() {
    const auto& all = layout().lines();
    if (all.empty()) {
        return 0;
    }
    const int32_t visible = m_layoutBounds.ymax - m_layoutBounds.ymin - 2 * TextLayout::kGutter;
    const TextLine& last = all.back();
    const int32_t end = last.top + last.ascent + last.descent;
    size_t first = all.size() - 1;
    while (first > 0 && end - all[first - 1].top <= visible) {
        --first;
    }
    return first;
}

size_t TextField::bottomScroll() {
    // visibleLineCount is at least 1, so this is never below m_scroll.
    return m_scroll + visibleLineCount() - 1;
}

void TextField::setScroll(size_t line) {
    // Scrolling changes only what is shown, so the stamp advances while the layout stays valid.
    const size_t target = std::min(line, maxScroll());
    if (target != m_scroll) {
        m_scroll = target;
        ++m_changeStamp;
    }
}

void TextField::scrollBy(int64_t lines) {
    const int64_t target = static_cast<int64_t>(m_scroll) + lines;
    // Negative targets clamp to 0 here; setScroll clamps the other end to maxScroll.
    setScroll(target < 0 ? 0 : static_cast<size_t>(target));
}

void TextField::keepCaretVisible() {
    const TextLayout& lines = layout();
    const size_t line = lines.lineOf(m_caret);
    if (line < m_scroll) {
        setScroll(line);
    } else {
        // Moves down one line at a time until bottomScroll reaches the caret's line, stopping at
        // maxScroll in case a tall line never fits.
        while (line > bottomScroll() && m_scroll < maxScroll()) {
            setScroll(m_scroll + 1);
        }
    }
    // Text without word wrap scrolls sideways to keep the caret inside the field (wrapped
    // lines fit, apart from trailing spaces, which must not push the text aside).
    if (has(EditTextDefinition::kWordWrap)) {
        // A sideways offset left over from a time without word wrap is cleared.
        if (m_horizontalScroll != 0) {
            m_horizontalScroll = 0;
            ++m_changeStamp;
        }
        return;
    }
    const int32_t width = m_layoutBounds.xmax - m_layoutBounds.xmin;
    const int32_t caretX = lines.caretX(m_caret);
    int32_t scroll = m_horizontalScroll;
    // The caret is kept between the gutters, and the scroll never goes below 0; with width 1000, a
    // gutter of, say, 40 and the caret at 1200, scroll becomes 1200 - 960 = 240.
    if (caretX - scroll > width - TextLayout::kGutter) {
        scroll = caretX - (width - TextLayout::kGutter);
    }
    if (caretX - scroll < TextLayout::kGutter) {
        scroll = std::max(0, caretX - TextLayout::kGutter);
    }
    if (scroll != m_horizontalScroll) {
        m_horizontalScroll = scroll;
        ++m_changeStamp;
    }
}

} // namespace vexel
