// Directives for action lists: `doaction` ... `end` (a DoAction tag) and `initaction SPRITE`
// ... `end` (a DoInitAction tag). Inside, one action per line by the mnemonics of the action
// table (src/actions/action_table.h), labels for branches, and nested blocks for functions,
// try/catch/finally and with, whose sizes are filled in at their `end`. See docs/asm.md.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/action_table.h"
#include "movie/tag_table.h"
#include "vexel-asm/action_list_assembler.h"
#include "vexel-asm/arguments.h"
#include "vexel-asm/assembly_context.h"
#include "vexel-asm/directive_registry.h"

namespace vexel::assembler {
namespace {

using actions::ActionCode;
using actions::ActionInfo;
using actions::OperandLayout;
using actions::PushType;

// Overwrites two bytes at `at` in little-endian order. Both positions must already exist, as they
// do for the zero placeholders written by record.
void putU16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The bytes of one action list being assembled, its labels and the branches still to resolve.
class ActionListBuilder {
public:
    // Mutable access lets nested blocks and fixups patch bytes written earlier, and lets raw lines
    // append bytes without a record header.
    std::vector<uint8_t>& bytes() { return m_bytes; }
    size_t size() const { return m_bytes.size(); }

    // A record: the code, and for codes from 0x80 the length and the payload.
    void record(uint8_t code, const std::vector<uint8_t>& payload) {
        // Codes below 0x80 are a single byte, and the payload is dropped. Example: code 0x96 with
        // a 5-byte payload gives 96 05 00 and then the 5 bytes. Only the low 16 bits of the size
        // are kept, so callers check the 65535 limit first.
        m_bytes.push_back(code);
        if (code >= 0x80) {
            m_bytes.push_back(static_cast<uint8_t>(payload.size() & 0xFF));
            m_bytes.push_back(static_cast<uint8_t>((payload.size() >> 8) & 0xFF));
            m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
        }
    }

    bool defineLabel(AssemblyContext& context, const std::string& name) {
        // A label marks the current end of the list, where the next record will start. A second
        // definition of a name fails, and the message gives the line of the first.
        auto [at, added] = m_labels.emplace(name, Label{size(), context.location()});
        if (!added) {
            return context.error("'" + name + "' is already a label of this action list (line " +
                                 std::to_string(at->second.definedAt.line) + ")");
        }
        return true;
    }

    // A branch record whose s16 offset is filled in once the label is known.
    void branchToLabel(AssemblyContext& context, uint8_t code, const std::string& label) {
        // Two zero bytes stand in for the offset. The fixup keeps their position (size - 2) and
        // the end of the record (size), because the offset counts from the end of the branch
        // record.
        record(code, {0, 0});
        m_fixups.push_back(Fixup{size() - 2, size(), label, context.location()});
    }

    bool resolveBranches(AssemblyContext& context) {
        // Fixups are resolved only when the whole list ends, so labels may come before or after
        // their branches. Nested blocks share the builder, so their labels share one namespace
        // with the list. The first failing fixup stops the loop.
        for (const Fixup& fixup : m_fixups) {
            auto label = m_labels.find(fixup.label);
            if (label == m_labels.end()) {
                return context.errorAt(fixup.location, "no label '" + fixup.label + "' in this action list");
            }
            // Example: a branch record ending at 15 with its label at 30 gives +15; a label at 5
            // gives -10.
            const int64_t offset = static_cast<int64_t>(label->second.offset) - static_cast<int64_t>(fixup.base);
            if (offset < INT16_MIN || offset > INT16_MAX) {
                return context.errorAt(fixup.location, "the branch to '" + fixup.label + "' spans " +
                                                           std::to_string(offset) + " bytes, more than 32767");
            }
            // Narrowing through int16_t keeps the two's complement bits of a negative offset: -10
            // is stored as 0xFFF6.
            putU16(m_bytes, fixup.at, static_cast<uint16_t>(static_cast<int16_t>(offset)));
        }
        return true;
    }

    // The constant pool of the latest `constant_pool` line, for `pool "text"` push items.
    std::vector<std::string>& pool() { return m_pool; }

private:
    struct Label {
        size_t offset;
        // Kept only for the duplicate-label message.
        SourceLocation definedAt;
    };
    struct Fixup {
        size_t at;   // the s16 field
        size_t base; // the position after the branch record
        std::string label;
        SourceLocation location;
    };
    std::vector<uint8_t> m_bytes;
    std::map<std::string, Label> m_labels;
    std::vector<Fixup> m_fixups;
    std::vector<std::string> m_pool;
};

Block::LineResult assembleActionLine(AssemblyContext& context, const Statement& statement,
                                     ActionListBuilder& builder);

// Blocks nested in an action list share its builder; each patches its own size fields at `end`.
class NestedActionBlock : public Block {
public:
    // This is a reference to the enclosing list's builder, which must outlive this block.
    explicit NestedActionBlock(ActionListBuilder& builder) : m_builder(builder) {}
    LineResult handleLine(AssemblyContext& context, const Statement& statement) override {
        return assembleActionLine(context, statement, m_builder);
    }

protected:
    // The size of the code from `start` to here into the u16 at `field`.
    bool patchSize(AssemblyContext& context, size_t field, size_t start, std::string_view what) {
        // The size runs from the recorded start to the current end, nested records included.
        // Example: a body starting at 20, with the list now 45 bytes long, gives 25.
        const size_t size = m_builder.size() - start;
        if (size > 0xFFFF) {
            return context.error(std::string(what) + " is " + std::to_string(size) + " bytes long, more than 65535");
        }
        putU16(m_builder.bytes(), field, static_cast<uint16_t>(size));
        return true;
    }
    ActionListBuilder& m_builder;
};

// function NAME [PARAM ...] ... end; function2 NAME [registers N] [FLAG ...] [PARAM | reg N PARAM ...] ... end
class FunctionBlock final : public NestedActionBlock {
public:
    // The body start is taken at construction. The caller constructs the block right after writing
    // the opener record, so the opener itself is not counted.
    FunctionBlock(ActionListBuilder& builder, size_t sizeField)
        : NestedActionBlock(builder), m_sizeField(sizeField), m_bodyStart(builder.size()) {}
    std::string_view name() const override { return "function"; }
    // Branch fixups inside the body may still be open here. Their placeholders already hold their
    // final two bytes, so the size is unaffected.
    bool end(AssemblyContext& context) override {
        return patchSize(context, m_sizeField, m_bodyStart, "the function body");
    }

private:
    size_t m_sizeField;
    size_t m_bodyStart;
};

// with ... end
class WithBlock final : public NestedActionBlock {
public:
    WithBlock(ActionListBuilder& builder, size_t sizeField)
        : NestedActionBlock(builder), m_sizeField(sizeField), m_bodyStart(builder.size()) {}
    std::string_view name() const override { return "with"; }
    bool end(AssemblyContext& context) override {
        return patchSize(context, m_sizeField, m_bodyStart, "the with block");
    }

private:
    size_t m_sizeField;
    size_t m_bodyStart;
};

// try [name NAME | reg N] ... [catch ...] [finally ...] end
class TryBlock final : public NestedActionBlock {
public:
    // recordPayload is the position of the try record's flags byte; the three u16 sizes follow it.
    TryBlock(ActionListBuilder& builder, size_t recordPayload)
        : NestedActionBlock(builder), m_payload(recordPayload), m_tryStart(builder.size()) {}
    std::string_view name() const override { return "try"; }

    LineResult handleLine(AssemblyContext& context, const Statement& statement) override {
        // catch and finally are markers, not actions. They write no bytes and only note where
        // their part starts.
        const bool isCatch = statement.tokens[0].isWord("catch");
        if (!isCatch && !statement.tokens[0].isWord("finally")) {
            return NestedActionBlock::handleLine(context, statement);
        }
        Arguments args(context, statement);
        if (!args.finish()) {
            return LineResult::Failed;
        }
        // A catch is refused after another catch or after the finally. A finally is refused only
        // after another finally.
        if (isCatch ? (m_catchStart || m_finallyStart) : m_finallyStart.has_value()) {
            args.error(isCatch ? "a try block has one catch, before its finally" : "a try block has one finally");
            return LineResult::Failed;
        }
        (isCatch ? m_catchStart : m_finallyStart) = m_builder.size();
        return LineResult::Handled;
    }

    bool end(AssemblyContext& context) override {
        const size_t end = m_builder.size();
        // Each part runs up to the start of the next part present. Example: try from 40, catch at
        // 60, finally at 75 and end at 90 give sizes 20, 15 and 15. Without the catch, the try
        // size would be 35 and the catch size 0.
        const size_t tryEnd = m_catchStart.value_or(m_finallyStart.value_or(end));
        const size_t catchEnd = m_finallyStart.value_or(end);
        // The flags byte written by the opener gains the catch and finally bits here, so only the
        // parts present are flagged.
        uint8_t& flags = m_builder.bytes()[m_payload];
        if (m_catchStart) {
            flags |= actions::TryFlags::kCatch;
        }
        if (m_finallyStart) {
            flags |= actions::TryFlags::kFinally;
        }
        const size_t sizes[3] = {tryEnd - m_tryStart, m_catchStart ? catchEnd - *m_catchStart : 0,
                                 m_finallyStart ? end - *m_finallyStart : 0};
        for (int i = 0; i < 3; ++i) {
            if (sizes[i] > 0xFFFF) {
                return context.error("a part of the try block is more than 65535 bytes long");
            }
            // The sizes go to payload + 1, + 3 and + 5, the three zeroed u16 fields of the opener.
            // The first size over 65535 stops with an error.
            putU16(m_builder.bytes(), m_payload + 1 + 2 * static_cast<size_t>(i), static_cast<uint16_t>(sizes[i]));
        }
        return true;
    }

private:
    size_t m_payload;
    size_t m_tryStart;
    std::optional<size_t> m_catchStart;
    std::optional<size_t> m_finallyStart;
};

// Appends the low 16 bits of value, least significant byte first.
void writeU16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// Appends all 32 bits, least significant byte first.
void writeU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
    }
}

// Writes the text bytes, then a terminating zero. Callers refuse text with a zero byte inside,
// since it would end the string early.
void writeText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

bool stringOperand(Arguments& args, std::vector<uint8_t>& out, std::string_view what) {
    // Nothing is appended when the string is missing or refused.
    auto text = args.string(what);
    if (!text) {
        return false;
    }
    if (text->find('\0') != std::string::npos) {
        return args.error("a string operand cannot contain a zero byte");
    }
    writeText(out, *text);
    return true;
}

void pushDouble(std::vector<uint8_t>& out, double value) {
    uint64_t bits = 0;
    // The double's bits go out high 32-bit word first, each word little-endian. Example: 1.0, with
    // bits 0x3FF0000000000000, gives 00 00 F0 3F 00 00 00 00.
    std::memcpy(&bits, &value, sizeof bits);
    out.push_back(static_cast<uint8_t>(PushType::Double));
    writeU32(out, static_cast<uint32_t>(bits >> 32));
    writeU32(out, static_cast<uint32_t>(bits));
}

// The items of a push line.
bool pushItems(Arguments& args, ActionListBuilder& builder, std::vector<uint8_t>& out) {
    // A push line needs at least one item. Each item is a type byte followed by its data.
    if (args.atEnd()) {
        return args.error("expected at least one value to push");
    }
    while (!args.atEnd()) {
        const Token& token = *args.peek();
        if (token.kind == TokenKind::String) {
            out.push_back(static_cast<uint8_t>(PushType::String));
            if (!stringOperand(args, out, "a string")) {
                return false;
            }
            continue;
        }
        if (token.kind == TokenKind::Number) {
            args.take();
            // A number that parses as an integer within int32 goes out as Integer. Anything else
            // that parses as a decimal, such as 1.5 or 3000000000, goes out as Double.
            if (auto integer = parseInteger(token.text);
                integer && *integer >= INT32_MIN && *integer <= INT32_MAX) {
                out.push_back(static_cast<uint8_t>(PushType::Integer));
                writeU32(out, static_cast<uint32_t>(static_cast<int32_t>(*integer)));
            } else if (auto value = parseDecimal(token.text)) {
                pushDouble(out, *value);
            } else {
                return args.error("expected a number, found '" + token.text + "'");
            }
            continue;
        }
        // After takeWord, token still refers to the word just taken, so its text picks 1 or 0. The
        // infinity, double/f32 and pool/pool16 branches below use token the same way.
        if (args.takeWord("true") || args.takeWord("false")) {
            out.push_back(static_cast<uint8_t>(PushType::Boolean));
            out.push_back(token.text == "true" ? 1 : 0);
        } else if (args.takeWord("null")) {
            out.push_back(static_cast<uint8_t>(PushType::Null));
        } else if (args.takeWord("undefined")) {
            out.push_back(static_cast<uint8_t>(PushType::Undefined));
        } else if (args.takeWord("nan")) {
            pushDouble(out, std::numeric_limits<double>::quiet_NaN());
        } else if (args.takeWord("infinity") || args.takeWord("-infinity")) {
            pushDouble(out, token.text[0] == '-' ? -HUGE_VAL : HUGE_VAL);
        } else if (args.takeWord("reg")) {
            auto reg = args.integer("a register number", 0, 255);
            if (!reg) {
                return false;
            }
            out.push_back(static_cast<uint8_t>(PushType::Register));
            out.push_back(static_cast<uint8_t>(*reg));
        } else if (args.takeWord("double") || args.takeWord("f32")) {
            // Only finite values are accepted, between minus and plus the largest double.
            auto value = args.decimal("a number", -std::numeric_limits<double>::max(),
                                      std::numeric_limits<double>::max());
            if (!value) {
                return false;
            }
            if (token.text == "double") {
                pushDouble(out, *value);
            } else {
                // f32 narrows the value to float and writes its 32-bit pattern as a Float item.
                float single = static_cast<float>(*value);
                uint32_t bits = 0;
                std::memcpy(&bits, &single, sizeof bits);
                out.push_back(static_cast<uint8_t>(PushType::Float));
                writeU32(out, bits);
            }
        } else if (args.takeWord("pool") || args.takeWord("pool16")) {
            const bool wide = token.text == "pool16";
            int64_t index = 0;
            // A string names a constant of the latest pool, and its index is the first match. A
            // number is taken as the index itself, up to 255 for pool and 65535 for pool16.
            if (args.peek() != nullptr && args.peek()->kind == TokenKind::String) {
                const std::string text = *args.string("a constant");
                auto& pool = builder.pool();
                auto found = std::find(pool.begin(), pool.end(), text);
                if (found == pool.end()) {
                    return args.error("\"" + text + "\" is not in the latest constant pool");
                }
                index = found - pool.begin();
            } else {
                auto value = args.integer("a constant index", 0, wide ? 65535 : 255);
                if (!value) {
                    return false;
                }
                index = *value;
            }
            // pool16 always writes a two-byte index. pool switches to two bytes only when a
            // looked-up string sits past index 255. Example: pool "x" found at 300 gives
            // Constant16 with 300.
            if (wide || index > 255) {
                out.push_back(static_cast<uint8_t>(PushType::Constant16));
                writeU16(out, static_cast<uint32_t>(index));
            } else {
                out.push_back(static_cast<uint8_t>(PushType::Constant8));
                out.push_back(static_cast<uint8_t>(index));
            }
        } else if (args.takeWord("type")) {
            // A bare type byte, for lists that are broken on purpose.
            auto type = args.integer("a push type byte", 0, 255);
            if (!type) {
                return false;
            }
            out.push_back(static_cast<uint8_t>(*type));
        } else {
            // Any other token is refused, and the message lists every accepted item form.
            return args.expected("a push item (\"text\", a number, true, false, null, undefined, nan, "
                                 "infinity, reg N, pool N, pool16 N, double X, f32 X, type N)");
        }
    }
    return true;
}

// The parameter list and flags of function / function2 lines (after the name).
bool functionOperands(Arguments& args, bool second, std::vector<uint8_t>& out) {
    // registers and flags are written only for function2; for function they stay unused.
    uint8_t registers = 0;
    uint16_t flags = 0;
    struct Parameter {
        uint8_t reg;
        std::string name;
    };
    std::vector<Parameter> parameters;
    static constexpr std::pair<std::string_view, uint16_t> kFlagWords[] = {
        {"preload_this", actions::FunctionFlags::kPreloadThis},
        {"suppress_this", actions::FunctionFlags::kSuppressThis},
        {"preload_arguments", actions::FunctionFlags::kPreloadArguments},
        {"suppress_arguments", actions::FunctionFlags::kSuppressArguments},
        {"preload_super", actions::FunctionFlags::kPreloadSuper},
        {"suppress_super", actions::FunctionFlags::kSuppressSuper},
        {"preload_root", actions::FunctionFlags::kPreloadRoot},
        {"preload_parent", actions::FunctionFlags::kPreloadParent},
        {"preload_global", actions::FunctionFlags::kPreloadGlobal},
    };
    while (!args.atEnd()) {
        // The words registers, flags, reg and the flag words are recognised only for function2.
        // For function, every token is a parameter name.
        if (second && args.takeWord("registers")) {
            auto count = args.integer("a register count", 0, 255);
            if (!count) {
                return false;
            }
            registers = static_cast<uint8_t>(*count);
            continue;
        }
        if (second && args.takeWord("flags")) {
            auto value = args.integer("function flags", 0, 65535);
            if (!value) {
                return false;
            }
            // A numeric flags value is ORed with any flag words, which may appear in any order on
            // the line.
            flags |= static_cast<uint16_t>(*value);
            continue;
        }
        bool isFlag = false;
        for (const auto& [word, bit] : kFlagWords) {
            if (second && args.takeWord(word)) {
                flags |= bit;
                isFlag = true;
                break;
            }
        }
        if (isFlag) {
            continue;
        }
        // A parameter without `reg N` gets register 0.
        uint8_t reg = 0;
        if (second && args.takeWord("reg")) {
            auto value = args.integer("a register number", 0, 255);
            if (!value) {
                return false;
            }
            reg = static_cast<uint8_t>(*value);
        }
        // Anything not taken as a keyword is a parameter name.
        auto name = args.text("a parameter name");
        if (!name) {
            return false;
        }
        if (name->find('\0') != std::string::npos) {
            return args.error("a parameter name cannot contain a zero byte");
        }
        parameters.push_back(Parameter{reg, std::move(*name)});
    }
    // The parameter count is a u16 field.
    if (parameters.size() > 0xFFFF) {
        return args.error("too many parameters");
    }
    // Layout: a u16 parameter count, then for function2 the register count byte and u16 flags.
    // Each parameter follows as an optional register byte and a zero-terminated name.
    writeU16(out, static_cast<uint32_t>(parameters.size()));
    if (second) {
        out.push_back(registers);
        writeU16(out, flags);
    }
    for (const Parameter& parameter : parameters) {
        if (second) {
            out.push_back(parameter.reg);
        }
        writeText(out, parameter.name);
    }
    return true;
}

// Operands of an action with a payload, by its layout. Returns false after an error. Block
// openers (functions, try, with) are handled by the caller.
bool simpleOperands(Arguments& args, const ActionInfo& info, ActionListBuilder& builder, std::vector<uint8_t>& out) {
    // The u8 and u16 helpers read a range-checked integer, append it, and report whether one was
    // read.
    auto u8 = [&](std::string_view what) {
        auto value = args.integer(what, 0, 255);
        if (value) {
            out.push_back(static_cast<uint8_t>(*value));
        }
        return value.has_value();
    };
    auto u16 = [&](std::string_view what) {
        auto value = args.integer(what, 0, 65535);
        if (value) {
            writeU16(out, static_cast<uint32_t>(*value));
        }
        return value.has_value();
    };
    switch (info.layout) {
    case OperandLayout::None:
        return true;
    case OperandLayout::Frame:
        return u16("a frame number (0-based)");
    case OperandLayout::Url:
        return stringOperand(args, out, "a URL") && stringOperand(args, out, "a target");
    case OperandLayout::Register:
        return u8("a register number");
    case OperandLayout::Byte:
        return u8("a byte");
    case OperandLayout::ConstantPool: {
        // The pool is collected first so that its count can be written ahead of the strings.
        std::vector<std::string> pool;
        while (!args.atEnd()) {
            auto text = args.string("a constant");
            if (!text) {
                return false;
            }
            if (text->find('\0') != std::string::npos) {
                return args.error("a constant cannot contain a zero byte");
            }
            pool.push_back(std::move(*text));
        }
        if (pool.size() > 0xFFFF) {
            return args.error("more than 65535 constants");
        }
        writeU16(out, static_cast<uint32_t>(pool.size()));
        for (const std::string& text : pool) {
            writeText(out, text);
        }
        // The new pool becomes the one searched by later `pool "text"` items in this list.
        builder.pool() = std::move(pool);
        return true;
    }
    case OperandLayout::WaitForFrame:
        // The comma operator makes the word skip optional: its result is discarded and only the
        // count is checked.
        return u16("a frame number (0-based)") && (args.takeWord("skip"), u8("a count of actions to skip"));
    case OperandLayout::Text:
        return stringOperand(args, out, "a string");
    case OperandLayout::SkipCount:
        return (args.takeWord("skip"), u8("a count of actions to skip"));
    case OperandLayout::Push:
        return pushItems(args, builder, out);
    case OperandLayout::UrlFlags:
        return (args.takeWord("flags"), u8("URL flags"));
    case OperandLayout::GotoFrameDyn: {
        // Bit 0 of the flags byte asks to play. Bit 1 says a u16 scene bias follows.
        uint8_t flags = args.takeWord("play") ? 1 : 0;
        std::optional<int64_t> bias;
        if (args.takeWord("bias")) {
            bias = args.integer("a scene bias", 0, 65535);
            if (!bias) {
                return false;
            }
            flags |= 2;
        }
        out.push_back(flags);
        if (bias) {
            writeU16(out, static_cast<uint32_t>(*bias));
        }
        return true;
    }
    // These layouts are assembled by assembleActionLine before it calls here, so reaching this
    // point reports an internal error.
    case OperandLayout::Branch:
    case OperandLayout::With:
    case OperandLayout::Try:
    case OperandLayout::DefineFunction:
    case OperandLayout::DefineFunction2:
        break;
    }
    return args.error("internal: operands of this action are assembled elsewhere");
}

// action CODE [length N] [DATA...]: any record, for lists that are broken on purpose.
bool rawAction(Arguments& args, ActionListBuilder& builder) {
    // Code 0 lies outside the accepted range, so a raw action cannot write the end byte this way.
    auto code = args.integer("an action code", 1, 255);
    if (!code) {
        return false;
    }
    std::optional<int64_t> length;
    if (args.takeWord("length")) {
        length = args.integer("a payload length", 0, 65535);
        if (!length) {
            return false;
        }
    }
    std::vector<uint8_t> data;
    // The data bytes are optional.
    if (!args.atEnd() && !args.data(data)) {
        return false;
    }
    // A code below 0x80 is one byte, with no length and no data.
    if (*code < 0x80) {
        if (length || !data.empty()) {
            return args.error("codes below 0x80 have no length and no payload");
        }
        builder.bytes().push_back(static_cast<uint8_t>(*code));
        return true;
    }
    if (data.size() > 0xFFFF) {
        return args.error("a payload holds at most 65535 bytes");
    }
    builder.bytes().push_back(static_cast<uint8_t>(*code));
    // An explicit length is written as given, even when it differs from the data. Example: length
    // 10 with 3 data bytes writes 0A 00 and just those 3 bytes.
    writeU16(builder.bytes(), static_cast<uint32_t>(length.value_or(static_cast<int64_t>(data.size()))));
    builder.bytes().insert(builder.bytes().end(), data.begin(), data.end());
    return true;
}

Block::LineResult assembleActionLine(AssemblyContext& context, const Statement& statement,
                                     ActionListBuilder& builder) {
    using LineResult = Block::LineResult;
    // Maps a helper's bool to Handled or Failed.
    const auto failed = [](bool ok) { return ok ? LineResult::Handled : LineResult::Failed; };
    const Token& head = statement.tokens[0];
    // A label line is exactly two tokens: a word and a colon.
    if (statement.tokens.size() == 2 && head.kind == TokenKind::Word && statement.tokens[1].isPunctuation(':')) {
        return failed(builder.defineLabel(context, head.text));
    }
    // Lines not starting with a word, and unknown words below, return NotHandled and are left to
    // the enclosing block.
    if (head.kind != TokenKind::Word) {
        return LineResult::NotHandled;
    }
    Arguments args(context, statement);
    if (head.text == "action") {
        return failed(rawAction(args, builder));
    }
    if (head.text == "raw") {
        // raw appends its bytes with no record header, so it can write anything, partial records
        // included.
        std::vector<uint8_t> data;
        if (!args.data(data)) {
            return LineResult::Failed;
        }
        builder.bytes().insert(builder.bytes().end(), data.begin(), data.end());
        return LineResult::Handled;
    }
    std::string_view mnemonic = head.text;
    // function and function2 are shorter spellings of the table's mnemonics.
    if (mnemonic == "function") {
        mnemonic = "define_function";
    } else if (mnemonic == "function2") {
        mnemonic = "define_function_2";
    }
    const ActionInfo* info = actions::findActionByMnemonic(mnemonic);
    if (info == nullptr) {
        return LineResult::NotHandled;
    }
    const auto code = static_cast<uint8_t>(info->code);
    std::vector<uint8_t> payload;
    switch (info->layout) {
    case OperandLayout::Branch: {
        // A number is taken as a literal offset. A word is a label, resolved when the list ends.
        if (const Token* target = args.peek(); target != nullptr && target->kind == TokenKind::Number) {
            auto offset = args.integer("a branch offset", INT16_MIN, INT16_MAX);
            if (!offset || !args.finish()) {
                return LineResult::Failed;
            }
            writeU16(payload, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(*offset))));
            builder.record(code, payload);
            return LineResult::Handled;
        }
        auto label = args.word("a label");
        if (!label || !args.finish()) {
            return LineResult::Failed;
        }
        builder.branchToLabel(context, code, *label);
        return LineResult::Handled;
    }
    case OperandLayout::DefineFunction:
    case OperandLayout::DefineFunction2: {
        // The name comes first and may be empty.
        auto name = args.text("a function name (\"\" for none)");
        if (!name || !functionOperands(args, info->layout == OperandLayout::DefineFunction2,
                                       payload)) {
            return LineResult::Failed;
        }
        // Payload: the zero-terminated name, the operands, then two zero bytes for the body size.
        // Those two bytes end the record, so builder.size() - 2 is where FunctionBlock patches the
        // size at its end.
        std::vector<uint8_t> named;
        writeText(named, *name);
        named.insert(named.end(), payload.begin(), payload.end());
        named.push_back(0);
        named.push_back(0);
        builder.record(code, named);
        context.pushBlock(std::make_unique<FunctionBlock>(builder, builder.size() - 2));
        return LineResult::Handled;
    }
    case OperandLayout::With:
        if (!args.finish()) {
            return LineResult::Failed;
        }
        // The with record's payload is only the u16 body size, which WithBlock patches at its end.
        builder.record(code, {0, 0});
        context.pushBlock(std::make_unique<WithBlock>(builder, builder.size() - 2));
        return LineResult::Handled;
    case OperandLayout::Try: {
        // The try payload starts with flags and three zeroed u16 sizes, seven bytes in all,
        // followed by the catch target.
        uint8_t flags = 0;
        std::vector<uint8_t> target;
        if (args.takeWord("reg")) {
            auto reg = args.integer("a register number", 0, 255);
            if (!reg) {
                return LineResult::Failed;
            }
            // A register target sets the register flag and takes one byte. A name target is a
            // zero-terminated string.
            flags |= actions::TryFlags::kCatchInRegister;
            target.push_back(static_cast<uint8_t>(*reg));
        } else if (args.takeWord("name")) {
            if (!stringOperand(args, target, "a variable name")) {
                return LineResult::Failed;
            }
        } else {
            // With no target, a single zero byte is written, the same bytes as an empty name.
            target.push_back(0);
        }
        if (!args.finish()) {
            return LineResult::Failed;
        }
        payload = {flags, 0, 0, 0, 0, 0, 0};
        payload.insert(payload.end(), target.begin(), target.end());
        builder.record(code, payload);
        // size - payload.size() is the position of the payload's first byte, the flags byte that
        // TryBlock patches.
        context.pushBlock(std::make_unique<TryBlock>(builder, builder.size() - payload.size()));
        return LineResult::Handled;
    }
    default:
        break;
    }
    if (!simpleOperands(args, *info, builder, payload) || !args.finish()) {
        return LineResult::Failed;
    }
    // The record's length field is u16.
    if (payload.size() > 0xFFFF) {
        args.error("the payload holds more than 65535 bytes");
        return LineResult::Failed;
    }
    builder.record(code, payload);
    return LineResult::Handled;
}

// doaction [noend] ... end, initaction SPRITE [noend] ... end
class ActionListBlock final : public Block {
public:
    // With a sprite id the block assembles initaction; without one, doaction.
    ActionListBlock(std::optional<uint16_t> sprite, bool terminate) : m_sprite(sprite), m_terminate(terminate) {}
    std::string_view name() const override { return m_sprite ? "initaction" : "doaction"; }
    LineResult handleLine(AssemblyContext& context, const Statement& statement) override {
        return assembleActionLine(context, statement, m_builder);
    }
    bool end(AssemblyContext& context) override {
        // Branches are resolved before the terminating zero is added, so it shifts no offset. A
        // failure writes no tag.
        if (!m_builder.resolveBranches(context)) {
            return false;
        }
        if (m_terminate) {
            // The zero byte ends the list; noend leaves it out.
            m_builder.bytes().push_back(0);
        }
        // The tag goes to the current timeline. An initaction tag holds the sprite id before the
        // actions.
        MovieWriter& writer = context.timeline().writer();
        writer.beginTag(m_sprite ? tag::DoInitAction : tag::DoAction);
        if (m_sprite) {
            writer.writeU16(*m_sprite);
        }
        writer.writeBytes(m_builder.bytes());
        writer.endTag();
        return true;
    }

private:
    std::optional<uint16_t> m_sprite;
    bool m_terminate;
    ActionListBuilder m_builder;
};

bool doAction(AssemblyContext& context, Arguments& args) {
    // noend is the only operand read here before finish.
    const bool terminate = !args.takeWord("noend");
    if (!args.finish()) {
        return false;
    }
    context.pushBlock(std::make_unique<ActionListBlock>(std::nullopt, terminate));
    return true;
}

bool initAction(AssemblyContext& context, Arguments& args) {
    // The sprite id must come before noend.
    auto sprite = args.integer("a sprite id", 0, 65535);
    if (!sprite) {
        return false;
    }
    const bool terminate = !args.takeWord("noend");
    if (!args.finish()) {
        return false;
    }
    context.pushBlock(std::make_unique<ActionListBlock>(static_cast<uint16_t>(*sprite), terminate));
    return true;
}

} // namespace

// The list builder is held behind a pointer so that its type stays inside this file.
struct ActionListAssembler::Builder {
    ActionListBuilder list;
};

ActionListAssembler::ActionListAssembler() : m_builder(std::make_unique<Builder>()) {}
ActionListAssembler::~ActionListAssembler() = default;

Block::LineResult ActionListAssembler::handleLine(AssemblyContext& context, const Statement& statement) {
    return assembleActionLine(context, statement, m_builder->list);
}

// Resolves branches and adds the zero end byte if asked. bytes() holds resolved offsets only after
// this succeeds.
bool ActionListAssembler::finish(AssemblyContext& context, ActionListEnd end) {
    if (!m_builder->list.resolveBranches(context)) {
        return false;
    }
    if (end == ActionListEnd::Terminated) {
        m_builder->list.bytes().push_back(0);
    }
    return true;
}

const std::vector<uint8_t>& ActionListAssembler::bytes() const {
    return m_builder->list.bytes();
}

// Both directives are allowed on a timeline.
void registerActionsDirectives(DirectiveRegistry& registry) {
    registry.add("doaction", DirectivePlace::Timeline, "doaction [noend] ... end  (one action per line)", doAction);
    registry.add("initaction", DirectivePlace::Timeline, "initaction SPRITE [noend] ... end", initAction);
}

} // namespace vexel::assembler
