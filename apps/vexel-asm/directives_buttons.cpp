// Directives for buttons: `button ID` (tag 7) and `button2 ID [menu]` (tag 34) blocks of
// character records and actions, `buttonsound ID` (tag 17) and `buttoncxform ID` (tag 23).
// See docs/asm.md, section Buttons.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "movie/tag_table.h"
#include "vexel-asm/action_list_assembler.h"
#include "vexel-asm/arguments.h"
#include "vexel-asm/assembly_context.h"
#include "vexel-asm/directive_registry.h"
#include "vexel-asm/transform_fields.h"

namespace vexel::assembler {
namespace {

// State bits of a record's flags byte: a record may show in several states at once, so readRecord
// ORs them together, and the two top bits mark the filter list and blend byte that follow a
// version 8 record.
constexpr uint8_t kRecordUp = 0x01;
constexpr uint8_t kRecordOver = 0x02;
constexpr uint8_t kRecordDown = 0x04;
constexpr uint8_t kRecordHitTest = 0x08;
constexpr uint8_t kRecordHasFilters = 0x10;
constexpr uint8_t kRecordHasBlendMode = 0x20;
// Records carry filter lists and blend bytes from this movie version on.
constexpr int kFilterRecordVersion = 8;
// Upper bound for key codes given as a number or as a one-character string; 127 shifted left by 9
// is 0xFE00, so any key still fits the 16-bit condition word.
constexpr int64_t kMaxKeyCode = 127;

// One word of a lookup table paired with the value findName returns for it; each table below is
// searched on its own, so "up" here does not clash with the key named "up".
struct NamedValue {
    std::string_view name;
    uint32_t value;
};

constexpr NamedValue kStates[] = {
    {"up", kRecordUp}, {"over", kRecordOver}, {"down", kRecordDown}, {"hit", kRecordHitTest}};

// Transition names of condition records; bit n is transition n.
constexpr NamedValue kTransitions[] = {
    {"rollOver", 0x1},        {"rollOut", 0x2},       {"press", 0x4},
    {"release", 0x8},         {"dragOut", 0x10},      {"dragOver", 0x20},
    {"releaseOutside", 0x40}, {"menuDragOver", 0x80}, {"menuDragOut", 0x100},
};

// Player key codes of the special keys.
constexpr NamedValue kKeys[] = {
    {"left", 1},    {"right", 2},     {"home", 3},   {"end", 4},     {"insert", 5},
    {"delete", 6},  {"backspace", 8}, {"enter", 13}, {"up", 14},     {"down", 15},
    {"pageup", 16}, {"pagedown", 17}, {"tab", 18},   {"escape", 19}, {"space", 32},
};

// The value is the entry's index into the four sound slots buttonSound writes, which also fixes
// their order in the tag.
constexpr NamedValue kSoundEntries[] = {{"idle", 0}, {"over", 1}, {"down", 2}, {"release", 3}};

// Linear search in table order; the first entry whose word matches wins, and nullopt tells the
// caller the token is not one of these words, so it can try other field forms.
std::optional<uint32_t> findName(std::span<const NamedValue> table, const Token& token) {
    for (const NamedValue& entry : table) {
        if (token.isWord(entry.name)) {
            return entry.value;
        }
    }
    return std::nullopt;
}

// Record layouts that depend on the movie version, which may be given after the button: each
// use remembers what it assumed, and finish() refuses the movie if a later `version` changed it.
class ButtonVersionUses : public DirectiveState {
public:
    // Only called for records that carry filters or a blend mode, so only those layouts are
    // checked again at the end.
    bool hasFilterFields(AssemblyContext& context) {
        const bool answer = context.settings().header.version >= kFilterRecordVersion;
        m_uses.emplace_back(context.location(), answer);
        return answer;
    }
    // Compares each remembered answer with the final version and reports the first mismatch. For
    // example, a blended record written while the version was 6, followed by 'version 8', fails
    // here.
    bool finish(AssemblyContext& context) override {
        const bool now = context.settings().header.version >= kFilterRecordVersion;
        for (const auto& [where, answer] : m_uses) {
            if (answer != now) {
                return context.errorAt(where, "this button record was written for a movie of version " +
                                                  std::string(answer ? "8 or later" : "below 8") +
                                                  ": put 'version' before it");
            }
        }
        return true;
    }

private:
    // Source position of each version-dependent record, paired with whether it was written with
    // the version 8 fields.
    std::vector<std::pair<SourceLocation, bool>> m_uses;
};

// One parsed 'record' line, kept until the block ends because the bytes can only be written once
// all lines are known.
struct RecordLine {
    uint8_t flags = 0;
    // When set, replaces the computed flags byte entirely, including the filter and blend bits
    // that decide which extra fields writeRecord emits.
    std::optional<uint8_t> rawFlags;
    uint16_t character = 0;
    uint16_t depth = 0;
    TransformFields transform;
    std::vector<uint8_t> filters;
    std::optional<uint8_t> blendMode;
    // Lets writeRecord report a version error against the record's own line, since writing happens
    // later, at the block's end.
    SourceLocation where;
};

// A button2 condition record: the transition and key word, plus the action bytes filled in by the
// nested 'on' block.
struct Condition {
    uint16_t conditions = 0;
    std::vector<uint8_t> actions;
};

// record STATE... char ID depth N [matrix fields] [cxform ...] [filters HEX] [blend N] [flags N]
bool readRecord(Arguments& args, RecordLine& record) {
    // Fields may come in any order. A repeated char or depth keeps the last value, and repeated
    // states just OR the same bit again.
    bool hasCharacter = false;
    bool hasDepth = false;
    while (!args.atEnd()) {
        // State words are checked first, so a bare 'up' is a state and never reaches the transform
        // field reader.
        if (const std::optional<uint32_t> state = findName(kStates, *args.peek())) {
            args.take();
            record.flags |= static_cast<uint8_t>(*state);
            continue;
        }
        if (args.takeOption("char")) {
            auto id = args.integer("a character id", 0, 65535);
            if (!id) {
                return false;
            }
            record.character = static_cast<uint16_t>(*id);
            hasCharacter = true;
            continue;
        }
        if (args.takeOption("depth")) {
            auto depth = args.integer("a depth", 0, 65535);
            if (!depth) {
                return false;
            }
            record.depth = static_cast<uint16_t>(*depth);
            hasDepth = true;
            continue;
        }
        // The hex list must be an unquoted token; a quoted string is refused even if its text is
        // valid hex.
        if (args.takeOption("filters")) {
            const Token* token = args.peek();
            auto bytes =
                token && token->kind != TokenKind::String ? parseHexBytes(token->text) : std::nullopt;
            if (!bytes) {
                return args.expected("the filter list as hex bytes");
            }
            args.take();
            record.filters = std::move(*bytes);
            continue;
        }
        if (args.takeOption("blend")) {
            auto mode = args.integer("a blend mode", 0, 255);
            if (!mode) {
                return false;
            }
            record.blendMode = static_cast<uint8_t>(*mode);
            continue;
        }
        // The range starts at 1, so a raw flags byte is never zero, and giving one also satisfies
        // the state check below.
        if (args.takeOption("flags")) {
            auto flags = args.integer("a record flags byte", 1, 255);
            if (!flags) {
                return false;
            }
            record.rawFlags = static_cast<uint8_t>(*flags);
            continue;
        }
        // Anything else must be a matrix or colour transform field; NotThisField means the word
        // matched nothing a record accepts.
        const TransformFieldResult read = readTransformField(args, record.transform);
        if (read == TransformFieldResult::Failed) {
            return false;
        }
        if (read == TransformFieldResult::NotThisField) {
            return args.expected("a record field (up, over, down, hit, char, depth, at, scale, rotate, skew, "
                                 "matrix, cxform, filters, blend, flags)");
        }
    }
    // The character and depth have no usable defaults, so both must be given explicitly.
    if (!hasCharacter || !hasDepth) {
        return args.error("a record needs 'char ID' and 'depth N'");
    }
    if (record.flags == 0 && !record.rawFlags) {
        return args.error("a record needs at least one state: up, over, down or hit");
    }
    // The matrix fields may come in any order, so they are only combined into the matrix once the
    // whole line has been read.
    return buildTransformMatrix(args, record.transform);
}

// The bytes of one record. Filter lists and blend bytes exist from version 8; before it a blend
// mode only sets its flag bit (read as normal).
bool writeRecord(AssemblyContext& context, MovieWriter& writer, const RecordLine& record,
                 bool conditionForm) {
    uint8_t flags = record.flags;
    const bool wantsExtras = !record.filters.empty() || record.blendMode.has_value();
    // The && short-circuits, so the version use is recorded only for records with filters or a
    // blend mode.
    const bool extras = wantsExtras && context.state<ButtonVersionUses>().hasFilterFields(context);
    if (!record.filters.empty()) {
        if (!extras) {
            return context.errorAt(record.where,
                                   "filters in button records need a movie of version 8 or later");
        }
        flags |= kRecordHasFilters;
    }
    if (record.blendMode) {
        flags |= kRecordHasBlendMode;
    }
    // Raw flags override everything computed above. With raw flags 0x01 and a blend mode at
    // version 8, no blend byte is written, because the byte depends on the final flags.
    flags = record.rawFlags.value_or(flags);
    writer.writeU8(flags);
    writer.writeU16(record.character);
    writer.writeU16(record.depth);
    writer.writeMatrix(record.transform.matrix);
    // Only button2 records carry a colour transform inline; tag-7 buttons put theirs in a separate
    // tag 23.
    if (conditionForm) {
        writer.writeColorTransform(record.transform.colorTransform, ColorTransformVariant::WithAlpha);
    }
    // Needs both the version 8 layout and the flag bit. If raw flags include 0x20 while only
    // filters were given, the blend byte defaults to 1.
    if (extras) {
        if ((flags & kRecordHasFilters) != 0) {
            writer.writeBytes(record.filters);
        }
        if ((flags & kRecordHasBlendMode) != 0) {
            writer.writeU8(record.blendMode.value_or(1));
        }
    }
    return true;
}

// Gathers the lines of a button or button2 block and writes the whole tag when the block ends;
// m_conditionForm selects between the two layouts.
class ButtonBlock final : public Block {
public:
    ButtonBlock(uint16_t id, bool conditionForm, bool menu)
        : m_id(id), m_conditionForm(conditionForm), m_menu(menu) {}

    std::string_view name() const override { return m_conditionForm ? "button2" : "button"; }

    // Lines this block does not recognise come back as NotHandled for the caller to deal with.
    LineResult handleLine(AssemblyContext& context, const Statement& statement) override {
        const Token& head = statement.tokens[0];
        if (head.isWord("record")) {
            Arguments args(context, statement);
            RecordLine record;
            record.where = context.location();
            if (!readRecord(args, record)) {
                return LineResult::Failed;
            }
            // Tag 23 colour transforms have no alpha terms, so a tag-7 record cannot keep an alpha
            // value.
            if (!m_conditionForm && record.transform.colorTransformHasAlpha) {
                args.error("a tag-7 button's colour transforms (tag 23) have no alpha terms");
                return LineResult::Failed;
            }
            m_records.push_back(std::move(record));
            return LineResult::Handled;
        }
        if (head.isWord("actions")) {
            Arguments args(context, statement);
            // 'actions' takes no arguments; its bytes come from the nested block that follows.
            if (!args.finish()) {
                return LineResult::Failed;
            }
            if (m_conditionForm) {
                args.error("a button2 runs condition records ('on ...'), not 'actions'");
                return LineResult::Failed;
            }
            if (m_releaseActions) {
                args.error("a button has one 'actions' block");
                return LineResult::Failed;
            }
            // The optional is filled before the nested block is pushed, because that block writes
            // into this vector by reference.
            m_releaseActions.emplace();
            context.pushBlock(std::make_unique<ActionLinesBlock>("actions", *m_releaseActions));
            return LineResult::Handled;
        }
        if (head.isWord("on")) {
            Arguments args(context, statement);
            if (!m_conditionForm) {
                args.error(
                    "a tag-7 button has no condition records: use button2, or 'actions' for its release");
                return LineResult::Failed;
            }
            auto conditions = readConditions(args);
            if (!conditions) {
                return LineResult::Failed;
            }
            m_conditions.push_back(Condition{*conditions, {}});
            // The nested block writes into the element just pushed, so m_conditions must not grow
            // while that block is open.
            context.pushBlock(std::make_unique<ActionLinesBlock>("on", m_conditions.back().actions));
            return LineResult::Handled;
        }
        return LineResult::NotHandled;
    }

    // Writes the tag in source line order: the id, then the records, then the actions or condition
    // records.
    bool end(AssemblyContext& context) override {
        MovieWriter& writer = context.timeline().writer();
        writer.beginTag(m_conditionForm ? tag::DefineButton2 : tag::DefineButton);
        writer.writeU16(m_id);
        if (m_conditionForm) {
            writeConditionForm(context, writer);
        } else {
            for (const RecordLine& record : m_records) {
                if (!writeRecord(context, writer, record, false)) {
                    return false;
                }
            }
            // Zero byte that ends the record list.
            writer.writeU8(0);
            if (m_releaseActions) {
                writer.writeBytes(*m_releaseActions);
            } else {
                // Without an 'actions' block, one zero byte is written in place of the action
                // list.
                writer.writeU8(0);
            }
        }
        writer.endTag();
        // writeConditionForm reports its errors through the context rather than a return value, so
        // failure is checked here before tag 23 is added.
        if (context.failed()) {
            return false;
        }
        // The separate colour transform tag comes after the button tag itself.
        if (!m_conditionForm) {
            writeColorTransformTag(writer);
        }
        return true;
    }

private:
    // on TRANSITION... [keyPress KEY] [conditions N]
    std::optional<uint16_t> readConditions(Arguments& args) {
        // Bits 0 to 8 hold transitions and bits 9 to 15 the key code. For example, 'press keyPress
        // enter' gives 0x4 | (13 << 9) = 0x1A04.
        uint32_t bits = 0;
        bool any = false;
        while (!args.atEnd()) {
            if (const std::optional<uint32_t> bit = findName(kTransitions, *args.peek())) {
                args.take();
                bits |= *bit;
                any = true;
                continue;
            }
            if (args.takeWord("keyPress")) {
                auto key = readKey(args);
                if (!key) {
                    return std::nullopt;
                }
                // Any bit in 9 to 15, whether set by an earlier keyPress or by a 'conditions'
                // word, counts as a key already given.
                if ((bits & 0xFE00) != 0) {
                    args.error("a condition record has one key");
                    return std::nullopt;
                }
                bits |= *key << 9;
                any = true;
                continue;
            }
            if (args.takeOption("conditions")) {
                auto raw = args.integer("a conditions word", 0, 65535);
                if (!raw) {
                    return std::nullopt;
                }
                // A raw word is ORed with the bits given by name rather than replacing them.
                bits |= static_cast<uint32_t>(*raw);
                any = true;
                continue;
            }
            args.expected(
                "a transition (rollOver, rollOut, press, release, dragOut, dragOver, releaseOutside, "
                "menuDragOver, menuDragOut), 'keyPress KEY' or 'conditions N'");
            return std::nullopt;
        }
        if (!any) {
            args.error("a condition record needs a transition or a key");
            return std::nullopt;
        }
        // The cast is lossless: named bits reach only 0x1FF, keys only 0xFE00, and raw words are
        // limited to 65535.
        return static_cast<uint16_t>(bits);
    }

    // A key name, a one-character string or a key code from 2 to 127 (0 and 1 mean no key).
    static std::optional<uint32_t> readKey(Arguments& args) {
        const Token* token = args.peek();
        if (token == nullptr) {
            args.expected("a key");
            return std::nullopt;
        }
        // Key names are looked up before any range check, so named codes such as left (1) are
        // accepted even though numeric codes start at 2.
        if (const std::optional<uint32_t> named = findName(kKeys, *token)) {
            args.take();
            return named;
        }
        // A quoted character gives its own byte value, so "a" yields 97; the range check mirrors
        // the numeric form.
        if (token->kind == TokenKind::String) {
            if (token->text.size() != 1 || static_cast<unsigned char>(token->text[0]) < 2 ||
                static_cast<unsigned char>(token->text[0]) > kMaxKeyCode) {
                args.error("a key character is one ASCII character");
                return std::nullopt;
            }
            args.take();
            return static_cast<uint32_t>(token->text[0]);
        }
        if (token->kind == TokenKind::Number) {
            auto code = args.integer("a key code", 2, kMaxKeyCode);
            if (!code) {
                return std::nullopt;
            }
            return static_cast<uint32_t>(*code);
        }
        args.expected("a key (a name such as enter or left, a character \"a\", or a code)");
        return std::nullopt;
    }

    // Writes the menu byte, the offset to the first condition record, the records with their end
    // byte, and then the condition records.
    void writeConditionForm(AssemblyContext& context, MovieWriter& writer) {
        writer.writeU8(m_menu ? 1 : 0);
        // Records go into a separate writer first, because their total size is needed for the
        // offset field that comes before them.
        MovieWriter records;
        for (const RecordLine& record : m_records) {
            if (!writeRecord(context, records, record, true)) {
                return;
            }
        }
        records.writeU8(0);
        const std::vector<uint8_t> recordBytes = records.takeBytes();
        // The offset counts from its own field: the field, the records and their end byte.
        const size_t offset = m_conditions.empty() ? 0 : recordBytes.size() + 2;
        // The offset must fit in 16 bits, so the record bytes, end byte included, may take at most
        // 65533 bytes. For example, 30 record bytes give an offset of 32.
        if (offset > 0xFFFF) {
            context.error("the records of button " + std::to_string(m_id) + " take more than 65533 bytes");
            return;
        }
        writer.writeU16(static_cast<uint16_t>(offset));
        writer.writeBytes(recordBytes);
        for (size_t i = 0; i < m_conditions.size(); ++i) {
            const Condition& condition = m_conditions[i];
            const bool last = i + 1 == m_conditions.size();
            // The length covers its own field, the condition word and the actions: 10 action bytes
            // give 14.
            const size_t length = condition.actions.size() + 4;
            if (!last && length > 0xFFFF) {
                context.error("a condition record of button " + std::to_string(m_id) +
                              " is longer than 65535 bytes");
                return;
            }
            // The last record gets a length of 0, which marks it as the end of the list; because
            // no length is stored for it, its size is not limited.
            writer.writeU16(last ? 0 : static_cast<uint16_t>(length));
            writer.writeU16(condition.conditions);
            writer.writeBytes(condition.actions);
        }
    }

    // A tag-7 button whose records give colour transforms gets a tag 23 with one per record.
    void writeColorTransformTag(MovieWriter& writer) const {
        // A tag 23 is needed only if at least one record gave a colour transform, but then every
        // record gets one, in record order, so positions line up with the records.
        bool any = false;
        for (const RecordLine& record : m_records) {
            any = any || record.transform.hasColorTransform;
        }
        if (!any) {
            return;
        }
        writer.beginTag(tag::ButtonColorTransform);
        writer.writeU16(m_id);
        for (const RecordLine& record : m_records) {
            writer.writeColorTransform(record.transform.colorTransform, ColorTransformVariant::WithoutAlpha);
        }
        writer.endTag();
    }

    // The character id being defined; the button tag, its sound tag and its tag 23 all refer to
    // it.
    uint16_t m_id;
    bool m_conditionForm;
    bool m_menu;
    // Kept in source order, which both the record list and tag 23 rely on.
    std::vector<RecordLine> m_records;
    // Empty until an 'actions' line appears, which also lets a second one be detected.
    std::optional<std::vector<uint8_t>> m_releaseActions;
    std::vector<Condition> m_conditions;
};

// Character ids start at 1 for every button directive here.
std::optional<uint16_t> readButtonId(Arguments& args) {
    auto id = args.integer("a character id", 1, 65535);
    if (!id) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(*id);
}

// button ID ... end
bool button(AssemblyContext& context, Arguments& args) {
    auto id = readButtonId(args);
    // The id is claimed only after the argument list checks out, so a malformed line defines no
    // character.
    if (!id || !args.finish() || !context.defineCharacter(*id, "button")) {
        return false;
    }
    context.pushBlock(std::make_unique<ButtonBlock>(*id, false, false));
    return true;
}

// button2 ID [menu] ... end
bool button2(AssemblyContext& context, Arguments& args) {
    auto id = readButtonId(args);
    if (!id) {
        return false;
    }
    // The optional 'menu' word becomes the first byte after the id in the button2 tag.
    const bool menu = args.takeWord("menu");
    if (!args.finish() || !context.defineCharacter(*id, "button")) {
        return false;
    }
    context.pushBlock(std::make_unique<ButtonBlock>(*id, true, menu));
    return true;
}

// buttonsound ID ENTRY SOUND [info HEX] ...  (entries idle, over, down, release; others have none)
bool buttonSound(AssemblyContext& context, Arguments& args) {
    auto id = readButtonId(args);
    if (!id) {
        return false;
    }
    // The default info is a single zero byte, used when a slot gets a sound but no 'info'.
    struct Entry {
        uint16_t sound = 0;
        std::vector<uint8_t> info{0};
    };
    // All four slots are written whether or not they were named, always in the order idle, over,
    // down, release.
    std::array<Entry, 4> entries;
    while (!args.atEnd()) {
        const std::optional<uint32_t> index = findName(kSoundEntries, *args.peek());
        if (!index) {
            return args.expected("a sound entry (idle, over, down, release)");
        }
        args.take();
        auto sound = args.integer("a sound id", 1, 65535);
        if (!sound) {
            return false;
        }
        // Naming a slot again replaces its sound but keeps any info set earlier unless 'info' is
        // given again.
        Entry& entry = entries[*index];
        entry.sound = static_cast<uint16_t>(*sound);
        // An info record must have at least one byte.
        if (args.takeOption("info")) {
            const Token* token = args.peek();
            auto bytes =
                token && token->kind != TokenKind::String ? parseHexBytes(token->text) : std::nullopt;
            if (!bytes || bytes->empty()) {
                return args.expected("a sound-information record as hex bytes");
            }
            args.take();
            entry.info = std::move(*bytes);
        }
    }
    MovieWriter& writer = context.timeline().writer();
    writer.beginTag(tag::ButtonSound);
    writer.writeU16(*id);
    for (const Entry& entry : entries) {
        writer.writeU16(entry.sound);
        // A slot without a sound is written as a zero id alone, with no info bytes.
        if (entry.sound != 0) {
            writer.writeBytes(entry.info);
        }
    }
    writer.endTag();
    return true;
}

// buttoncxform ID cxform ... [cxform ...]: one transform per record, in record order.
bool buttonColorTransform(AssemblyContext& context, Arguments& args) {
    auto id = readButtonId(args);
    if (!id) {
        return false;
    }
    std::vector<ColorTransform> transforms;
    while (!args.atEnd()) {
        TransformFields fields;
        const Token* token = args.peek();
        // Every transform must start with the word 'cxform', so other transform fields such as
        // matrices are refused.
        if (token == nullptr || !token->isWord("cxform")) {
            return args.expected("'cxform'");
        }
        // Anything other than Read, including a field that is not a colour transform, ends the
        // directive.
        if (readTransformField(args, fields) != TransformFieldResult::Read) {
            return false;
        }
        if (fields.colorTransformHasAlpha) {
            return args.error("tag 23 transforms have no alpha terms");
        }
        transforms.push_back(fields.colorTransform);
    }
    MovieWriter& writer = context.timeline().writer();
    writer.beginTag(tag::ButtonColorTransform);
    writer.writeU16(*id);
    // Zero transforms are allowed and give a tag holding only the id.
    for (const ColorTransform& transform : transforms) {
        writer.writeColorTransform(transform, ColorTransformVariant::WithoutAlpha);
    }
    writer.endTag();
    return true;
}

} // namespace

// Registers the four button directives for timelines, each with the usage text shown to users.
void registerButtonsDirectives(DirectiveRegistry& registry) {
    registry.add("button", DirectivePlace::Timeline,
                 "button ID ... end  (lines: record STATE... char ID depth N [fields]; actions ... end)",
                 button);
    registry.add("button2", DirectivePlace::Timeline,
                 "button2 ID [menu] ... end  (lines: record STATE... char ID depth N [fields]; "
                 "on TRANSITION... [keyPress KEY] ... end)",
                 button2);
    registry.add("buttonsound", DirectivePlace::Timeline,
                 "buttonsound ID [idle|over|down|release SOUND [info HEX]]...", buttonSound);
    registry.add("buttoncxform", DirectivePlace::Timeline, "buttoncxform ID cxform ... [cxform ...]",
                 buttonColorTransform);
}

} // namespace vexel::assembler
