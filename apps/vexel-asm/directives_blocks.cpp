// Directives for bytecode blocks: `block` ... `end` writes one block as a tag 72 (or 82, with
// its flags word and name). Inside, one line per item of the block format, with symbolic
// labels for methods, classes and metadata and constant pools built from the values written;
// see docs/asm-blocks.md.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "movie/tag_table.h"
#include "vexel-asm/arguments.h"
#include "vexel-asm/assembly_context.h"
#include "vexel-asm/block_builder.h"
#include "vexel-asm/block_sections.h"
#include "vexel-asm/block_writer.h"
#include "vexel-asm/directive_registry.h"

namespace vexel::assembler {
namespace {

// Maps a section word after `count` to the section whose count is forced.
struct CountWord {
    std::string_view word;
    BlockCount count;
};

constexpr CountWord kCountWords[] = {
    {"ints", BlockCount::Ints},
    {"uints", BlockCount::Uints},
    {"doubles", BlockCount::Doubles},
    {"strings", BlockCount::Strings},
    {"namespaces", BlockCount::Namespaces},
    {"nssets", BlockCount::NamespaceSets},
    {"names", BlockCount::Names},
    {"methods", BlockCount::Methods},
    {"metadata", BlockCount::Metadata},
    {"classes", BlockCount::Classes},
    {"scripts", BlockCount::Scripts},
    {"bodies", BlockCount::Bodies},
};

struct FlagWord {
    std::string_view word;
    uint8_t flag;
};

// Flag words that may appear anywhere on a method line, each ORed into the method's flag byte.
constexpr FlagWord kMethodFlagWords[] = {
    {"arguments", method_flag::kArguments}, {"activation", method_flag::kActivation},
    {"rest", method_flag::kRest},           {"ignore_rest", method_flag::kIgnoreRest},
    {"native", method_flag::kNative},       {"set_dxns", method_flag::kSetDxns},
};

// method LABEL [raw DATA...] | [params (TYPE, ...)] [returns TYPE] [name STR] [optional (VALUE, ...)]
//     [paramnames (STR, ...)] [FLAG ...] [flags N]
bool methodLine(BlockBuilder& builder, Arguments& args) {
    BlockModel& model = builder.model();
    auto label = args.word("a method label");
    // The label is bound to the index the method will take, the current size of the list. Both
    // exits push exactly one method, which keeps that index correct.
    if (!label || !builder.defineMethod(args, *label, static_cast<uint32_t>(model.methods.size()))) {
        return false;
    }
    BlockMethod method;
    if (args.takeWord("raw")) {
        // A raw method is stored as its bytes alone, and none of the structured options apply.
        method.raw.emplace();
        if (!args.data(*method.raw)) {
            return false;
        }
        model.methods.push_back(std::move(method));
        return true;
    }
    bool hasNames = false;
    uint8_t rawFlags = 0;
    while (!args.atEnd()) {
        const FlagWord* flag = nullptr;
        // Scans every row, keeping the last match. The words are all different, so at most one
        // matches. `peek` runs only while arguments remain.
        for (const FlagWord& row : kMethodFlagWords) {
            flag = args.peek()->isWord(row.word) ? &row : flag;
        }
        if (flag) {
            args.take();
            method.flags |= flag->flag;
        } else if (args.takeWord("params")) {
            if (!builder.parseList(args, method.paramTypes,
                                   [&](Arguments& a) { return builder.parseNameRef(a); })) {
                return false;
            }
        } else if (args.takeWord("returns")) {
            auto type = builder.parseNameRef(args);
            if (!type) {
                return false;
            }
            method.returnType = *type;
        } else if (args.takeWord("name")) {
            auto name = builder.parseStringRef(args);
            if (!name) {
                return false;
            }
            method.name = *name;
        } else if (args.takeWord("optional")) {
            // The optional flag is set even for an empty list `()`. Values are comma-separated,
            // and only the first needs no comma.
            method.flags |= method_flag::kOptional;
            if (!args.takePunctuation('(')) {
                return args.expected("'('");
            }
            while (!args.takePunctuation(')')) {
                if (!method.optional.empty() && !args.takePunctuation(',')) {
                    return args.expected("',' or ')'");
                }
                auto value = builder.parseValue(args);
                if (!value) {
                    return false;
                }
                method.optional.push_back(*value);
            }
        } else if (args.takeWord("paramnames")) {
            hasNames = true;
            method.flags |= method_flag::kParamNames;
            if (!builder.parseList(args, method.paramNames,
                                   [&](Arguments& a) { return builder.parseStringRef(a); })) {
                return false;
            }
        } else if (args.takeWord("flags")) {
            auto flags = args.integer("a flags byte", 0, 255);
            if (!flags) {
                return false;
            }
            rawFlags = static_cast<uint8_t>(*flags);
        } else {
            return args.expected("params, returns, name, optional, paramnames, a flag word or flags N");
        }
    }
    // `flags N` is ORed in after the flag words, so it adds bits to them and never clears any.
    method.flags |= rawFlags;
    // Checked after all options are read, so `params` and `paramnames` may appear in either order.
    if (hasNames && method.paramNames.size() != method.paramTypes.size()) {
        return args.error("paramnames needs one name per parameter (write the method raw for other counts)");
    }
    // If the paramnames bit comes only from `flags N`, one zero name reference is filled in per
    // parameter. For example, two params give two zeros.
    if ((method.flags & method_flag::kParamNames) && !hasNames) {
        method.paramNames.assign(method.paramTypes.size(), 0);
    }
    model.methods.push_back(std::move(method));
    return true;
}

// metadata LABEL NAME ["key" = "value" | "value"] ...
bool metadataLine(BlockBuilder& builder, Arguments& args) {
    BlockModel& model = builder.model();
    auto label = args.word("a metadata label");
    if (!label || !builder.defineMetadata(args, *label, static_cast<uint32_t>(model.metadata.size()))) {
        return false;
    }
    BlockMetadata entry;
    auto name = builder.parseStringRef(args);
    if (!name) {
        return false;
    }
    entry.name = *name;
    while (!args.atEnd()) {
        auto first = builder.parseStringRef(args);
        if (!first) {
            return false;
        }
        // `"key" = "value"` stores both references. A lone value gets key 0, which keeps `keys`
        // and `values` the same length.
        if (args.takePunctuation('=')) {
            auto value = builder.parseStringRef(args);
            if (!value) {
                return false;
            }
            entry.keys.push_back(*first);
            entry.values.push_back(*value);
        } else {
            entry.keys.push_back(0);
            entry.values.push_back(*first);
        }
    }
    model.metadata.push_back(std::move(entry));
    return true;
}

// Explicit pool entries: int, uint, double, string, namespace, nsset, name (the last three
// also `raw DATA...`).
bool poolLine(BlockBuilder& builder, Arguments& args, std::string_view kind) {
    // The raw forms replace the parsed fields with the given bytes, leaving the other fields zero
    // or empty.
    if ((kind == "namespace" || kind == "nsset" || kind == "name") && args.takeWord("raw")) {
        std::vector<uint8_t> raw;
        if (!args.data(raw)) {
            return false;
        }
        if (kind == "namespace") {
            builder.appendNamespace(BlockNamespace{0, 0, raw});
        } else if (kind == "nsset") {
            builder.appendNamespaceSet(BlockNamespaceSet{{}, raw});
        } else {
            builder.appendName(BlockName{0, {}, raw});
        }
        return true;
    }
    if (kind == "int") {
        // Accepts signed and unsigned 32-bit spellings alike. The value is cast through uint32
        // first, so 4294967295 and -1 store the same entry.
        auto value = args.integer("an integer", INT32_MIN, UINT32_MAX);
        // The comma operator appends the entry and then returns the result of finish(). Nothing is
        // appended if parsing failed.
        return value &&
               (builder.appendInteger(static_cast<int32_t>(static_cast<uint32_t>(*value))), args.finish());
    }
    if (kind == "uint") {
        auto value = args.integer("an unsigned integer", 0, UINT32_MAX);
        return value && (builder.appendUnsigned(static_cast<uint32_t>(*value)), args.finish());
    }
    if (kind == "double") {
        auto bits = builder.parseDoubleValue(args);
        return bits && (builder.appendDouble(*bits), args.finish());
    }
    if (kind == "string") {
        auto text = args.string("a string");
        return text && (builder.appendString(*text), args.finish());
    }
    if (kind == "namespace") {
        auto entry = builder.parseNamespaceValue(args);
        return entry && (builder.appendNamespace(*entry), args.finish());
    }
    if (kind == "nsset") {
        auto members = builder.parseNamespaceSetValue(args);
        return members &&
               (builder.appendNamespaceSet(BlockNamespaceSet{*members, std::nullopt}), args.finish());
    }
    // The only kind left here is `name`.
    auto entry = builder.parseNameValue(args);
    return entry && (builder.appendName(*entry), args.finish());
}

// Lines that change the whole block: version, count, patch, truncate, append.
bool blockEditLine(BlockBuilder& builder, Arguments& args, std::string_view head) {
    BlockModel& model = builder.model();
    if (head == "version") {
        auto major = args.integer("a major version", 0, 0xFFFF);
        auto minor = major ? args.integer("a minor version", 0, 0xFFFF) : std::nullopt;
        if (!minor) {
            return false;
        }
        model.majorVersion = static_cast<uint16_t>(*major);
        model.minorVersion = static_cast<uint16_t>(*minor);
        return args.finish();
    }
    if (head == "count") {
        for (const CountWord& row : kCountWords) {
            if (args.takeWord(row.word)) {
                auto value = args.integer("a count", 0, UINT32_MAX);
                // A failed count clears any earlier forced count for that section, and the line
                // fails.
                model.forcedCount(row.count) =
                    value ? std::optional(static_cast<uint32_t>(*value)) : std::nullopt;
                return value && args.finish();
            }
        }
        return args.expected("a section: ints, uints, doubles, strings, namespaces, nssets, names, methods, "
                             "metadata, classes, scripts or bodies");
    }
    if (head == "truncate") {
        auto at = args.integer("a length", 0, UINT32_MAX);
        model.truncateAt = at ? std::optional(static_cast<uint32_t>(*at)) : std::nullopt;
        return at && args.finish();
    }
    if (head == "patch") {
        // Each patch is a byte offset (at most 0xFFFFFF) and a byte string, collected in order in
        // model.patches.
        auto at = args.integer("an offset", 0, 0xFFFFFF);
        std::vector<uint8_t> bytes;
        if (!at || !args.data(bytes)) {
            return false;
        }
        model.patches.emplace_back(static_cast<uint32_t>(*at), std::move(bytes));
        return true;
    }
    // The remaining head is `append`; its data bytes go into model.appended.
    return args.data(model.appended);
}

class BytecodeBlock final : public Block {
public:
    BytecodeBlock(uint16_t tagCode, uint32_t flags, std::string name)
        : m_tagCode(tagCode), m_flags(flags), m_name(std::move(name)) {}
    std::string_view name() const override { return "block"; }

    // Class, script and body lines open nested blocks. Pool kinds and whole-block edits share
    // helpers keyed by the head word.
    LineResult handleLine(AssemblyContext& context, const Statement& statement) override {
        const std::string_view head = statement.head();
        Arguments args(context, statement);
        bool ok = false;
        if (head == "method") {
            ok = methodLine(m_builder, args);
        } else if (head == "metadata") {
            ok = metadataLine(m_builder, args);
        } else if (head == "class") {
            ok = openClassBlock(m_builder, context, args);
        } else if (head == "script") {
            ok = openScriptBlock(m_builder, context, args);
        } else if (head == "body") {
            ok = openBodyBlock(m_builder, context, args);
        } else if (head == "int" || head == "uint" || head == "double" || head == "string" ||
                   head == "namespace" || head == "nsset" || head == "name") {
            ok = poolLine(m_builder, args, head);
        } else if (head == "version" || head == "count" || head == "patch" || head == "truncate" ||
                   head == "append") {
            ok = blockEditLine(m_builder, args, head);
        } else {
            return LineResult::NotHandled;
        }
        return ok ? LineResult::Handled : LineResult::Failed;
    }

    bool end(AssemblyContext& context) override {
        // The whole model is serialised only at `end`, so labels and pools from every line are
        // known by then.
        const std::vector<uint8_t> block = writeBlock(m_builder.model());
        MovieWriter& writer = context.timeline().writer();
        writer.beginTag(m_tagCode);
        // Tag 82 puts its flags word and name before the block bytes; tag 72 has only the block.
        if (m_tagCode == tag::NamedBytecodeBlock) {
            writer.writeU32(m_flags);
            writer.writeString(m_name);
        }
        writer.writeBytes(block);
        writer.endTag();
        return true;
    }

private:
    uint16_t m_tagCode;
    uint32_t m_flags;
    std::string m_name;
    BlockBuilder m_builder;
};

// block [tag 72|82] [name "NAME"] [lazy] [flags N]
bool block(AssemblyContext& context, Arguments& args) {
    // Tag 72 is the default. Naming the block, `lazy` or `flags` each switch it to 82.
    uint16_t code = tag::BytecodeBlock;
    uint32_t flags = 0;
    std::string name;
    while (!args.atEnd()) {
        if (args.takeWord("tag")) {
            // The range 72..82 is then narrowed to its two ends. For example, 75 passes the range
            // check and is refused by the test that follows.
            auto value = args.integer("tag 72 or 82", tag::BytecodeBlock, tag::NamedBytecodeBlock);
            if (!value || (*value != tag::BytecodeBlock && *value != tag::NamedBytecodeBlock)) {
                return value ? args.error("a block is written as tag 72 or 82") : false;
            }
            code = static_cast<uint16_t>(*value);
        } else if (args.takeWord("name")) {
            auto text = args.string("a block name");
            if (!text) {
                return false;
            }
            if (std::memchr(text->data(), 0, text->size())) {
                return args.error("a block name cannot hold a zero byte");
            }
            name = *text;
            code = tag::NamedBytecodeBlock;
        } else if (args.takeWord("lazy")) {
            // `lazy` is bit 0 of the flags word. `flags N` ORs into it, so `lazy flags 2` gives 3.
            flags |= 1;
            code = tag::NamedBytecodeBlock;
        } else if (args.takeWord("flags")) {
            auto value = args.integer("a 32-bit flags word", 0, UINT32_MAX);
            if (!value) {
                return false;
            }
            flags |= static_cast<uint32_t>(*value);
            code = tag::NamedBytecodeBlock;
        } else {
            return args.expected("tag, name, lazy or flags");
        }
    }
    // Checked after all options are read, so an explicit `tag 72` conflicts with `name` or `flags`
    // whichever order they appear in.
    if (code == tag::BytecodeBlock && (flags != 0 || !name.empty())) {
        return args.error("tag 72 has no flags and no name");
    }
    context.pushBlock(std::make_unique<BytecodeBlock>(code, flags, std::move(name)));
    return true;
}

} // namespace

// Registers the `block` directive on the timeline. Its lines are handled by BytecodeBlock until
// `end`.
void registerBlocksDirectives(DirectiveRegistry& registry) {
    registry.add("block", DirectivePlace::Timeline,
                 "block [tag 72|82] [name \"NAME\"] [lazy] [flags N] ... end", block);
}

} // namespace vexel::assembler
