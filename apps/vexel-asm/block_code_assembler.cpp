// BlockCodeAssembler: mnemonic lines to code bytes, branch resolution and header fields.
#include "vexel-asm/block_code_assembler.h"

#include <algorithm>
#include <set>

#include "vexel-asm/assembly_context.h"

namespace vexel::assembler {
namespace {

using vm::InstructionInfo;
using vm::OperandKind;
using vm::OperandLayout;
using vm::StackExtra;

// The s24 range.
constexpr int64_t kMaxBranch = (1 << 23) - 1;
constexpr int64_t kMinBranch = -(1 << 23);

// A label line is exactly two tokens, a word and then ':'. So `loop:` is a label, while `loop:
// jump x` is not, and a label never shares a line with an instruction.
bool isLabelLine(const Statement& statement) {
    return statement.tokens.size() == 2 && statement.tokens[0].kind == TokenKind::Word &&
           statement.tokens[1].isPunctuation(':');
}

} // namespace

// assembleLine dereferences the table lookup for any non-label, non-raw line without a null check,
// so it depends on this filter having admitted only known mnemonics.
bool BlockCodeAssembler::claims(const Statement& statement) {
    if (isLabelLine(statement)) {
        return true;
    }
    const std::string_view head = statement.head();
    return head == "raw" || vm::findInstructionByMnemonic(head) != nullptr;
}

// A word becomes a label that resolve() looks up later. Otherwise an integer from 0 to UINT32_MAX
// becomes a fixed offset and the label stays empty, which resolve() takes to mean "use the
// number".
bool BlockCodeAssembler::parsePosition(Arguments& args, CodePosition& out) {
    const Token* token = args.peek();
    if (token && token->kind == TokenKind::Word) {
        out.label = token->text;
        args.take();
        return true;
    }
    auto value = args.integer("a label or a code offset", 0, UINT32_MAX);
    if (!value) {
        return false;
    }
    out.offset = static_cast<uint32_t>(*value);
    return true;
}

// An s24 branch operand relative to `base`: a label, resolved at finish(), or the offset as a
// number (which may point anywhere, for code that is broken on purpose).
bool BlockCodeAssembler::branchOperand(Arguments& args, uint32_t base) {
    const Token* token = args.peek();
    // assembleLine pushes the instruction before parsing its operands, so back() is the
    // instruction that owns this branch.
    Instruction& instruction = m_instructions.back();
    // A label may be defined after the branch that names it. So the field's position is recorded,
    // three zero bytes hold its place, and finish() patches them once every label is known.
    if (token && token->kind == TokenKind::Word) {
        m_fixups.push_back(
            Fixup{m_instructions.size() - 1, m_code.size(), base, token->text, args.context().location()});
        args.take();
        m_code.s24(0);
        return true;
    }
    // A numeric offset is written at once and its target computed now. For example, base 10 and
    // offset -4 give target 6, which computeDepths follows and checkLayout checks.
    auto value = args.integer("a label or a branch offset", kMinBranch, kMaxBranch);
    if (!value) {
        return false;
    }
    m_code.s24(static_cast<int32_t>(*value));
    instruction.targets.push_back(static_cast<uint32_t>(static_cast<int64_t>(base) + *value));
    return true;
}

// Each operand kind reads, range-checks and writes its own encoding. The pool and index kinds
// share the varint write at the end. countOperand keeps the value of the last Number, Register or
// Handler operand for the stack extras in assembleLine.
bool BlockCodeAssembler::operand(Arguments& args, OperandKind kind, Instruction& instruction,
                                 uint32_t& countOperand) {
    std::optional<int64_t> number;
    std::optional<uint32_t> index;
    switch (kind) {
    case OperandKind::Byte:
        number = args.integer("a byte", 0, 255);
        if (number) {
            m_code.u8(static_cast<uint8_t>(*number));
        }
        return number.has_value();
    case OperandKind::SignedByte:
        // Masking lets -128..-1 and 128..255 share bytes. For example, -1 and 255 both become
        // 0xFF.
        number = args.integer("a byte from -128 to 255", -128, 255);
        if (number) {
            m_code.u8(static_cast<uint8_t>(*number & 0xFF));
        }
        return number.has_value();
    case OperandKind::Varint:
        // Negative values are written as their two's-complement bits, so -1 becomes the five bytes
        // FF FF FF FF 0F.
        number = args.integer("a 32-bit integer", INT32_MIN, UINT32_MAX);
        if (number) {
            m_code.varint(static_cast<uint32_t>(*number));
        }
        return number.has_value();
    case OperandKind::Number:
    case OperandKind::Register:
    case OperandKind::Handler:
        number = args.integer(kind == OperandKind::Register ? "a register" : "a number", 0, UINT32_MAX);
        if (!number) {
            return false;
        }
        if (kind == OperandKind::Register) {
            // Naming register n needs n + 1 locals. The int64 addition and the min keep register
            // UINT32_MAX from wrapping the count to 0.
            m_registers = std::max<uint32_t>(
                m_registers, static_cast<uint32_t>(std::min<int64_t>(*number + 1, UINT32_MAX)));
        }
        countOperand = static_cast<uint32_t>(*number);
        m_code.varint(countOperand);
        return true;
    case OperandKind::Name:
        // Indexes are 1-based into names because entry 0 is implicit. A runtime name kind pops its
        // parts off the operand stack, so extraPops grows by runtimeNameParts. Raw names and
        // out-of-range indexes add nothing.
        index = m_builder.parseNameRef(args);
        if (index && *index >= 1 && *index <= m_builder.model().names.size() &&
            !m_builder.model().names[*index - 1].raw) {
            instruction.extraPops +=
                static_cast<uint32_t>(runtimeNameParts(m_builder.model().names[*index - 1].kind));
        }
        break;
    case OperandKind::String:
        index = m_builder.parseStringRef(args);
        break;
    case OperandKind::Int:
        index = m_builder.parseIntegerRef(args);
        break;
    case OperandKind::Uint:
        index = m_builder.parseUnsignedRef(args);
        break;
    case OperandKind::Double:
        index = m_builder.parseDoubleRef(args);
        break;
    case OperandKind::Namespace:
        index = m_builder.parseNamespaceRef(args);
        break;
    case OperandKind::Method:
        index = m_builder.parseMethodRef(args);
        break;
    case OperandKind::Class:
        index = m_builder.parseClassRef(args);
        break;
    case OperandKind::Branch:
        // An ordinary branch is relative to the end of its own 3-byte field, which is the current
        // size plus 3.
        return branchOperand(args, static_cast<uint32_t>(m_code.size() + 3));
    }
    if (!index) {
        return false;
    }
    m_code.varint(*index);
    return true;
}

bool BlockCodeAssembler::assembleLine(Arguments& args) {
    const Statement& statement = args.statement();
    if (isLabelLine(statement)) {
        const std::string& label = statement.tokens[0].text;
        // A label's value is the current code size, the offset of the next instruction. A second
        // definition of the same name is rejected rather than moved.
        if (!m_labels.emplace(label, static_cast<uint32_t>(m_code.size())).second) {
            return args.error("'" + label + "' is already a label of this body");
        }
        return true;
    }
    Instruction instruction;
    instruction.offset = static_cast<uint32_t>(m_code.size());
    // Raw bytes form one item with null info. Arbitrary bytes can break instruction boundaries, so
    // m_hasRaw later turns off the layout checks.
    if (statement.head() == "raw") {
        m_hasRaw = true;
        if (!args.data(m_code.bytes())) {
            return false;
        }
        instruction.length = static_cast<uint32_t>(m_code.size()) - instruction.offset;
        m_instructions.push_back(instruction);
        return true;
    }
    const InstructionInfo* info = vm::findInstructionByMnemonic(statement.head());
    instruction.info = info;
    m_instructions.push_back(instruction);
    m_code.u8(static_cast<uint8_t>(info->opcode));
    const int implicit = vm::implicitRegister(info->opcode);
    if (implicit >= 0) {
        m_registers = std::max<uint32_t>(m_registers, static_cast<uint32_t>(implicit + 1));
    }
    uint32_t count = 0;
    // Unlike ordinary branches, every switch offset is relative to the opcode byte, so all the
    // fields share one base.
    if (info->layout == OperandLayout::Switch) {
        // switch DEFAULT CASE0 CASE1 ...: offsets from the opcode byte, n + 1 cases.
        const uint32_t base = instruction.offset;
        if (!branchOperand(args, base)) {
            return false;
        }
        const size_t casesStart = m_code.size();
        const size_t fixupsBefore = m_fixups.size();
        uint32_t cases = 0;
        while (!args.atEnd()) {
            ++cases;
            if (!branchOperand(args, base)) {
                return false;
            }
        }
        // The count is written as cases - 1, so zero cases would wrap to UINT32_MAX.
        if (cases == 0) {
            return args.error("a switch needs at least one case after its default");
        }
        // The case count goes before the case offsets: move them (and their fixups) behind it.
        std::vector<uint8_t> written(m_code.bytes().begin() + static_cast<std::ptrdiff_t>(casesStart),
                                     m_code.bytes().end());
        // For example, with three cases the nine case bytes are cut, varint 2 (one byte) is
        // written, and they are appended back. This gives shift 1, and every label fixup of these
        // cases moves one byte. Numeric offsets need no change because their base is the opcode.
        m_code.bytes().resize(casesStart);
        m_code.varint(cases - 1);
        const size_t shift = m_code.size() - casesStart;
        m_code.append(written);
        for (size_t i = fixupsBefore; i < m_fixups.size(); ++i) {
            m_fixups[i].field += shift;
        }
    } else {
        // Operands are read in the order of the table's layout. The first one that fails stops the
        // line.
        const vm::OperandLayoutInfo& layout = vm::operandLayoutInfo(info->layout);
        for (size_t i = 0; i < layout.count; ++i) {
            if (!operand(args, layout.kinds[i], m_instructions.back(), count)) {
                return false;
            }
        }
    }
    Instruction& added = m_instructions.back();
    // count is the argument or pair count read from the operands. Pairs pop two values each, so
    // count 3 adds 6 pops.
    switch (info->extra) {
    case StackExtra::Argc:
    case StackExtra::RuntimeNameArgc:
        added.extraPops += count;
        break;
    case StackExtra::Pairs:
        added.extraPops += 2 * count;
        break;
    default:
        break;
    }
    // The length covers the opcode and every operand, including a switch's count. computeDepths
    // uses it to find the fall-through instruction.
    added.length = static_cast<uint32_t>(m_code.size()) - added.offset;
    return args.finish();
}

// An empty label means the position was a number, which is returned unchecked. An unknown label is
// reported at the given location.
std::optional<uint32_t> BlockCodeAssembler::resolve(AssemblyContext& context, const CodePosition& position,
                                                    const SourceLocation& location) {
    if (position.label.empty()) {
        return position.offset;
    }
    auto at = m_labels.find(position.label);
    if (at == m_labels.end()) {
        context.errorAt(location, "no label '" + position.label + "' in this body");
        return std::nullopt;
    }
    return at->second;
}

bool BlockCodeAssembler::finish(AssemblyContext& context, const BodyHeaderSource& header,
                                std::vector<ExceptionSource>& exceptions, BlockBody& body) {
    std::vector<uint8_t>& code = m_code.bytes();
    // Each fixup gets target minus base, written little-endian in 24 bits. For example, label 20
    // with base 14 gives 06 00 00, and label 8 with base 14 gives FA FF FF.
    for (const Fixup& fixup : m_fixups) {
        auto target = resolve(context, CodePosition{fixup.label, 0}, fixup.location);
        if (!target) {
            return false;
        }
        const int64_t offset = static_cast<int64_t>(*target) - static_cast<int64_t>(fixup.base);
        if (offset < kMinBranch || offset > kMaxBranch) {
            return context.errorAt(fixup.location,
                                   "the branch to '" + fixup.label + "' is too far for 24 bits");
        }
        const auto bits = static_cast<uint32_t>(offset);
        code[fixup.field] = static_cast<uint8_t>(bits & 0xFF);
        code[fixup.field + 1] = static_cast<uint8_t>((bits >> 8) & 0xFF);
        code[fixup.field + 2] = static_cast<uint8_t>((bits >> 16) & 0xFF);
        m_instructions[fixup.instruction].targets.push_back(*target);
    }
    // The code is copied only after every fixup is patched, and the first unresolved label stops
    // before this.
    body.code = code;
    std::vector<uint32_t> handlers;
    // For each entry, from, to and target are resolved in turn, and the first failure stops.
    // Handler offsets are gathered so that computeDepths also walks the handler code.
    for (const ExceptionSource& source : exceptions) {
        auto from = resolve(context, source.from, source.location);
        auto to = from ? resolve(context, source.to, source.location) : std::nullopt;
        auto target = to ? resolve(context, source.target, source.location) : std::nullopt;
        if (!target) {
            return false;
        }
        body.exceptions.push_back(BlockException{*from, *to, *target, source.type, source.variable});
        handlers.push_back(*target);
    }
    uint32_t maxStack = 0;
    uint32_t maxScope = 0;
    computeDepths(maxStack, maxScope, handlers);
    // A value forced by the header wins. The default scope depth is initScopeDepth plus the
    // deepest scope growth that was found.
    body.maxStack = header.maxStack.value_or(maxStack);
    body.initScopeDepth = header.initScopeDepth.value_or(0);
    body.maxScopeDepth = header.maxScopeDepth.value_or(body.initScopeDepth + maxScope);

    // Registers 0 ... n hold the receiver and the parameters; flags 0x01 and 0x04 fill register n + 1.
    uint32_t locals = m_registers;
    const std::vector<BlockMethod>& methods = m_builder.model().methods;
    // The method index is 0-based, and raw signatures are skipped. For example, two parameters
    // with kRest give a frame of 4: the receiver, two parameters and the rest array.
    if (body.method < methods.size() && !methods[body.method].raw) {
        const BlockMethod& method = methods[body.method];
        uint32_t frame = static_cast<uint32_t>(method.paramTypes.size()) + 1;
        if (method.flags & (method_flag::kArguments | method_flag::kRest)) {
            ++frame;
        }
        locals = std::max(locals, frame);
    }
    // The local count is never below 1, even for a body that names no register.
    body.localCount = header.localCount.value_or(std::max<uint32_t>(locals, 1));
    // Raw bytes or an unchecked header skip checkLayout, so bytes broken on purpose can be
    // written.
    if (header.unchecked || m_hasRaw) {
        return true;
    }
    return checkLayout(context, body.exceptions);
}

// The deepest operand stack and scope stack over every path from the start and from each
// handler (entered with the thrown value on an empty stack and no scopes).
void BlockCodeAssembler::computeDepths(uint32_t& maxStack, uint32_t& maxScope,
                                       const std::vector<uint32_t>& handlerOffsets) const {
    // A worklist walks the code, visiting each instruction once with the depths of the first path
    // that reaches it. Later paths with other depths are not looked at again.
    std::map<uint32_t, size_t> byOffset;
    for (size_t i = 0; i < m_instructions.size(); ++i) {
        byOffset.emplace(m_instructions[i].offset, i);
    }
    std::vector<bool> seen(m_instructions.size(), false);
    struct Entry {
        uint32_t offset;
        int64_t stack;
        int64_t scope;
    };
    std::vector<Entry> work{{0, 0, 0}};
    for (uint32_t handler : handlerOffsets) {
        // A handler starts with the thrown value as its only stack entry.
        work.push_back({handler, 1, 0});
    }
    int64_t deepest = 0;
    int64_t deepestScope = 0;
    while (!work.empty()) {
        Entry entry = work.back();
        work.pop_back();
        auto at = byOffset.find(entry.offset);
        // Offsets that are not an instruction start, or that lie past the code, are skipped here.
        // checkLayout reports them.
        if (at == byOffset.end() || seen[at->second]) {
            continue;
        }
        seen[at->second] = true;
        const Instruction& instruction = m_instructions[at->second];
        int64_t stack = entry.stack;
        int64_t scope = entry.scope;
        deepest = std::max(deepest, stack);
        if (instruction.info) {
            // The stack is clamped at 0 so that underflow does not turn negative. For example,
            // stack 1 with 2 pops and 1 push gives 1.
            stack = std::max<int64_t>(0, stack - instruction.info->pops - instruction.extraPops) +
                    instruction.info->pushes;
            scope = std::max<int64_t>(0, scope + instruction.info->scope);
        }
        deepest = std::max(deepest, stack);
        deepestScope = std::max(deepestScope, scope);
        for (uint32_t target : instruction.targets) {
            work.push_back({target, stack, scope});
        }
        // A raw item has unknown flow, so it is assumed to fall through to the next offset.
        if (!instruction.info || vm::fallsThrough(*instruction.info)) {
            work.push_back({instruction.offset + instruction.length, stack, scope});
        }
    }
    maxStack = static_cast<uint32_t>(deepest);
    maxScope = static_cast<uint32_t>(deepestScope);
}

bool BlockCodeAssembler::checkLayout(AssemblyContext& context,
                                     const std::vector<BlockException>& exceptions) const {
    const std::string hint = " (mark the body 'unchecked' to write it anyway)";
    if (m_instructions.empty()) {
        return context.error("the body has no code" + hint);
    }
    if (m_instructions.front().info && m_instructions.front().info->opcode == vm::Opcode::CONSTRUCT_SUPER) {
        return context.error("a body may not begin with construct_super" + hint);
    }
    // Dereferencing info is only reached without raw items, because finish() skips the check when
    // there are raw bytes, so every info here is non-null.
    if (vm::fallsThrough(*m_instructions.back().info)) {
        return context.error("the last instruction lets control run past the end of the code" + hint);
    }
    // Targets must be exact instruction starts. A branch into the middle of an operand fails the
    // check.
    std::set<uint32_t> starts;
    for (const Instruction& instruction : m_instructions) {
        starts.insert(instruction.offset);
    }
    for (const Instruction& instruction : m_instructions) {
        for (uint32_t target : instruction.targets) {
            if (!starts.count(target)) {
                return context.error("the branch at offset " + std::to_string(instruction.offset) +
                                     " does not land on an instruction" + hint);
            }
        }
    }
    const auto length = static_cast<uint32_t>(m_code.size());
    for (const BlockException& entry : exceptions) {
        // Entries must satisfy from <= to <= target <= code length. For example, from 0, to 10 and
        // target 12 in 20 bytes passes, while to 15 with target 12 fails.
        if (!(entry.from <= entry.to && entry.to <= entry.target && entry.target <= length)) {
            return context.error("an exception entry needs from <= to <= target <= the code length" + hint);
        }
        if (!starts.count(entry.target)) {
            return context.error("an exception handler must start at an instruction" + hint);
        }
    }
    return true;
}

} // namespace vexel::assembler
