// Directives for the movie as a whole: header fields, compression, background colour, frames,
// frame labels, scene and label data, and raw tags and bytes for anything not covered yet.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "movie/tag_table.h"
#include "vexel-asm/arguments.h"
#include "vexel-asm/assembly_context.h"
#include "vexel-asm/directive_registry.h"

namespace vexel::assembler {
namespace {

// Rectangle fields are at most 31 bits wide, signed.
constexpr int32_t kMinRectTwips = -(1 << 30);
// The pair spans -1073741824 to 1073741823. The two-value stage form uses 0 as its lower bound
// instead, so sizes cannot be negative.
constexpr int32_t kMaxRectTwips = (1 << 30) - 1;
// The largest 8.8 frame rate, 0xFFFF / 256.
constexpr double kMaxFrameRate = 65535.0 / 256.0;

// The check covers the whole std::string, which can hold zero bytes read from the source. Label
// and scene names that contain one are refused before anything is written.
bool containsZero(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

// version N
bool version(AssemblyContext& context, Arguments& args) {
    // The range 1 to 255 fits the single header byte that the cast below stores.
    auto value = args.integer("a movie version", 1, 255);
    // The checks run left to right and stop at the first failure, so claimOnce is consulted only
    // after the value and the end of the line are accepted. rate, frames and compress follow the
    // same order.
    if (!value || !args.finish() || !context.claimOnce("version")) {
        return false;
    }
    context.settings().header.version = static_cast<uint8_t>(*value);
    return true;
}

// stage WIDTH HEIGHT  or  stage XMIN XMAX YMIN YMAX
bool stage(AssemblyContext& context, Arguments& args) {
    // The form is chosen from the argument count alone: two values are a size anchored at 0,0, and
    // four are explicit edges. Any other count fails before anything is read.
    if (args.remaining() != 2 && args.remaining() != 4) {
        return args.error("expected WIDTH HEIGHT or XMIN XMAX YMIN YMAX");
    }
    bool edges = args.remaining() == 4;
    int32_t values[4] = {0, 0, 0, 0};
    // Values are filled in source order and unread slots stay 0. Edges may be negative down to
    // kMinRectTwips, but sizes start at 0.
    for (int i = 0; i < (edges ? 4 : 2); ++i) {
        auto value =
            args.twips(edges ? "a stage edge" : "a stage size", edges ? kMinRectTwips : 0, kMaxRectTwips);
        if (!value) {
            return false;
        }
        values[i] = *value;
    }
    if (!context.claimOnce("stage")) {
        return false;
    }
    // Rect::fromEdges takes xmin, xmax, ymin, ymax. For example, 'stage 550 400' becomes
    // fromEdges(0, 550, 0, 400) with both values as returned by args.twips. The four-value form
    // passes XMIN XMAX YMIN YMAX straight through.
    context.settings().header.frameRect = edges ? Rect::fromEdges(values[0], values[1], values[2], values[3])
                                                : Rect::fromEdges(0, values[0], 0, values[1]);
    return true;
}

// rate FPS (stored as 8.8 fixed point, rounded to the nearest 1/256)
bool rate(AssemblyContext& context, Arguments& args) {
    // The upper bound is the largest value whose 8.8 encoding still fits 16 bits, so the rounded
    // result below cannot exceed 65535.
    auto value = args.decimal("a frame rate", 0, kMaxFrameRate);
    if (!value || !args.finish() || !context.claimOnce("rate")) {
        return false;
    }
    // Multiplying by 256 and rounding gives the 8.8 value. For example, 24 fps becomes 6144
    // (0x1800), 29.97 becomes 7672.32 and rounds to 7672, and the maximum 255.996 becomes exactly
    // 65535.
    context.settings().header.frameRate = static_cast<uint16_t>(std::lround(*value * 256.0));
    return true;
}

// frames N: the header's frame count, instead of the number of frames assembled.
bool frames(AssemblyContext& context, Arguments& args) {
    // Unlike showframe counts, 0 is accepted here. The result is kept in settings, not in the
    // timeline, so no frames are added.
    auto value = args.integer("a frame count", 0, 65535);
    if (!value || !args.finish() || !context.claimOnce("frames")) {
        return false;
    }
    context.settings().explicitFrameCount = static_cast<uint16_t>(*value);
    return true;
}

// compress on|off
bool compress(AssemblyContext& context, Arguments& args) {
    auto value = args.onOff("compression");
    if (!value || !args.finish() || !context.claimOnce("compress")) {
        return false;
    }
    // The setting applies to the whole movie, and nothing is written to the timeline here.
    context.settings().compression = *value ? MovieCompression::Zlib : MovieCompression::None;
    return true;
}

// background #RRGGBB
bool background(AssemblyContext& context, Arguments& args) {
    // ColorForm::Rgb matches the three colour bytes that writeRgb puts into the tag body.
    auto color = args.color("a colour", ColorForm::Rgb);
    if (!color || !args.finish()) {
        return false;
    }
    // There is no claimOnce check here: each background line writes its own tag at the current
    // position of the current timeline.
    MovieWriter body;
    body.writeRgb(*color);
    context.timeline().writer().writeTag(tag::BackgroundColor, body.bytes());
    return true;
}

// showframe [COUNT]
bool showFrame(AssemblyContext& context, Arguments& args) {
    // Without an argument exactly one frame is shown. An explicit count must be 1 to 65535.
    int64_t count = 1;
    if (!args.atEnd()) {
        auto value = args.integer("a number of frames", 1, 65535);
        if (!value) {
            return false;
        }
        count = *value;
    }
    if (!args.finish()) {
        return false;
    }
    // Frames are shown one at a time so the timeline's limit is checked on each. If it refuses
    // partway, the frames already shown remain and the directive fails.
    for (int64_t i = 0; i < count; ++i) {
        if (!context.timeline().showFrame()) {
            return args.error("the timeline has more than 65535 frames");
        }
    }
    return true;
}

// label NAME [anchor]
bool label(AssemblyContext& context, Arguments& args) {
    auto name = args.text("a label name");
    if (!name) {
        return false;
    }
    // 'anchor' is optional and must follow the name directly. When present, it adds the single
    // byte 1 after the name in the tag body.
    bool anchor = args.takeWord("anchor");
    if (!args.finish()) {
        return false;
    }
    if (containsZero(*name)) {
        return args.error("a label name cannot contain a zero byte");
    }
    TimelineBuilder& timeline = context.timeline();
    // Names are compared only within the current timeline, and the error quotes the line of the
    // first definition.
    if (const SourceLocation* first = timeline.findLabel(*name)) {
        return args.error("'" + *name + "' is already a label of this timeline (line " +
                          std::to_string(first->line) + ")");
    }
    // The name is recorded before the tag is written so that a later duplicate finds this
    // location.
    timeline.addLabel(*name, context.location());
    MovieWriter body;
    body.writeString(*name);
    if (anchor) {
        body.writeU8(1);
    }
    timeline.writer().writeTag(tag::FrameLabel, body.bytes());
    return true;
}

// scenes ... end: the scene and frame-label data, written where the block ends.
//     scene FRAME NAME        a scene starting at FRAME (0-based), in increasing order
//     framelabel FRAME NAME   a frame label (0-based frame)
class ScenesBlock : public Block {
public:
    std::string_view name() const override { return "scenes"; }

    LineResult handleLine(AssemblyContext& context, const Statement& statement) override {
        // Only 'scene' and 'framelabel' lines belong to this block. Anything else is returned as
        // NotHandled for the caller to deal with.
        bool isScene = statement.tokens[0].isWord("scene");
        if (!isScene && !statement.tokens[0].isWord("framelabel")) {
            return LineResult::NotHandled;
        }
        Arguments args(context, statement);
        // The full uint32 range is allowed, so the cast below never truncates.
        auto frame = args.integer("a frame number", 0, 0xFFFFFFFF);
        if (!frame) {
            return LineResult::Failed;
        }
        auto entryName = args.text(isScene ? "a scene name" : "a label name");
        if (!entryName || !args.finish()) {
            return LineResult::Failed;
        }
        if (containsZero(*entryName)) {
            args.error("a name cannot contain a zero byte");
            return LineResult::Failed;
        }
        auto value = static_cast<uint32_t>(*frame);
        if (isScene) {
            // Scene starts must strictly increase: after a scene at frame 10, another at 10 or 5
            // fails and 11 is accepted. Frame labels have no order or duplicate check.
            if (!m_scenes.empty() && value <= m_scenes.back().frame) {
                args.error("scenes must start at increasing frames (the previous one starts at " +
                           std::to_string(m_scenes.back().frame) + ")");
                return LineResult::Failed;
            }
            m_scenes.push_back(Entry{value, std::move(*entryName)});
        } else {
            m_labels.push_back(Entry{value, std::move(*entryName)});
        }
        return LineResult::Handled;
    }

    // This runs when the block closes, so the tag lands at that point of the timeline with every
    // entry gathered. Scenes come first, then labels; each list is a variable-length count
    // followed by frame/name pairs in source order.
    bool end(AssemblyContext& context) override {
        MovieWriter body;
        body.writeVariableU32(static_cast<uint32_t>(m_scenes.size()));
        for (const Entry& scene : m_scenes) {
            body.writeVariableU32(scene.frame);
            body.writeString(scene.name);
        }
        body.writeVariableU32(static_cast<uint32_t>(m_labels.size()));
        for (const Entry& label : m_labels) {
            body.writeVariableU32(label.frame);
            body.writeString(label.name);
        }
        context.timeline().writer().writeTag(tag::SceneAndLabelData, body.bytes());
        return true;
    }

private:
    // One scene or label: its 0-based frame number and its name.
    struct Entry {
        uint32_t frame;
        std::string name;
    };
    std::vector<Entry> m_scenes;
    std::vector<Entry> m_labels;
};

// The directive takes no arguments. The block is pushed only after claimOnce("scenes") passes, and
// the following lines go to ScenesBlock until its end.
bool scenes(AssemblyContext& context, Arguments& args) {
    if (!args.finish() || !context.claimOnce("scenes")) {
        return false;
    }
    context.pushBlock(std::make_unique<ScenesBlock>());
    return true;
}

// tag CODE [long] DATA...: any tag, with its body given as data items.
bool rawTag(AssemblyContext& context, Arguments& args) {
    // The code comes first, and 'long', if present, must come directly after it. Without 'long'
    // the writer is left to pick the header form.
    auto code = args.integer("a tag code", 0, kMaxTagCode);
    if (!code) {
        return false;
    }
    TagHeaderForm form = args.takeWord("long") ? TagHeaderForm::Long : TagHeaderForm::Automatic;
    std::vector<uint8_t> body;
    if (!args.data(body)) {
        return false;
    }
    // The cast is safe because the range is capped at kMaxTagCode. The body is written as given,
    // with no check against the tag's layout.
    context.timeline().writer().writeTag(static_cast<uint16_t>(*code), body, form);
    return true;
}

// bytes DATA...: bytes written as they are, for headers and tags that are broken on purpose.
bool rawBytes(AssemblyContext& context, Arguments& args) {
    std::vector<uint8_t> bytes;
    if (!args.data(bytes)) {
        return false;
    }
    // No tag header is added: the bytes go straight into the output at this point, so they must
    // form whatever structure belongs there.
    context.timeline().writer().writeBytes(bytes);
    return true;
}

} // namespace

// TopLevel entries set movie-wide header or settings values, and Timeline entries write into the
// current timeline. Each usage string is the syntax of its handler.
void registerMovieDirectives(DirectiveRegistry& registry) {
    registry.add("version", DirectivePlace::TopLevel, "version N", version);
    registry.add("stage", DirectivePlace::TopLevel, "stage WIDTH HEIGHT | stage XMIN XMAX YMIN YMAX", stage);
    registry.add("rate", DirectivePlace::TopLevel, "rate FPS", rate);
    registry.add("frames", DirectivePlace::TopLevel, "frames COUNT", frames);
    registry.add("compress", DirectivePlace::TopLevel, "compress on|off", compress);
    registry.add("background", DirectivePlace::TopLevel, "background #RRGGBB", background);
    registry.add("scenes", DirectivePlace::TopLevel,
                 "scenes ... end  (lines: scene FRAME NAME, framelabel FRAME NAME)", scenes);
    registry.add("showframe", DirectivePlace::Timeline, "showframe [COUNT]", showFrame);
    registry.add("label", DirectivePlace::Timeline, "label NAME [anchor]", label);
    registry.add("tag", DirectivePlace::Timeline, "tag CODE [long] DATA...", rawTag);
    registry.add("bytes", DirectivePlace::Timeline, "bytes DATA...", rawBytes);
}

} // namespace vexel::assembler
