// BlockCodeAssembler: the code of one method body, assembled from mnemonic lines.
//
// Lines are mnemonics of the instruction table (src/vm/instruction_table.h) in lower case with
// their operands, labels (`name:`), and `raw DATA...` for bytes written as they are. Branches
// name a label or give their offset as a number. finish() resolves the branches and the
// exception entries, computes the header fields the source did not force (the operand stack
// and scope depths by following every path through the code, the local count from the
// registers used and the signature), and checks the layout that the block reader and the
// verifier expect unless the body is marked unchecked.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vexel-asm/arguments.h"
#include "vexel-asm/block_builder.h"
#include "vexel-asm/block_bytes.h"
#include "vexel-asm/source_location.h"
#include "vm/instruction_table.h"

namespace vexel::assembler {

// A code position written in the source: a label or a number.
struct CodePosition {
    std::string label;
    uint32_t offset = 0;
};

struct ExceptionSource {
    CodePosition from;
    CodePosition to;
    CodePosition target;
    uint32_t type = 0;
    uint32_t variable = 0;
    SourceLocation location;
};

// Header fields that the source gave; the others are computed.
struct BodyHeaderSource {
    std::optional<uint32_t> maxStack;
    std::optional<uint32_t> localCount;
    std::optional<uint32_t> initScopeDepth;
    std::optional<uint32_t> maxScopeDepth;
    bool unchecked = false;
};

class BlockCodeAssembler {
public:
    explicit BlockCodeAssembler(BlockBuilder& builder) : m_builder(builder) {}

    // Whether the statement is a label or an instruction line (its first word is a mnemonic or
    // `raw`); other lines belong to the body block.
    static bool claims(const Statement& statement);
    bool assembleLine(Arguments& args);

    bool parsePosition(Arguments& args, CodePosition& out);

    // Fills the body's code, exceptions and header fields. Returns false after an error.
    bool finish(AssemblyContext& context, const BodyHeaderSource& header,
                std::vector<ExceptionSource>& exceptions, BlockBody& body);

private:
    struct Instruction {
        uint32_t offset = 0;
        uint32_t length = 0;
        const vm::InstructionInfo* info = nullptr; // null for raw bytes
        uint32_t extraPops = 0;
        std::vector<uint32_t> targets;
    };
    struct Fixup {
        size_t instruction;
        size_t field;  // where the s24 goes
        uint32_t base; // the offset the branch is relative to
        std::string label;
        SourceLocation location;
    };

    bool operand(Arguments& args, vm::OperandKind kind, Instruction& instruction, uint32_t& countOperand);
    bool branchOperand(Arguments& args, uint32_t base);
    std::optional<uint32_t> resolve(AssemblyContext& context, const CodePosition& position,
                                    const SourceLocation& location);
    void computeDepths(uint32_t& maxStack, uint32_t& maxScope,
                       const std::vector<uint32_t>& handlerOffsets) const;
    bool checkLayout(AssemblyContext& context, const std::vector<BlockException>& exceptions) const;

    BlockBuilder& m_builder;
    BlockByteWriter m_code;
    std::vector<Instruction> m_instructions;
    std::map<std::string, uint32_t, std::less<>> m_labels;
    std::vector<Fixup> m_fixups;
    uint32_t m_registers = 0; // one more than the highest register named
    bool m_hasRaw = false;
};

} // namespace vexel::assembler
