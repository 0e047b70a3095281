// Directives for edit-text definitions (tag 37): an `edittext ... end` block with the field's
// bounds, font, colour, maximum length, layout, variable name, flags and initial text (plain or
// HTML). Every field of the tag can be written; the flags that announce optional fields are
// set from the lines given, the others are named on a `flags` line.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "movie/tag_table.h"
#include "vexel-asm/arguments.h"
#include "vexel-asm/assembly_context.h"
#include "vexel-asm/directive_registry.h"

namespace vexel::assembler {
namespace {

// Flag bits of the tag.
constexpr uint16_t kHasFont = 0x0001;
// The remaining constants are the flag bits set by lines that carry a field: maxlength, color,
// text or html, the layout lines (align, margins, indent, leading) and fontclass. `kHtml` can also
// be set by name through `kNamedFlags`.
constexpr uint16_t kHasMaxLength = 0x0002;
constexpr uint16_t kHasTextColor = 0x0004;
constexpr uint16_t kHasText = 0x0080;
constexpr uint16_t kHtml = 0x0200;
constexpr uint16_t kHasLayout = 0x2000;
constexpr uint16_t kHasFontClass = 0x8000;

// Pairs a word allowed on a `flags` line with the bit that word ORs into the tag's flag word.
struct NamedFlag {
    const char* name;
    uint16_t bit;
};

// Flags without fields of their own, by the names a `flags` line uses.
constexpr NamedFlag kNamedFlags[] = {
    {"readonly", 0x0008}, {"password", 0x0010}, {"multiline", 0x0020}, {"wordwrap", 0x0040},
    {"outlines", 0x0100}, {"html", kHtml},      {"wasstatic", 0x0400}, {"border", 0x0800},
    {"noselect", 0x1000}, {"autosize", 0x4000},
};

// Values collected from the block's lines. `end` writes an optional field only when its flag bit
// is set, so a field whose bit is clear keeps its default and is left out of the tag. `height` is
// optional so that "no size given" can be told apart from a size of zero.
struct EditTextFields {
    uint16_t flags = 0;
    uint16_t fontId = 0;
    std::string fontClass;
    // One size shared by `font` and `fontclass`; `end` writes it once, after the font id and the
    // class name.
    std::optional<uint16_t> height;
    Color color;
    uint16_t maxLength = 0;
    uint8_t align = 0;
    uint16_t leftMargin = 0;
    uint16_t rightMargin = 0;
    int16_t indent = 0;
    int16_t leading = 0;
    std::string variable;
    std::string text;
};

// edittext ID X Y WIDTH HEIGHT ... end
//     font ID SIZE | fontclass "Name" SIZE     (both: the id, then the class, one size)
//     color #RRGGBB[AA],  maxlength N,  variable "name",  text "..." | html "..."
//     align left|right|center|justify,  margins LEFT RIGHT,  indent N,  leading N
//     flags readonly password multiline wordwrap outlines html wasstatic border noselect autosize
class EditTextBlock : public Block {
public:
    // The id and bounds come from the `edittext` line itself; every other field is filled in later
    // by `handleLine`.
    EditTextBlock(uint16_t id, Rect bounds) : m_id(id), m_bounds(bounds) {}
    std::string_view name() const override { return "edittext"; }

    // Dispatches on the first word of the line. Each branch parses its arguments, requires
    // `args.finish()` so that no extra tokens remain, and sets the field's flag only when `ok` is
    // true. A word that is not recognised returns `NotHandled` rather than `Failed`.
    LineResult handleLine(AssemblyContext& context, const Statement& statement) override {
        Arguments args(context, statement);
        const Token& head = statement.tokens[0];
        bool ok = false;
        if (head.isWord("font")) {
            auto id = args.integer("a font id", 1, 65535);
            // A later `font` line replaces the id. Its size goes through `size()`, so it must
            // match any size given earlier.
            ok = id && size(args) && args.finish();
            if (ok) {
                m_fields.fontId = static_cast<uint16_t>(*id);
                m_fields.flags |= kHasFont;
            }
        } else if (head.isWord("fontclass")) {
            auto name = args.string("a font class name");
            ok = name && size(args) && args.finish();
            if (ok) {
                m_fields.fontClass = *name;
                m_fields.flags |= kHasFontClass;
            }
        } else if (head.isWord("color")) {
            // The colour is parsed in its RGBA form and written with `writeRgba`.
            auto color = args.color("a text colour", ColorForm::Rgba);
            ok = color && args.finish();
            if (ok) {
                m_fields.color = *color;
                m_fields.flags |= kHasTextColor;
            }
        } else if (head.isWord("maxlength")) {
            auto length = args.integer("a maximum length", 0, 65535);
            ok = length && args.finish();
            if (ok) {
                m_fields.maxLength = static_cast<uint16_t>(*length);
                m_fields.flags |= kHasMaxLength;
            }
        } else if (head.isWord("align")) {
            ok = align(args);
        } else if (head.isWord("margins")) {
            auto left = args.twips("a left margin", 0, 65535);
            // Optionals are chained so that parsing stops at the first argument that fails;
            // `right` stays empty and `ok` becomes false.
            auto right = left ? args.twips("a right margin", 0, 65535) : std::nullopt;
            ok = right && args.finish();
            if (ok) {
                m_fields.leftMargin = static_cast<uint16_t>(*left);
                m_fields.rightMargin = static_cast<uint16_t>(*right);
                m_fields.flags |= kHasLayout;
            }
        } else if (head.isWord("indent") || head.isWord("leading")) {
            // Indent and leading are signed 16-bit values. Either one sets `kHasLayout`, so the
            // whole layout group is then written. For example, `indent 10` alone also writes align
            // 0, both margins 0 and leading 0.
            auto value = args.twips(head.isWord("indent") ? "an indent" : "a leading", -32768, 32767);
            ok = value && args.finish();
            if (ok) {
                (head.isWord("indent") ? m_fields.indent : m_fields.leading) = static_cast<int16_t>(*value);
                m_fields.flags |= kHasLayout;
            }
        } else if (head.isWord("variable")) {
            auto name = args.string("a variable name");
            ok = name && noZero(args, *name) && args.finish();
            if (ok) {
                // No flag bit is set here; `end` always writes the variable name, and writes it
                // empty when this line was never given.
                m_fields.variable = *name;
            }
        } else if (head.isWord("text") || head.isWord("html")) {
            auto text = args.string("the initial text");
            ok = text && noZero(args, *text) && args.finish();
            if (ok) {
                m_fields.text = *text;
                // The bits are only ORed in. A `text` line that follows an `html` line therefore
                // keeps `kHtml` set, while the string itself is replaced.
                m_fields.flags |= kHasText | (head.isWord("html") ? kHtml : 0);
            }
        } else if (head.isWord("flags")) {
            ok = flags(args);
        } else {
            return LineResult::NotHandled;
        }
        return ok ? LineResult::Handled : LineResult::Failed;
    }

    // Writes the DefineEditText tag. The optional fields are written in the same order as their
    // flag bits are tested, and the flag word comes first so that a reader knows which fields
    // follow.
    bool end(AssemblyContext& context) override {
        // Guards the `*m_fields.height` dereference below: if any font bit is set, a size must
        // have been recorded.
        if ((m_fields.flags & (kHasFont | kHasFontClass)) != 0 && !m_fields.height) {
            return context.error("edittext: a font needs a size");
        }
        MovieWriter& writer = context.timeline().writer();
        writer.beginTag(tag::DefineEditText);
        writer.writeU16(m_id);
        writer.writeRect(m_bounds);
        writer.writeU16(m_fields.flags);
        if ((m_fields.flags & kHasFont) != 0) {
            writer.writeU16(m_fields.fontId);
        }
        if ((m_fields.flags & kHasFontClass) != 0) {
            writer.writeString(m_fields.fontClass);
        }
        // A single height is written whether the field names a font id, a font class or both.
        if ((m_fields.flags & (kHasFont | kHasFontClass)) != 0) {
            writer.writeU16(*m_fields.height);
        }
        if ((m_fields.flags & kHasTextColor) != 0) {
            writer.writeRgba(m_fields.color);
        }
        if ((m_fields.flags & kHasMaxLength) != 0) {
            writer.writeU16(m_fields.maxLength);
        }
        if ((m_fields.flags & kHasLayout) != 0) {
            writer.writeU8(m_fields.align);
            writer.writeU16(m_fields.leftMargin);
            writer.writeU16(m_fields.rightMargin);
            writer.writeS16(m_fields.indent);
            writer.writeS16(m_fields.leading);
        }
        // The variable name is not optional in the record, so it is written even when it is empty.
        writer.writeString(m_fields.variable);
        if ((m_fields.flags & kHasText) != 0) {
            writer.writeString(m_fields.text);
        }
        writer.endTag();
        return true;
    }

private:
    // Reads a font size in twips into the shared height. A second size must equal the first. For
    // example, `font 3 240` followed by `fontclass "A" 280` fails, while `fontclass "A" 240` is
    // accepted.
    bool size(Arguments& args) {
        auto height = args.twips("a font size", 0, 65535);
        if (!height) {
            return false;
        }
        if (m_fields.height && *m_fields.height != *height) {
            return args.error("the font and the font class share one size");
        }
        m_fields.height = static_cast<uint16_t>(*height);
        return true;
    }

    // The position of the matched word in `kNames` is the value written: left 0, right 1, center
    // 2, justify 3. Setting `kHasLayout` means margins, indent and leading are written as zeros
    // unless they were given.
    bool align(Arguments& args) {
        static constexpr const char* kNames[] = {"left", "right", "center", "justify"};
        for (uint8_t i = 0; i < 4; ++i) {
            if (args.takeWord(kNames[i])) {
                m_fields.align = i;
                m_fields.flags |= kHasLayout;
                return args.finish();
            }
        }
        return args.expected("left, right, center or justify");
    }

    // At least one name is required. Each word ORs in its bit, repeats are harmless, and the first
    // unknown word ends the line with an error. Bits already ORed earlier on that same line stay
    // set.
    bool flags(Arguments& args) {
        if (args.atEnd()) {
            return args.expected("a flag name");
        }
        while (!args.atEnd()) {
            bool known = false;
            for (const NamedFlag& flag : kNamedFlags) {
                if (args.takeWord(flag.name)) {
                    m_fields.flags |= flag.bit;
                    known = true;
                    break;
                }
            }
            if (!known) {
                return args.expected("readonly, password, multiline, wordwrap, outlines, html, wasstatic, border, "
                                     "noselect or autosize");
            }
        }
        return true;
    }

    // Rejects any string with an embedded zero byte; as the message says, the text would end at
    // that byte, so everything after it would be lost.
    static bool noZero(Arguments& args, const std::string& text) {
        if (text.find('\0') != std::string::npos) {
            return args.error("the text ends at its first zero byte; leave it out");
        }
        return true;
    }

    uint16_t m_id;
    Rect m_bounds;
    EditTextFields m_fields;
};

// Handles `edittext ID X Y WIDTH HEIGHT`. Each argument is read only if the one before it parsed,
// so only the first bad argument is reported.
bool editText(AssemblyContext& context, Arguments& args) {
    auto id = args.integer("a character id", 1, 65535);
    auto x = id ? args.twips("an x coordinate", -0x3FFFFF, 0x3FFFFF) : std::nullopt;
    auto y = x ? args.twips("a y coordinate", -0x3FFFFF, 0x3FFFFF) : std::nullopt;
    auto width = y ? args.twips("a width", 0, 0x3FFFFF) : std::nullopt;
    auto height = width ? args.twips("a height", 0, 0x3FFFFF) : std::nullopt;
    if (!height || !args.finish()) {
        return false;
    }
    // The sums are done in 64 bits so they cannot overflow. For example, x = 0x3FFFF0 with width
    // 0x20 gives 0x400010, which is above 0x3FFFFF and is rejected.
    if (int64_t{*x} + *width > 0x3FFFFF || int64_t{*y} + *height > 0x3FFFFF) {
        return args.error("the field reaches beyond the coordinate range");
    }
    // Stops before any block is pushed if the context refuses this character id.
    if (!context.defineCharacter(static_cast<uint32_t>(*id), "edittext")) {
        return false;
    }
    // The block now on the stack receives the following lines until its `end`. The bounds run from
    // x to x + width and from y to y + height.
    context.pushBlock(std::make_unique<EditTextBlock>(static_cast<uint16_t>(*id),
                                                      Rect::fromEdges(*x, *x + *width, *y, *y + *height)));
    return true;
}

} // namespace

void registerEditTextDirectives(DirectiveRegistry& registry) {
    registry.add("edittext", DirectivePlace::Timeline,
                 "edittext ID X Y WIDTH HEIGHT ... end  (lines: font ID SIZE, fontclass \"NAME\" SIZE, "
                 "color COLOUR, maxlength N, align left|right|center|justify, margins L R, indent N, "
                 "leading N, variable \"NAME\", text \"...\", html \"...\", flags NAME...)",
                 editText);
}

} // namespace vexel::assembler
