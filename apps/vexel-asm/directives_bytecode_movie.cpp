// Directives for the movie tags that carry and bind bytecode: the movie-attributes flags (with
// the flag that hands the movie's scripts to the bytecode engine), script limits, class bindings
// of characters, binary data, and sounds started by class name.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "movie/tag_table.h"
#include "vexel-asm/arguments.h"
#include "vexel-asm/assembly_context.h"
#include "vexel-asm/directive_registry.h"
#include "vexel-asm/named_ids.h"

namespace vexel::assembler {
namespace {

struct AttributeFlag {
    std::string_view word;
    uint32_t flag;
};

// The movie-attributes flags the player acts on.
constexpr std::array<AttributeFlag, 3> kAttributeFlags = {{
    {"bytecode", 0x08}, // the movie's scripts belong to the bytecode engine
    {"direct", 0x20},   // the root movie asks for the direct rendering mode
    {"gpu", 0x40},      // the root movie asks for the GPU rendering mode
}};

std::optional<uint32_t> findAttributeFlag(const Arguments& args) {
    const Token* token = args.peek();
    for (const AttributeFlag& entry : kAttributeFlags) {
        if (token && token->isWord(entry.word)) {
            return entry.flag;
        }
    }
    return std::nullopt;
}

bool isPlainName(const std::string& name) {
    return !name.empty() && name.find('\0') == std::string::npos;
}

// attributes [bytecode] [direct] [gpu] [flags N]: tag 69, written as the movie's first tag.
bool attributes(AssemblyContext& context, Arguments& args) {
    uint32_t flags = 0;
    while (!args.atEnd()) {
        if (auto flag = findAttributeFlag(args)) {
            args.take();
            flags |= *flag;
        } else if (args.takeOption("flags")) {
            auto value = args.integer("a 32-bit flags word", 0, 0xFFFFFFFF);
            if (!value) {
                return false;
            }
            flags |= static_cast<uint32_t>(*value);
        } else {
            return args.expected("an attribute (bytecode, direct, gpu) or 'flags N'");
        }
    }
    if (!context.claimOnce("attributes")) {
        return false;
    }
    context.settings().attributeFlags = flags;
    return true;
}

// scriptlimits recursion N timeout SECONDS (in either order): tag 65.
bool scriptLimits(AssemblyContext& context, Arguments& args) {
    std::optional<int64_t> recursion;
    std::optional<int64_t> timeout;
    while (!args.atEnd()) {
        const bool isRecursion = args.takeOption("recursion");
        if (!isRecursion && !args.takeOption("timeout")) {
            return args.expected("'recursion N' or 'timeout SECONDS'");
        }
        std::optional<int64_t>& field = isRecursion ? recursion : timeout;
        if (field) {
            return args.error(isRecursion ? "'recursion' is given twice" : "'timeout' is given twice");
        }
        field = args.integer(isRecursion ? "a maximum recursion depth" : "a timeout in seconds", 0, 65535);
        if (!field) {
            return false;
        }
    }
    if (!recursion || !timeout) {
        return args.error("expected both 'recursion N' and 'timeout SECONDS'");
    }
    MovieWriter body;
    body.writeU16(static_cast<uint16_t>(*recursion));
    body.writeU16(static_cast<uint16_t>(*timeout));
    context.timeline().writer().writeTag(tag::ScriptLimits, body.bytes());
    return true;
}

// symbolclass [unchecked] ID NAME [ID NAME ...]: tag 76; id 0 binds the main timeline.
bool symbolClass(AssemblyContext& context, Arguments& args) {
    return writeNamedIdsTag(context, args, tag::ClassBindings, "bind it", true);
}

// binarydata ID DATA...: tag 87, the id, four reserved zero bytes and the data.
bool binaryData(AssemblyContext& context, Arguments& args) {
    auto id = args.integer("a character id", 1, 65535);
    std::vector<uint8_t> data;
    if (!id || !args.data(data) || !context.defineCharacter(static_cast<uint32_t>(*id), "binary data")) {
        return false;
    }
    MovieWriter& writer = context.timeline().writer();
    writer.beginTag(tag::DefineBinaryData);
    writer.writeU16(static_cast<uint16_t>(*id));
    writer.writeU32(0);
    writer.writeBytes(data);
    writer.endTag();
    return true;
}

// startsoundclass NAME [info HEX]: tag 89, the class name and the sound-information record.
bool startSoundClass(AssemblyContext& context, Arguments& args) {
    auto name = args.string("a sound class name");
    if (!name) {
        return false;
    }
    if (!isPlainName(*name)) {
        return args.error("a class name must be non-empty and free of zero bytes");
    }
    std::vector<uint8_t> info{0};
    if (args.takeOption("info")) {
        const Token* token = args.peek();
        auto bytes = token && token->kind != TokenKind::String ? parseHexBytes(token->text) : std::nullopt;
        if (!bytes || bytes->empty()) {
            return args.expected("a sound-information record as hex bytes");
        }
        args.take();
        info = std::move(*bytes);
    }
    if (!args.finish()) {
        return false;
    }
    MovieWriter body;
    body.writeString(*name);
    body.writeBytes(info);
    context.timeline().writer().writeTag(tag::StartSound2, body.bytes());
    return true;
}

} // namespace

void registerBytecodeMovieDirectives(DirectiveRegistry& registry) {
    registry.add("attributes", DirectivePlace::TopLevel, "attributes [bytecode] [direct] [gpu] [flags N]",
                 attributes);
    registry.add("scriptlimits", DirectivePlace::Timeline, "scriptlimits recursion N timeout SECONDS",
                 scriptLimits);
    registry.add("symbolclass", DirectivePlace::Timeline, "symbolclass [unchecked] ID NAME [ID NAME ...]",
                 symbolClass);
    registry.add("binarydata", DirectivePlace::Timeline, "binarydata ID DATA...", binaryData);
    registry.add("startsoundclass", DirectivePlace::Timeline, "startsoundclass NAME [info HEX]",
                 startSoundClass);
}

} // namespace vexel::assembler
