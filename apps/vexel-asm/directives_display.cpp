// Directives for the display list: placements (tags 4, 26, 70) with matrix, colour transform,
// ratio, name, clip depth and clip-event blocks; modifications and replacements; removals
// (tags 5, 28); sprites as nested timelines (tag 39); exports (56) and imports (57, 71).
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "movie/tag_table.h"
#include "vexel-asm/action_list_assembler.h"
#include "vexel-asm/arguments.h"
#include "vexel-asm/assembly_context.h"
#include "vexel-asm/directive_registry.h"
#include "vexel-asm/named_ids.h"
#include "vexel-asm/transform_fields.h"

namespace vexel::assembler {
namespace {

// Placement flags: the low byte is shared by tags 26 and 70, the rest belongs to tag 70.
constexpr uint16_t kFlagModify = 0x01;
constexpr uint16_t kFlagCharacter = 0x02;
constexpr uint16_t kFlagMatrix = 0x04;
constexpr uint16_t kFlagColorTransform = 0x08;
constexpr uint16_t kFlagRatio = 0x10;
constexpr uint16_t kFlagName = 0x20;
constexpr uint16_t kFlagClipDepth = 0x40;
constexpr uint16_t kFlagClipActions = 0x80;
// Bits from 0x100 upward fit only in the 16-bit flag word of tag 70; tag 26 writes just the low
// byte, so chooseTag refuses them with an explicit tag 26.
constexpr uint16_t kFlagFilters = 0x100;
constexpr uint16_t kFlagBlendMode = 0x200;
constexpr uint16_t kFlagCacheAsBitmap = 0x400;
constexpr uint16_t kFlagClassName = 0x800;
constexpr uint16_t kFlagBitmap = 0x1000;
// Masks every tag-70-only flag bit, so chooseTag can tell in one test whether a placement needs
// tag 70.
constexpr uint16_t kVersion3Flags = 0xFF00;

// The key-press bit has no entry in kClipEvents because it takes a key code ("keyPress KEY"); a
// record with this bit gets one extra key-code byte ahead of its actions, and its written size
// counts that byte.
constexpr uint32_t kKeyPressEvent = 0x20000;
// Matrix fields are at most 31 bits wide, signed; colour-transform fields 15 bits.
constexpr int32_t kMaxMatrixField = (1 << 30) - 1;
constexpr int32_t kMinMatrixField = -(1 << 30);
// Largest 16.16 term that still fits the 31-bit field: 16383.99998 * 65536 rounds to 1073741823,
// which is kMaxMatrixField; the negative bound gives -1073741823.
constexpr double kMaxFixed16 = 16383.99998;
// Largest 8.8 multiplier for a 15-bit signed field: 63.99609375 * 256 = 16383 = kMaxColorField,
// and -64 * 256 = -16384 is the lowest.
constexpr double kMaxFixed8 = 63.99609375;
constexpr int64_t kMaxColorField = (1 << 14) - 1;

// Maps a handler name as written in an `on` line to its bit in the clip-event mask.
struct ClipEventName {
    const char* name;
    uint32_t bit;
};

// Searched linearly by name in EventsBlock; the bits above 0xFFFF (onDragOut, onConstruct) only
// fit the 32-bit masks used from version 6.
constexpr ClipEventName kClipEvents[] = {
    {"onLoad", 0x1},
    {"onEnterFrame", 0x2},
    {"onUnload", 0x4},
    {"onMouseMove", 0x8},
    {"onMouseDown", 0x10},
    {"onMouseUp", 0x20},
    {"onKeyDown", 0x40},
    {"onKeyUp", 0x80},
    {"onData", 0x100},
    {"onInitialize", 0x200},
    {"onPress", 0x400},
    {"onRelease", 0x800},
    {"onReleaseOutside", 0x1000},
    {"onRollOver", 0x2000},
    {"onRollOut", 0x4000},
    {"onDragOver", 0x8000},
    {"onDragOut", 0x10000},
    {"onConstruct", 0x40000},
};

// Bytes whose layout depends on the movie version, which may be given anywhere in the file:
// each use records the version it assumed, and finish() refuses the movie when a later
// `version` changed the answer.
class VersionUses : public DirectiveState {
public:
    // True when the movie (as far as known now) has at least `threshold` as its version.
    bool atLeast(AssemblyContext& context, int threshold, std::string what) {
        // Reads the version as set by the statements handled so far, so a `version` line further
        // down may still change it.
        bool answer = context.settings().header.version >= threshold;
        // Each question is kept with its location and answer, so finish() can point the error at
        // the statement that guessed wrong.
        m_uses.push_back(Use{context.location(), std::move(what), threshold, answer});
        return answer;
    }

    // Compares every recorded answer with the final version. Example: a version-5 movie asks
    // atLeast(6) and gets false; if a later `version 7` follows, 7 >= 6 no longer matches, and
    // only that first mismatch is reported.
    bool finish(AssemblyContext& context) override {
        int version = context.settings().header.version;
        for (const Use& use : m_uses) {
            if ((version >= use.threshold) != use.answer) {
                return context.errorAt(use.where,
                                       use.what + " was written for a movie of version " +
                                           (use.answer ? "" : "below ") + std::to_string(use.threshold) +
                                           (use.answer ? " or later" : "") + ", but the movie is version " +
                                           std::to_string(version) + ": put 'version' before it");
            }
        }
        return true;
    }

private:
    struct Use {
        SourceLocation where;
        std::string what;
        int threshold;
        bool answer;
    };
    std::vector<Use> m_uses;
};

bool hasZeroByte(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

// Converts to 16.16 fixed point, rounding to nearest: 1.5 becomes 98304 and -0.25 becomes -16384.
// Callers keep the magnitude within kMaxFixed16, so the result fits in 31 bits.
int32_t toFixed16(double value) {
    return static_cast<int32_t>(std::llround(value * 65536.0));
}

// What a place, move or replace statement asks for.
struct Placement {
    // Place creates a new instance, Move changes the one at a depth, and Replace swaps the
    // character at a depth while keeping it.
    enum class Kind { Place, Move, Replace };
    Kind kind = Kind::Place;
    // Collects the placement flag bits as fields are read; writePlacement and chooseTag decide
    // from these bits alone which fields exist.
    uint16_t flags = 0;
    uint16_t character = 0;
    uint16_t depth = 0;
    Matrix matrix;
    ColorTransform colorTransform;
    bool colorTransformHasAlpha = false;
    uint16_t ratio = 0;
    std::string name;
    uint16_t clipDepth = 0;
    std::vector<uint8_t> filters;
    uint8_t blendMode = 0;
    uint8_t cacheAsBitmap = 0;
    std::string className;
    // 0 means no `tag` field was given, and chooseTag picks 26 or 70.
    int requestedTag = 0;
    // Set by a trailing `events`; the tag is then written only when the events block ends.
    bool events = false;
    SourceLocation where;
};

// Matrix terms as given: a placement either lists explicit terms or builds them from scale,
// rotation and skew angles.
struct MatrixParts {
    // True once any matrix field was read; only then does readPlacementFields build a matrix and
    // set kFlagMatrix.
    bool any = false;
    std::optional<double> scaleX, scaleY, rotate, skewX, skewY;
    // Explicit a b c d terms, which buildMatrix refuses together with scale, rotate or skew.
    std::optional<std::array<double, 4>> terms;
    // Translation already converted to twips.
    int32_t tx = 0;
    int32_t ty = 0;
};

// Reads one or more `mul`/`add` groups in any order. A repeated group of the same kind overwrites
// the earlier one, and terms it leaves out go back to no change.
bool readColorTransform(Arguments& args, Placement& placement) {
    bool any = false;
    for (;;) {
        bool multiply = args.takeWord("mul");
        if (!multiply && !args.takeWord("add")) {
            break;
        }
        any = true;
        size_t count = 0;
        // Counts the number tokens ahead before consuming any, so a wrong count is reported before
        // a value is read.
        while (args.peek(count) && args.peek(count)->kind == TokenKind::Number) {
            ++count;
        }
        if (count != 3 && count != 4) {
            return args.expected(multiply ? "3 or 4 multipliers (red green blue [alpha])"
                                          : "3 or 4 addends (red green blue [alpha])");
        }
        // 256 is 1.0 in 8.8 fixed point. Example: `mul 0.5 1 1` stores red 128, green 256, blue
        // 256 and alpha 256.
        const int16_t unchanged = multiply ? int16_t{256} : int16_t{0};
        int16_t values[4] = {unchanged, unchanged, unchanged, unchanged};
        for (size_t i = 0; i < count; ++i) {
            if (multiply) {
                auto value = args.decimal("a multiplier", -64, kMaxFixed8);
                if (!value) {
                    return false;
                }
                // Rounds to 8.8: 0.5 becomes 128, and -64 becomes -16384.
                values[i] = static_cast<int16_t>(std::lround(*value * 256.0));
            } else {
                auto value = args.integer("an addend", -kMaxColorField - 1, kMaxColorField);
                if (!value) {
                    return false;
                }
                values[i] = static_cast<int16_t>(*value);
            }
        }
        ColorTransform& transform = placement.colorTransform;
        (multiply ? transform.redMultiplier : transform.redAddend) = values[0];
        (multiply ? transform.greenMultiplier : transform.greenAddend) = values[1];
        (multiply ? transform.blueMultiplier : transform.blueAddend) = values[2];
        (multiply ? transform.alphaMultiplier : transform.alphaAddend) = values[3];
        // Once any group had an alpha term, the flag stays set, even if a later three-value group
        // puts that alpha back to its identity value.
        placement.colorTransformHasAlpha = placement.colorTransformHasAlpha || count == 4;
    }
    if (!any) {
        return args.expected("'mul' or 'add' after 'cxform'");
    }
    // The flag is set only after at least one group was read, since `cxform` alone is refused
    // above.
    placement.flags |= kFlagColorTransform;
    return true;
}

// Makes the four linear terms either from `matrix` or from scale, rotation and skew, checks them
// against the 16.16 range, and stores them in fixed point with the translation.
bool buildMatrix(Arguments& args, const MatrixParts& parts, Matrix& matrix) {
    double a = 1, b = 0, c = 0, d = 1;
    if (parts.terms) {
        // Only the first of each pair is tested, because scaleY is read only after scaleX and
        // skewY only together with skewX.
        if (parts.scaleX || parts.rotate || parts.skewX) {
            return args.error(
                "'matrix' gives all four terms: it cannot be combined with scale, rotate or skew");
        }
        a = (*parts.terms)[0];
        b = (*parts.terms)[1];
        c = (*parts.terms)[2];
        d = (*parts.terms)[3];
    } else {
        // The x axis turns by rotate + the first skew angle, the y axis by rotate + the second.
        double sx = parts.scaleX.value_or(1);
        // A single `scale 2` scales both axes.
        double sy = parts.scaleY.value_or(sx);
        double toRadians = std::numbers::pi / 180.0;
        double angleX = (parts.rotate.value_or(0) + parts.skewX.value_or(0)) * toRadians;
        double angleY = (parts.rotate.value_or(0) + parts.skewY.value_or(0)) * toRadians;
        // Example: `scale 2 rotate 90` gives angleX = angleY = pi/2, so a ≈ 0, b = 2, c = -2, d ≈
        // 0.
        a = sx * std::cos(angleX);
        b = sx * std::sin(angleX);
        c = -sy * std::sin(angleY);
        d = sy * std::cos(angleY);
    }
    for (double term : {a, b, c, d}) {
        // Written as a negated comparison, so a NaN term is refused as well.
        if (!(std::fabs(term) <= kMaxFixed16)) {
            return args.error("a matrix term is outside -16384 to 16384");
        }
    }
    matrix = Matrix::fromFixed(toFixed16(a), toFixed16(b), toFixed16(c), toFixed16(d), parts.tx, parts.ty);
    return true;
}

// NotThisField means the keyword was not consumed, so the caller can offer the token to the next
// field reader. Failed means an error was already reported.
enum class FieldResult { NotThisField, Read, Failed };

FieldResult result(bool ok) {
    return ok ? FieldResult::Read : FieldResult::Failed;
}

// The matrix fields: at, scale, rotate, skew, matrix.
FieldResult readMatrixField(Arguments& args, MatrixParts& parts) {
    // Angle limit of 1000 full turns either way.
    constexpr double kMaxDegrees = 360000;
    // y is read only when x succeeded. On failure the translation is zeroed, but the statement is
    // abandoned anyway.
    if (args.takeOption("at")) {
        auto x = args.twips("an x position", kMinMatrixField, kMaxMatrixField);
        auto y = x ? args.twips("a y position", kMinMatrixField, kMaxMatrixField) : std::nullopt;
        parts.tx = x.value_or(0);
        parts.ty = y.value_or(0);
        return result(y.has_value());
    }
    if (args.takeOption("scale")) {
        parts.scaleX = args.decimal("a scale", -kMaxFixed16, kMaxFixed16);
        // A second number straight after the first is taken as the vertical scale. Otherwise
        // scaleY stays as it was, and buildMatrix then defaults it to scaleX.
        if (parts.scaleX && args.peek() && args.peek()->kind == TokenKind::Number) {
            parts.scaleY = args.decimal("a vertical scale", -kMaxFixed16, kMaxFixed16);
            return result(parts.scaleY.has_value());
        }
        return result(parts.scaleX.has_value());
    }
    if (args.takeOption("rotate")) {
        parts.rotate = args.decimal("an angle in degrees", -kMaxDegrees, kMaxDegrees);
        return result(parts.rotate.has_value());
    }
    if (args.takeOption("skew")) {
        parts.skewX = args.decimal("the x axis skew in degrees", -kMaxDegrees, kMaxDegrees);
        parts.skewY = parts.skewX ? args.decimal("the y axis skew in degrees", -kMaxDegrees, kMaxDegrees)
                                  : std::nullopt;
        return result(parts.skewY.has_value());
    }
    if (args.takeOption("matrix")) {
        // All four terms must be given; the first bad one fails the whole field.
        std::array<double, 4> terms{};
        for (double& term : terms) {
            auto value = args.decimal("a matrix term", -kMaxFixed16, kMaxFixed16);
            if (!value) {
                return FieldResult::Failed;
            }
            term = *value;
        }
        parts.terms = terms;
        return FieldResult::Read;
    }
    return FieldResult::NotThisField;
}

// A string field without zero bytes.
bool readName(Arguments& args, std::string_view what, bool quotedOnly, std::string& target) {
    // Class names must be a quoted string (args.string); instance names go through args.text.
    auto value = quotedOnly ? args.string(what) : args.text(what);
    if (!value) {
        return false;
    }
    if (hasZeroByte(*value)) {
        return args.error(std::string(what) + " cannot contain a zero byte");
    }
    target = std::move(*value);
    return true;
}

// The fields other than the matrix.
FieldResult readAttributeField(Arguments& args, Placement& placement, bool& unchecked) {
    // Reads an integer in 0..max, narrows it to the target's own type, and sets the flag only when
    // the value was read.
    auto integerField = [&](std::string_view what, int64_t max, uint16_t flag, auto& target) {
        auto value = args.integer(what, 0, max);
        if (value) {
            target = static_cast<std::remove_reference_t<decltype(target)>>(*value);
            placement.flags |= flag;
        }
        return result(value.has_value());
    };
    if (args.takeOption("cxform")) {
        return result(readColorTransform(args, placement));
    }
    if (args.takeOption("ratio")) {
        return integerField("a ratio", 65535, kFlagRatio, placement.ratio);
    }
    if (args.takeOption("clipdepth")) {
        return integerField("a clip depth", 65535, kFlagClipDepth, placement.clipDepth);
    }
    if (args.takeOption("blend")) {
        return integerField("a blend mode", 255, kFlagBlendMode, placement.blendMode);
    }
    if (args.takeOption("name")) {
        // The flag is set before reading, which does no harm because a failed read abandons the
        // whole statement.
        placement.flags |= kFlagName;
        return result(readName(args, "an instance name", false, placement.name));
    }
    if (args.takeOption("class")) {
        placement.flags |= kFlagClassName;
        return result(readName(args, "a class name", true, placement.className));
    }
    if (args.takeOption("cache")) {
        auto value = args.onOff("cache as bitmap");
        // `cache off` still sets the flag, so tag 70 carries an explicit zero byte.
        placement.cacheAsBitmap = value.value_or(false) ? 1 : 0;
        placement.flags |= kFlagCacheAsBitmap;
        return result(value.has_value());
    }
    if (args.takeOption("filters")) {
        const Token* token = args.peek();
        // The token is consumed only once parseHexBytes succeeds. The bytes are later copied into
        // tag 70 without any check of their contents.
        auto bytes = token && token->kind != TokenKind::String ? parseHexBytes(token->text) : std::nullopt;
        if (!bytes) {
            args.expected("the filter list as hex bytes");
            return FieldResult::Failed;
        }
        args.take();
        placement.filters = std::move(*bytes);
        placement.flags |= kFlagFilters;
        return FieldResult::Read;
    }
    // A bare word with no value: it only sets the tag-70 bitmap flag.
    if (args.takeWord("bitmap")) {
        placement.flags |= kFlagBitmap;
        return FieldResult::Read;
    }
    if (args.takeOption("tag")) {
        // The range check lets values such as 27 through, so the exact comparison below refuses
        // every value other than 4, 26 and 70.
        auto value = args.integer("a placement tag (4, 26 or 70)", 4, 70);
        if (value && *value != tag::PlaceObject && *value != tag::PlaceObject2 &&
            *value != tag::PlaceObject3) {
            args.error("the placement tags are 4, 26 and 70, not " + std::to_string(*value));
            return FieldResult::Failed;
        }
        placement.requestedTag = static_cast<int>(value.value_or(0));
        return result(value.has_value());
    }
    // Makes placement() skip the check that the character is already defined.
    if (args.takeWord("unchecked")) {
        unchecked = true;
        return FieldResult::Read;
    }
    if (args.takeWord("events")) {
        // The following lines belong to the events block, so nothing may follow `events` on this
        // line.
        if (!args.atEnd()) {
            args.error("'events' opens a block and must end the line");
            return FieldResult::Failed;
        }
        placement.events = true;
        placement.flags |= kFlagClipActions;
        return FieldResult::Read;
    }
    return FieldResult::NotThisField;
}

// The keyword fields shared by place, move and replace, in any order.
bool readPlacementFields(Arguments& args, Placement& placement, bool& unchecked) {
    MatrixParts parts;
    while (!args.atEnd()) {
        // Each token is offered to the matrix reader first, then to the attribute reader. Only
        // when both decline is it reported as an unknown field.
        FieldResult read = readMatrixField(args, parts);
        if (read == FieldResult::Read) {
            parts.any = true;
            continue;
        }
        if (read == FieldResult::NotThisField) {
            read = readAttributeField(args, placement, unchecked);
        }
        if (read == FieldResult::Failed) {
            return false;
        }
        if (read == FieldResult::NotThisField) {
            return args.expected("a placement field (at, scale, rotate, skew, matrix, cxform, ratio, name, "
                                 "clipdepth, blend, cache, filters, class, bitmap, tag, unchecked, events)");
        }
    }
    if (parts.any) {
        if (!buildMatrix(args, parts, placement.matrix)) {
            return false;
        }
        placement.flags |= kFlagMatrix;
    }
    return true;
}

// Chooses the tag and refuses fields that the chosen tag cannot carry.
bool chooseTag(Arguments& args, const Placement& placement, uint16_t& code) {
    bool needsVersion3 = (placement.flags & kVersion3Flags) != 0;
    code = static_cast<uint16_t>(placement.requestedTag);
    if (code == 0) {
        code = needsVersion3 ? tag::PlaceObject3 : tag::PlaceObject2;
    }
    if (code == tag::PlaceObject2 && needsVersion3) {
        return args.error("blend, cache, filters, class and bitmap need tag 70");
    }
    if (code == tag::PlaceObject) {
        if (placement.kind != Placement::Kind::Place) {
            return args.error("tag 4 always creates: a move or replacement needs tag 26 or 70");
        }
        // Example: `place 3 depth 1 ratio 5 tag 4` sets kFlagRatio, which is outside these bits,
        // so it is refused.
        uint16_t allowed = kFlagCharacter | kFlagMatrix | kFlagColorTransform;
        if ((placement.flags & ~allowed) != 0) {
            return args.error("tag 4 carries only a character, a depth, a matrix and a colour transform");
        }
        if (placement.colorTransformHasAlpha) {
            return args.error("the colour transform of tag 4 has no alpha terms");
        }
    }
    return true;
}

// Masks are 32 bits wide from version 6, otherwise 16 bits. EventsBlock has already refused bits
// above 0xFFFF for narrow masks, so the cast loses nothing.
void writeClipEvent(MovieWriter& writer, uint32_t mask, bool wide) {
    if (wide) {
        writer.writeU32(mask);
    } else {
        writer.writeU16(static_cast<uint16_t>(mask));
    }
}

struct ClipEventRecord {
    uint32_t mask = 0;
    uint8_t keyCode = 0;
    std::vector<uint8_t> actions;
};

// Writes the tag body in the order its flags imply. For tag 4 that is character, depth, a matrix
// that is always written, and an optional colour transform without alpha. For tags 26 and 70 it is
// the flag byte or word, then depth and the flagged fields.
void writePlacement(MovieWriter& writer, uint16_t code, const Placement& placement,
                    const std::vector<ClipEventRecord>& events, std::optional<uint32_t> allEvents,
                    bool wideMasks) {
    writer.beginTag(code);
    if (code == tag::PlaceObject) {
        writer.writeU16(placement.character);
        writer.writeU16(placement.depth);
        writer.writeMatrix(placement.matrix);
        if (placement.flags & kFlagColorTransform) {
            writer.writeColorTransform(placement.colorTransform, ColorTransformVariant::WithoutAlpha);
        }
        writer.endTag();
        return;
    }
    if (code == tag::PlaceObject2) {
        // Tag 26 has an 8-bit flag field; chooseTag has already refused higher bits for it.
        writer.writeU8(static_cast<uint8_t>(placement.flags));
    } else {
        writer.writeU16(placement.flags);
    }
    writer.writeU16(placement.depth);
    // In tag 70 the class name comes right after the depth, ahead of the character id.
    if (code == tag::PlaceObject3 && (placement.flags & kFlagClassName)) {
        writer.writeString(placement.className);
    }
    if (placement.flags & kFlagCharacter) {
        writer.writeU16(placement.character);
    }
    if (placement.flags & kFlagMatrix) {
        writer.writeMatrix(placement.matrix);
    }
    if (placement.flags & kFlagColorTransform) {
        // Tags 26 and 70 always use the variant with alpha terms; when only three values were
        // given, alpha keeps its identity multiplier 256 and addend 0.
        writer.writeColorTransform(placement.colorTransform, ColorTransformVariant::WithAlpha);
    }
    if (placement.flags & kFlagRatio) {
        writer.writeU16(placement.ratio);
    }
    if (placement.flags & kFlagName) {
        writer.writeString(placement.name);
    }
    if (placement.flags & kFlagClipDepth) {
        writer.writeU16(placement.clipDepth);
    }
    if (code == tag::PlaceObject3) {
        if (placement.flags & kFlagFilters) {
            writer.writeBytes(placement.filters);
        }
        if (placement.flags & kFlagBlendMode) {
            writer.writeU8(placement.blendMode);
        }
        if (placement.flags & kFlagCacheAsBitmap) {
            writer.writeU8(placement.cacheAsBitmap);
        }
    }
    // Clip actions are a reserved 16-bit zero, then the all-events mask, then the records, then a
    // zero mask that ends them. Placements without an events block never set this flag, so an
    // empty record list with narrow masks is never written here.
    if (placement.flags & kFlagClipActions) {
        uint32_t all = 0;
        for (const ClipEventRecord& record : events) {
            all |= record.mask;
        }
        writer.writeU16(0);
        // The mask from `allevents`, when given, replaces the union of the record masks.
        writeClipEvent(writer, allEvents.value_or(all), wideMasks);
        for (const ClipEventRecord& record : events) {
            writeClipEvent(writer, record.mask, wideMasks);
            bool hasKey = (record.mask & kKeyPressEvent) != 0;
            // Example: onPress with keyPress 13 and 3 action bytes writes mask 0x20400, size 4,
            // key byte 13, then the 3 bytes.
            writer.writeU32(static_cast<uint32_t>(record.actions.size() + (hasKey ? 1 : 0)));
            if (hasKey) {
                writer.writeU8(record.keyCode);
            }
            writer.writeBytes(record.actions);
        }
        writeClipEvent(writer, 0, wideMasks);
    }
    writer.endTag();
}

// place ... events / move ... events: the clip-event records, one per line:
//     on EVENT... [: DATA...]     handler names (keyPress KEY for a key), then the action bytes
//     on EVENT... actions         the same with the actions as action lines up to `end`
//     allevents MASK              the block's all-events mask instead of the union of the records'
class EventsBlock : public Block {
public:
    // Holds the finished placement and the chosen tag until `end`, since the tag body contains
    // every record.
    EventsBlock(Placement placement, uint16_t code, bool wideMasks)
        : m_placement(std::move(placement)), m_code(code), m_wideMasks(wideMasks) {}

    std::string_view name() const override { return "events"; }

    // Handles `allevents` and `on` lines and returns NotHandled for any other line.
    LineResult handleLine(AssemblyContext& context, const Statement& statement) override {
        Arguments args(context, statement);
        if (statement.tokens[0].isWord("allevents")) {
            // The upper bound follows the mask width, so a narrow movie cannot set bits that
            // writeClipEvent would cut off.
            auto mask = args.integer("an event mask", 0, m_wideMasks ? 0xFFFFFFFF : 0xFFFF);
            if (!mask || !args.finish()) {
                return LineResult::Failed;
            }
            m_allEvents = static_cast<uint32_t>(*mask);
            return LineResult::Handled;
        }
        if (!statement.tokens[0].isWord("on")) {
            return LineResult::NotHandled;
        }
        ClipEventRecord record;
        bool keySeen = false;
        // Event names run up to a ':', the word `actions`, or the end of the line. A record may
        // combine several events into one mask.
        while (!args.atEnd() && !args.peek()->isPunctuation(':') && !args.peek()->isWord("actions")) {
            if (args.takeWord("keyPress")) {
                auto key = args.integer("a key code", 0, 255);
                if (!key) {
                    return LineResult::Failed;
                }
                // The key code is read before this check, so the error points after the second
                // code.
                if (keySeen) {
                    args.error("a record has one key code; write a second 'on keyPress' record");
                    return LineResult::Failed;
                }
                keySeen = true;
                record.keyCode = static_cast<uint8_t>(*key);
                record.mask |= kKeyPressEvent;
                continue;
            }
            const Token* token = args.peek();
            uint32_t bit = 0;
            // Compares the token with each name in turn; a token that matches none leaves bit at
            // 0.
            for (const ClipEventName& event : kClipEvents) {
                if (token->isWord(event.name)) {
                    bit = event.bit;
                }
            }
            if (bit == 0) {
                args.expected("an event (onLoad, onEnterFrame, ... or keyPress KEY)");
                return LineResult::Failed;
            }
            args.take();
            record.mask |= bit;
        }
        if (record.mask == 0) {
            args.expected("an event (onLoad, onEnterFrame, ... or keyPress KEY)");
            return LineResult::Failed;
        }
        // Bits above 0xFFFF are onDragOut (0x10000), keyPress (0x20000) and onConstruct (0x40000).
        if (!m_wideMasks && record.mask > 0xFFFF) {
            args.error("onDragOut, keyPress and onConstruct need a movie of version 6 or later");
            return LineResult::Failed;
        }
        if (args.takeWord("actions")) {
            if (!args.finish()) {
                return LineResult::Failed;
            }
            // The nested block ends before the next record is added, so the reference holds.
            m_records.push_back(std::move(record));
            context.pushBlock(std::make_unique<ActionLinesBlock>("actions", m_records.back().actions));
            return LineResult::Handled;
        }
        // With neither ':' nor `actions`, the record is kept with no action bytes.
        if (args.takePunctuation(':') && !args.data(record.actions)) {
            return LineResult::Failed;
        }
        m_records.push_back(std::move(record));
        return LineResult::Handled;
    }

    // Writes into whichever timeline is current when the block closes, which is the one that was
    // current at the `events` line.
    bool end(AssemblyContext& context) override {
        writePlacement(context.timeline().writer(), m_code, m_placement, m_records, m_allEvents, m_wideMasks);
        return true;
    }

private:
    Placement m_placement;
    uint16_t m_code;
    bool m_wideMasks;
    std::vector<ClipEventRecord> m_records;
    std::optional<uint32_t> m_allEvents;
};

// Accepts the full 16-bit range, 0 included.
bool readCharacter(Arguments& args, uint16_t& id) {
    auto value = args.integer("a character id", 0, 65535);
    if (!value) {
        return false;
    }
    id = static_cast<uint16_t>(*value);
    return true;
}

// The depth must come after the keyword `depth`.
bool readDepth(Arguments& args, uint16_t& depth) {
    if (!args.takeOption("depth")) {
        return args.expected("'depth'");
    }
    auto value = args.integer("a depth", 0, 65535);
    if (!value) {
        return false;
    }
    depth = static_cast<uint16_t>(*value);
    return true;
}

// place ID depth D [fields]  /  replace ID depth D [fields]  /  move depth D [fields]
bool placement(AssemblyContext& context, Arguments& args, Placement::Kind kind) {
    Placement placement;
    placement.kind = kind;
    if (kind != Placement::Kind::Move) {
        if (!readCharacter(args, placement.character)) {
            return false;
        }
        placement.flags |= kFlagCharacter;
    }
    if (kind != Placement::Kind::Place) {
        placement.flags |= kFlagModify;
    }
    bool unchecked = false;
    if (!readDepth(args, placement.depth) || !readPlacementFields(args, placement, unchecked)) {
        return false;
    }
    // Only checked when a character is given, so `move` never needs it.
    if ((placement.flags & kFlagCharacter) && !unchecked && !context.findCharacter(placement.character)) {
        return args.error("character " + std::to_string(placement.character) +
                          " is not defined (add 'unchecked' to place it anyway)");
    }
    uint16_t code = 0;
    if (!chooseTag(args, placement, code)) {
        return false;
    }
    if (placement.events) {
        // The mask width depends on the version; the question is recorded so that a later
        // `version` line that changes the answer is refused at the end.
        bool wide = context.state<VersionUses>().atLeast(context, 6, "this clip-event block");
        context.pushBlock(std::make_unique<EventsBlock>(std::move(placement), code, wide));
        return true;
    }
    // Without events the tag is written immediately, with no records; the mask width does not
    // matter here.
    writePlacement(context.timeline().writer(), code, placement, {}, std::nullopt, false);
    return true;
}

// remove depth D (tag 28)  /  remove ID depth D (tag 5)
bool remove(AssemblyContext& context, Arguments& args) {
    std::optional<uint16_t> character;
    if (args.peek() && args.peek()->kind == TokenKind::Number) {
        uint16_t id = 0;
        if (!readCharacter(args, id)) {
            return false;
        }
        character = id;
    }
    uint16_t depth = 0;
    if (!readDepth(args, depth) || !args.finish()) {
        return false;
    }
    // The body is built in a separate writer and then written as one complete tag.
    MovieWriter body;
    if (character) {
        body.writeU16(*character);
    }
    body.writeU16(depth);
    context.timeline().writer().writeTag(character ? tag::RemoveObject : tag::RemoveObject2, body.bytes());
    return true;
}

// sprite ID [frames N] ... end: a timeline of its own, written as tag 39 where the block ends.
class SpriteBlock : public Block {
public:
    SpriteBlock(uint16_t id, std::optional<uint16_t> frames) : m_id(id), m_frames(frames) {}
    std::string_view name() const override { return "sprite"; }
    // Lets place, move, remove and other timeline directives run inside the sprite; they write
    // into the timeline that sprite() pushed.
    bool acceptsTimelineDirectives() const override { return true; }

    bool end(AssemblyContext& context) override {
        // The sprite's own timeline is popped first, so context.timeline() below is the enclosing
        // one that receives tag 39.
        std::unique_ptr<TimelineBuilder> timeline = context.popTimeline();
        std::vector<uint8_t> tags;
        // Any failure here, including a missing timeline, is reported as a frame overflow.
        if (!timeline || !timeline->finish(tags)) {
            return context.error("sprite: more than 65535 frames");
        }
        MovieWriter& writer = context.timeline().writer();
        writer.beginTag(tag::DefineSprite);
        writer.writeU16(m_id);
        // An explicit `frames N` replaces the number of frames actually built; otherwise the built
        // count is written, truncated to 16 bits.
        writer.writeU16(m_frames.value_or(static_cast<uint16_t>(timeline->frameCount())));
        writer.writeBytes(tags);
        writer.endTag();
        return true;
    }

private:
    uint16_t m_id;
    std::optional<uint16_t> m_frames;
};

bool sprite(AssemblyContext& context, Arguments& args) {
    // Id 0 is refused here, although placements and removals accept it.
    auto id = args.integer("a character id", 1, 65535);
    if (!id) {
        return false;
    }
    std::optional<uint16_t> frames;
    if (args.takeOption("frames")) {
        auto value = args.integer("a frame count", 0, 65535);
        if (!value) {
            return false;
        }
        frames = static_cast<uint16_t>(*value);
    }
    // The id is registered before the body is read, so placements inside the sprite or after it
    // find it.
    if (!args.finish() || !context.defineCharacter(static_cast<uint32_t>(*id), "sprite")) {
        return false;
    }
    // The timeline must be pushed before the block, because SpriteBlock::end pops it.
    context.pushTimeline();
    context.pushBlock(std::make_unique<SpriteBlock>(static_cast<uint16_t>(*id), frames));
    return true;
}

// export [unchecked] ID NAME [ID NAME ...]
bool exportNames(AssemblyContext& context, Arguments& args) {
    // Reading the pairs and writing the tag are left to writeNamedIdsTag with the export tag.
    return writeNamedIdsTag(context, args, tag::ExportNames, "export it", false);
}

// import URL [tag 57|71] ID NAME [ID NAME ...]
bool importNames(AssemblyContext& context, Arguments& args) {
    auto url = args.string("the URL of the movie to import from");
    if (!url) {
        return false;
    }
    if (hasZeroByte(*url)) {
        return args.error("a URL cannot contain a zero byte");
    }
    uint16_t code = 0;
    if (args.takeOption("tag")) {
        // As for placements, the range alone lets other numbers through, and the exact test below
        // keeps only 57 and 71.
        auto value = args.integer("an import tag (57 or 71)", 57, 71);
        if (!value) {
            return false;
        }
        if (*value != tag::Import && *value != tag::Import2) {
            return args.error("the import tags are 57 and 71, not " + std::to_string(*value));
        }
        code = static_cast<uint16_t>(*value);
    }
    NamedIds pairs;
    if (!readNamedIds(args, pairs)) {
        return false;
    }
    if (code == 0) {
        // The default tag is chosen after the pairs are read, and the guess is recorded in
        // VersionUses so that a later `version` line cannot change it unnoticed.
        code =
            context.state<VersionUses>().atLeast(context, 8, "this import tag") ? tag::Import2 : tag::Import;
    }
    for (const auto& pair : pairs) {
        // Each imported id is defined as a character, so placements later in the file can use it
        // without `unchecked`.
        if (!context.defineCharacter(pair.first, "imported")) {
            return false;
        }
    }
    MovieWriter body;
    body.writeString(*url);
    if (code == tag::Import2) {
        // The first reserved byte asks the player to load the source movie when it is missing.
        body.writeU8(1);
        body.writeU8(0);
    }
    // The pair count is written as 16 bits ahead of the id and name pairs.
    body.writeU16(static_cast<uint16_t>(pairs.size()));
    for (const auto& [id, name] : pairs) {
        body.writeU16(id);
        body.writeString(name);
    }
    context.timeline().writer().writeTag(code, body.bytes());
    return true;
}

} // namespace

// Lets other directives share the placement matrix and `cxform` syntax through TransformFields.
// The fields go into MatrixParts and are copied back only when a field was read, so a failed field
// leaves them unchanged.
TransformFieldResult readTransformField(Arguments& args, TransformFields& fields) {
    MatrixParts parts{fields.anyMatrixField, fields.scaleX, fields.scaleY, fields.rotate,
                      fields.skewX,          fields.skewY,  fields.terms,  fields.tx,
                      fields.ty};
    const FieldResult read = readMatrixField(args, parts);
    if (read == FieldResult::Read) {
        fields.anyMatrixField = true;
        fields.scaleX = parts.scaleX, fields.scaleY = parts.scaleY, fields.rotate = parts.rotate;
        fields.skewX = parts.skewX, fields.skewY = parts.skewY, fields.terms = parts.terms;
        fields.tx = parts.tx, fields.ty = parts.ty;
        return TransformFieldResult::Read;
    }
    if (read == FieldResult::Failed) {
        return TransformFieldResult::Failed;
    }
    if (!args.takeOption("cxform")) {
        return TransformFieldResult::NotThisField;
    }
    // A temporary Placement is seeded with the current transform, so repeated `cxform` fields
    // build on each other; its flags are thrown away.
    Placement placement;
    placement.colorTransform = fields.colorTransform;
    placement.colorTransformHasAlpha = fields.colorTransformHasAlpha;
    if (!readColorTransform(args, placement)) {
        return TransformFieldResult::Failed;
    }
    fields.hasColorTransform = true;
    fields.colorTransform = placement.colorTransform;
    fields.colorTransformHasAlpha = placement.colorTransformHasAlpha;
    return TransformFieldResult::Read;
}

// Without any matrix field the result is the identity; otherwise it is built and range-checked
// exactly as for placements.
bool buildTransformMatrix(Arguments& args, TransformFields& fields) {
    if (!fields.anyMatrixField) {
        fields.matrix = Matrix::identity();
        return true;
    }
    const MatrixParts parts{true,         fields.scaleX, fields.scaleY, fields.rotate, fields.skewX,
                            fields.skewY, fields.terms,  fields.tx,     fields.ty};
    return buildMatrix(args, parts, fields.matrix);
}

void registerDisplayDirectives(DirectiveRegistry& registry) {
    // The field list is only help text shared by the usage strings; parsing is done by
    // readPlacementFields.
    const std::string fields =
        " [at X Y] [scale S [SY]] [rotate DEG] [skew DEGX DEGY] [matrix A B C D]"
        " [cxform [mul R G B [A]] [add R G B [A]]] [ratio R] [name NAME] [clipdepth D]"
        " [blend N] [cache on|off] [filters HEX] [class \"NAME\"] [bitmap] [tag 4|26|70]"
        " [unchecked] [events ... end]";
    registry.add("place", DirectivePlace::Timeline, "place ID depth D" + fields,
                 [](AssemblyContext& context, Arguments& args) {
                     return placement(context, args, Placement::Kind::Place);
                 });
    registry.add("move", DirectivePlace::Timeline, "move depth D [fields as for place]",
                 [](AssemblyContext& context, Arguments& args) {
                     return placement(context, args, Placement::Kind::Move);
                 });
    registry.add("replace", DirectivePlace::Timeline, "replace ID depth D [fields as for place]",
                 [](AssemblyContext& context, Arguments& args) {
                     return placement(context, args, Placement::Kind::Replace);
                 });
    // Every directive here is registered for timelines, so all of them can also appear inside a
    // sprite block.
    registry.add("remove", DirectivePlace::Timeline, "remove [ID] depth D", remove);
    registry.add("sprite", DirectivePlace::Timeline, "sprite ID [frames N] ... end", sprite);
    registry.add("export", DirectivePlace::Timeline, "export [unchecked] ID NAME [ID NAME ...]", exportNames);
    registry.add("import", DirectivePlace::Timeline, "import \"URL\" [tag 57|71] ID NAME [ID NAME ...]",
                 importNames);
}

} // namespace vexel::assembler
