/*
 * Writes the display list as text by walking the stage root's children depth-first and recursing
 * into each child's children one indentation level deeper. writeNumber and writeQuoted put matrix
 * terms and names in a form that reads back, and characterKindName supplies the KIND word of each
 * line.
 */
#include "display/display_list_dump.h"

#include <charconv>
#include <string>

#include "display/display_list.h"
#include "display/instance.h"
#include "display/timeline.h"

namespace vexel {
namespace {

void writeNumber(std::ostream& out, double value) {
    if (value == 0.0) {
        value = 0.0; // -0 prints as 0
    }
    char buffer[64];
    // Without a precision argument, to_chars writes the shortest decimal that reads back to the
    // same double, e.g. 1.5 as "1.5". 64 chars is enough for any double in that form, so
    // result.ptr marks the end of what was written.
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.write(buffer, result.ptr - buffer);
}

// Only the quote and the backslash are escaped, so the name a"b is written as "a\"b"; every other
// byte, including a newline, goes out unchanged.
void writeQuoted(std::ostream& out, std::string_view text) {
    out << '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out << '\\';
        }
        out << c;
    }
    out << '"';
}

void dumpInstance(const Instance& instance, int level, std::ostream& out) {
    for (int i = 0; i < level; ++i) {
        out << "  ";
    }
    // An instance with no character prints kind=none rather than calling characterKindName.
    out << "depth=" << instance.depth() << " id=" << instance.characterId()
        << " kind=" << (instance.character() != nullptr ? characterKindName(instance.kind()) : "none")
        << " name=";
    writeQuoted(out, instance.name());
    const Matrix& m = instance.matrix();
    out << " matrix=(";
    writeNumber(out, m.a());
    out << ',';
    writeNumber(out, m.b());
    out << ',';
    writeNumber(out, m.c());
    out << ',';
    writeNumber(out, m.d());
    // The translation terms go through operator<< rather than writeNumber, so they use the
    // stream's own formatting.
    out << ',' << m.tx << ',' << m.ty << ')';
    const ColorTransform& t = instance.colorTransform();
    out << " cxform=(" << t.redMultiplier << ',' << t.greenMultiplier << ',' << t.blueMultiplier << ','
        << t.alphaMultiplier << ',' << t.redAddend << ',' << t.greenAddend << ',' << t.blueAddend << ','
        << t.alphaAddend << ')';
    out << " ratio=" << instance.ratio() << " clip=" << instance.clipDepth();
    // Only instances with a timeline get frame=, and currentFrame is zero-based, so frame 0 prints
    // frame=1.
    if (const Timeline* timeline = instance.timeline()) {
        out << " frame=" << (timeline->currentFrame() + 1);
    }
    out << '\n';
    // Children are visited in list order at level+1, which adds two spaces of indentation per
    // nesting level.
    for (const auto& child : instance.children()) {
        dumpInstance(*child, level + 1, out);
    }
}

} // namespace

// Font and ScriptFont share the word font, so the dump does not tell them apart.
std::string_view characterKindName(CharacterKind kind) {
    switch (kind) {
    case CharacterKind::Shape:
        return "shape";
    case CharacterKind::Bitmap:
        return "bitmap";
    case CharacterKind::Button:
        return "button";
    case CharacterKind::Font:
        return "font";
    case CharacterKind::ScriptFont:
        return "font";
    case CharacterKind::StaticText:
        return "text";
    case CharacterKind::Sound:
        return "sound";
    case CharacterKind::Sprite:
        return "sprite";
    case CharacterKind::MorphShape:
        return "morph";
    case CharacterKind::EditText:
        return "edittext";
    case CharacterKind::VideoStream:
        return "video";
    case CharacterKind::BitmapShape:
        return "bitmapshape";
    case CharacterKind::BinaryData:
        return "binary";
    case CharacterKind::Imported:
        return "imported";
    case CharacterKind::MovieClip:
        return "movieclip";
    case CharacterKind::MainTimeline:
        return "main";
    }
    // Reached only by a value outside the listed enumerators.
    return "unknown";
}

// The stage root itself is not printed; its children start at indentation level 0.
void dumpDisplayList(const DisplayList& displayList, std::ostream& out) {
    for (const auto& child : displayList.root().children()) {
        dumpInstance(*child, 0, out);
    }
}

} // namespace vexel
