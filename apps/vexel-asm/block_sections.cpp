// The class, script and body blocks of a bytecode block's source, and trait lines.
#include "vexel-asm/block_sections.h"

#include <string>
#include <vector>

#include "vexel-asm/assembly_context.h"
#include "vexel-asm/block_code_assembler.h"

namespace vexel::assembler {
namespace {

// Pairs a source keyword with the trait kind it produces.
struct TraitWord {
    std::string_view word;
    uint8_t kind;
};

// assembleTraitLine scans every row of this table for the keyword at the trait position.
constexpr TraitWord kTraitWords[] = {
    {"slot", trait_kind::kSlot},     {"const", trait_kind::kConst},   {"method", trait_kind::kMethod},
    {"getter", trait_kind::kGetter}, {"setter", trait_kind::kSetter}, {"class", trait_kind::kClass},
};

// final, override and meta (LABEL, ...), which every trait may carry.
bool traitAttribute(BlockBuilder& builder, Arguments& args, BlockTrait& trait, bool& taken) {
    // `taken` starts true and is reset only when none of the three words matches. The function
    // returns false only when the meta list fails to parse.
    taken = true;
    if (args.takeWord("final")) {
        trait.kindByte |= trait_kind::kFinal;
    } else if (args.takeWord("override")) {
        trait.kindByte |= trait_kind::kOverride;
    } else if (args.takeWord("meta")) {
        // The metadata bit is set before the list is parsed; a failed parse still fails the whole
        // line.
        trait.kindByte |= trait_kind::kMetadata;
        return builder.parseList(args, trait.metadata,
                                 [&](Arguments& a) { return builder.parseMetadataRef(a); });
    } else {
        taken = false;
    }
    return true;
}

// `count WHAT N` lines: the forced count of a list.
std::optional<uint32_t> countLine(Arguments& args) {
    // Accepts 0 to UINT32_MAX with no more tokens after it. On any error it yields nullopt, which
    // callers store and then report as Failed.
    auto value = args.integer("a count", 0, UINT32_MAX);
    if (!value || !args.finish()) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(*value);
}

// Maps a bool to Handled or Failed.
Block::LineResult result(bool ok) {
    return ok ? Block::LineResult::Handled : Block::LineResult::Failed;
}

// Edits instances[m_index] and classes[m_index], which openClassBlock pushes just before this
// block. It sets the private scope to the class index on construction and clears it at end.
class ClassBlock final : public Block {
public:
    ClassBlock(BlockBuilder& builder, uint32_t index) : m_builder(builder), m_index(index) {
        m_builder.setPrivateScope(index);
    }
    std::string_view name() const override { return "class"; }

    LineResult handleLine(AssemblyContext& context, const Statement& statement) override {
        BlockInstance& instance = m_builder.model().instances[m_index];
        BlockClass& side = m_builder.model().classes[m_index];
        Arguments args(context, statement);
        const std::string_view head = statement.head();
        // Besides setting the initializer, this records the class as the method's owner. A body
        // block for that method then opens with this class's private scope (see the BodyBlock
        // constructor).
        if (head == "iinit" || head == "cinit") {
            auto method = m_builder.parseMethodRef(args);
            if (!method || !args.finish()) {
                return LineResult::Failed;
            }
            (head == "iinit" ? instance.initializer : side.initializer) = *method;
            (head == "iinit" ? m_hasInstanceInit : m_hasClassInit) = true;
            m_builder.setMethodOwner(*method, m_index);
            return LineResult::Handled;
        }
        if (head == "count") {
            // The words are tried in order and the first match consumes its token. Anything else
            // leaves target null.
            std::optional<uint32_t>* target = args.takeWord("traits")          ? &instance.traits.forcedCount
                                              : args.takeWord("static_traits") ? &side.traits.forcedCount
                                              : args.takeWord("interfaces") ? &instance.forcedInterfaceCount
                                                                            : nullptr;
            if (!target) {
                args.expected("traits, static_traits or interfaces");
                return LineResult::Failed;
            }
            *target = countLine(args);
            // On a bad number the forced count is reset to nullopt and the line fails.
            return result(target->has_value());
        }
        // After `static` the trait keyword sits at token 1 and the trait goes to the class-side
        // list. Any other line is tried as an instance trait at token 0, which returns NotHandled
        // for heads that are not trait words.
        if (head == "static") {
            return assembleTraitLine(m_builder, context, statement, 1, side.traits, m_index);
        }
        return assembleTraitLine(m_builder, context, statement, 0, instance.traits, m_index);
    }

    bool end(AssemblyContext& context) override {
        // The scope is cleared before the initialiser check, so it is cleared even when the block
        // fails.
        m_builder.setPrivateScope(-1);
        if (!m_hasInstanceInit || !m_hasClassInit) {
            return context.error("class: give its initialisers with 'iinit METHOD' and 'cinit METHOD'");
        }
        return true;
    }

private:
    BlockBuilder& m_builder;
    uint32_t m_index;
    bool m_hasInstanceInit = false;
    bool m_hasClassInit = false;
};

// Holds only trait and count lines for scripts[m_index]. It passes owner -1, so method traits here
// record no owner.
class ScriptBlock final : public Block {
public:
    ScriptBlock(BlockBuilder& builder, size_t index) : m_builder(builder), m_index(index) {}
    std::string_view name() const override { return "script"; }
    LineResult handleLine(AssemblyContext& context, const Statement& statement) override {
        BlockTraitList& traits = m_builder.model().scripts[m_index].traits;
        if (statement.head() == "count") {
            Arguments args(context, statement);
            if (!args.takeWord("traits")) {
                args.expected("traits");
                return LineResult::Failed;
            }
            traits.forcedCount = countLine(args);
            return result(traits.forcedCount.has_value());
        }
        return assembleTraitLine(m_builder, context, statement, 0, traits, -1);
    }
    bool end(AssemblyContext&) override { return true; }

private:
    BlockBuilder& m_builder;
    size_t m_index;
};

class BodyBlock final : public Block {
public:
    BodyBlock(BlockBuilder& builder, size_t index, BodyHeaderSource header)
        : m_builder(builder), m_index(index), m_header(header), m_code(builder) {
        // The body's private scope is that of the class owning its method, as recorded by iinit,
        // cinit or a method trait inside a class block.
        m_builder.setPrivateScope(m_builder.methodOwner(m_builder.model().bodies[index].method));
    }
    std::string_view name() const override { return "body"; }

    LineResult handleLine(AssemblyContext& context, const Statement& statement) override {
        BlockBody& body = m_builder.model().bodies[m_index];
        Arguments args(context, statement);
        // Lines the code assembler claims are handled first, so they never reach the exception,
        // count or trait handling below.
        if (BlockCodeAssembler::claims(statement)) {
            return result(m_code.assembleLine(args));
        }
        if (statement.head() == "exception") {
            // exception FROM TO TARGET [type NAME] [var NAME]
            ExceptionSource entry;
            // The line's location is kept with the entry so that m_code.finish, which receives
            // these entries, can point back at this line.
            entry.location = context.location();
            if (!m_code.parsePosition(args, entry.from) || !m_code.parsePosition(args, entry.to) ||
                !m_code.parsePosition(args, entry.target)) {
                return LineResult::Failed;
            }
            // `type` and `var` may come in any order and may repeat; the last one given wins.
            for (;;) {
                uint32_t* field = args.takeWord("type")  ? &entry.type
                                  : args.takeWord("var") ? &entry.variable
                                                         : nullptr;
                if (!field) {
                    break;
                }
                auto name = m_builder.parseNameRef(args);
                if (!name) {
                    return LineResult::Failed;
                }
                *field = *name;
            }
            m_exceptions.push_back(std::move(entry));
            return result(args.finish());
        }
        if (statement.head() == "count") {
            std::optional<uint32_t>* target = args.takeWord("traits")       ? &body.traits.forcedCount
                                              : args.takeWord("exceptions") ? &body.forcedExceptionCount
                                                                            : nullptr;
            if (!target) {
                args.expected("traits or exceptions");
                return LineResult::Failed;
            }
            *target = countLine(args);
            return result(target->has_value());
        }
        // Anything else is tried as a trait line with no owner.
        return assembleTraitLine(m_builder, context, statement, 0, body.traits, -1);
    }

    bool end(AssemblyContext& context) override {
        m_builder.setPrivateScope(-1);
        // finish receives the header, the exceptions and the body, and completes the body from the
        // code lines collected so far.
        return m_code.finish(context, m_header, m_exceptions, m_builder.model().bodies[m_index]);
    }

private:
    BlockBuilder& m_builder;
    size_t m_index;
    BodyHeaderSource m_header;
    BlockCodeAssembler m_code;
    std::vector<ExceptionSource> m_exceptions;
};

} // namespace

// `first` is the index of the trait keyword: 0 for a plain line, 1 after `static`. A non-negative
// `owner` is a class index that is recorded as the owner of method-like traits.
Block::LineResult assembleTraitLine(BlockBuilder& builder, AssemblyContext& context,
                                    const Statement& statement, size_t first, BlockTraitList& list,
                                    int64_t owner) {
    // A line with no token at the trait position is not a trait line.
    if (statement.tokens.size() <= first) {
        return Block::LineResult::NotHandled;
    }
    const Token& keyword = statement.tokens[first];
    const TraitWord* word = nullptr;
    for (const TraitWord& row : kTraitWords) {
        word = keyword.isWord(row.word) ? &row : word;
    }
    // An unknown keyword at token 0 returns NotHandled, so the caller decides what happens to the
    // line. After `static`, a trait is required, so the same case is an error.
    if (!word && !keyword.isWord("trait")) {
        return first == 0 ? Block::LineResult::NotHandled
                          : (context.error("static: expected a trait"), Block::LineResult::Failed);
    }
    Arguments args(context, statement, first + 1);
    BlockTrait trait;
    auto name = builder.parseNameRef(args);
    if (!name) {
        return Block::LineResult::Failed;
    }
    trait.name = *name;
    if (!word) {
        // trait NAME kind K DATA...: the kind byte and the bytes after it as written.
        auto kind = args.takeWord("kind") ? args.integer("a kind byte", 0, 255) : std::nullopt;
        if (!kind) {
            // If the integer parse has already reported an error, no second message is added.
            if (!context.failed()) {
                args.expected("kind K");
            }
            return Block::LineResult::Failed;
        }
        trait.kindByte = static_cast<uint8_t>(*kind);
        trait.rawData.emplace();
        if (!args.data(*trait.rawData)) {
            return Block::LineResult::Failed;
        }
        list.traits.push_back(std::move(trait));
        return Block::LineResult::Handled;
    }
    trait.kindByte = word->kind;
    // Slot and const traits take a type and a value; the other kinds name a class or method as
    // their target.
    const bool isSlot = word->kind == trait_kind::kSlot || word->kind == trait_kind::kConst;
    if (!isSlot) {
        auto target =
            word->kind == trait_kind::kClass ? builder.parseClassRef(args) : builder.parseMethodRef(args);
        if (!target) {
            return Block::LineResult::Failed;
        }
        trait.target = *target;
        // Only method, getter and setter traits record an owner; class traits point at classes,
        // not methods.
        if (word->kind != trait_kind::kClass && owner >= 0) {
            builder.setMethodOwner(*target, owner);
        }
    }
    while (!args.atEnd()) {
        bool taken = false;
        if (!traitAttribute(builder, args, trait, taken)) {
            return Block::LineResult::Failed;
        }
        if (taken) {
            continue;
        }
        // Slot, const and class traits spell the number `id`, and the method kinds spell it
        // `disp`. Both forms are stored in trait.id.
        const bool isId = args.takeWord(isSlot || word->kind == trait_kind::kClass ? "id" : "disp");
        if (isId) {
            auto id = args.integer("an id", 0, UINT32_MAX);
            if (!id) {
                return Block::LineResult::Failed;
            }
            trait.id = static_cast<uint32_t>(*id);
        } else if (isSlot && args.takeWord("type")) {
            auto type = builder.parseNameRef(args);
            if (!type) {
                return Block::LineResult::Failed;
            }
            // For slot traits, target holds the type name.
            trait.target = *type;
        } else if (isSlot && args.takeWord("value")) {
            auto value = builder.parseValue(args);
            if (!value) {
                return Block::LineResult::Failed;
            }
            trait.value = *value;
        } else {
            args.expected(isSlot ? "id, type, value, final, override or meta"
                                 : "an id, final, override or meta");
            return Block::LineResult::Failed;
        }
    }
    list.traits.push_back(std::move(trait));
    return Block::LineResult::Handled;
}

bool openClassBlock(BlockBuilder& builder, AssemblyContext& context, Arguments& args) {
    BlockModel& model = builder.model();
    // The new class's index is the next instance position. The label is defined with it before
    // anything is pushed.
    const auto index = static_cast<uint32_t>(model.instances.size());
    auto label = args.word("a class label");
    if (!label || !builder.defineClass(args, *label, index)) {
        return false;
    }
    BlockInstance instance;
    auto name = builder.parseNameRef(args);
    if (!name) {
        return false;
    }
    instance.name = *name;
    uint8_t rawFlags = 0;
    while (!args.atEnd()) {
        if (args.takeWord("base")) {
            auto base = builder.parseNameRef(args);
            if (!base) {
                return false;
            }
            instance.base = *base;
        } else if (args.takeWord("sealed")) {
            instance.flags |= instance_flag::kSealed;
        } else if (args.takeWord("final")) {
            instance.flags |= instance_flag::kFinal;
        } else if (args.takeWord("interface")) {
            instance.flags |= instance_flag::kInterface;
        } else if (args.takeWord("protected")) {
            auto ns = builder.parseNamespaceRef(args);
            if (!ns) {
                return false;
            }
            instance.flags |= instance_flag::kProtected;
            instance.protectedNamespace = *ns;
        } else if (args.takeWord("implements")) {
            if (!builder.parseList(args, instance.interfaces,
                                   [&](Arguments& a) { return builder.parseNameRef(a); })) {
                return false;
            }
        } else if (args.takeWord("flags")) {
            auto flags = args.integer("a flags byte", 0, 255);
            if (!flags) {
                return false;
            }
            rawFlags = static_cast<uint8_t>(*flags);
        } else {
            return args.expected("base, sealed, final, interface, protected, implements or flags");
        }
    }
    // The flags byte is ORed in after the loop, so it adds to the named flags rather than
    // replacing them.
    instance.flags |= rawFlags;
    model.instances.push_back(std::move(instance));
    // A class part is pushed alongside each instance so that the two vectors stay the same length
    // and pair by index.
    model.classes.emplace_back();
    context.pushBlock(std::make_unique<ClassBlock>(builder, index));
    return true;
}

bool openScriptBlock(BlockBuilder& builder, AssemblyContext& context, Arguments& args) {
    auto method = builder.parseMethodRef(args);
    if (!method || !args.finish()) {
        return false;
    }
    builder.model().scripts.push_back(BlockScript{*method, {}});
    context.pushBlock(std::make_unique<ScriptBlock>(builder, builder.model().scripts.size() - 1));
    return true;
}

bool openBodyBlock(BlockBuilder& builder, AssemblyContext& context, Arguments& args) {
    BlockBody body;
    BodyHeaderSource header;
    auto method = builder.parseMethodRef(args);
    if (!method) {
        return false;
    }
    body.method = *method;
    while (!args.atEnd()) {
        // The header numbers go into BodyHeaderSource and `length` goes into
        // body.forcedCodeLength; the first word that matches is consumed.
        std::optional<uint32_t>* field = args.takeWord("maxstack")    ? &header.maxStack
                                         : args.takeWord("locals")    ? &header.localCount
                                         : args.takeWord("initscope") ? &header.initScopeDepth
                                         : args.takeWord("maxscope")  ? &header.maxScopeDepth
                                         : args.takeWord("length")    ? &body.forcedCodeLength
                                                                      : nullptr;
        if (field) {
            auto value = args.integer("a number", 0, UINT32_MAX);
            if (!value) {
                return false;
            }
            *field = static_cast<uint32_t>(*value);
        } else if (args.takeWord("unchecked")) {
            header.unchecked = true;
        } else {
            return args.expected("maxstack, locals, initscope, maxscope, length or unchecked");
        }
    }
    // The body is pushed before the block is created, because the BodyBlock constructor reads
    // bodies[index].method.
    builder.model().bodies.push_back(std::move(body));
    context.pushBlock(std::make_unique<BodyBlock>(builder, builder.model().bodies.size() - 1, header));
    return true;
}

} // namespace vexel::assembler
