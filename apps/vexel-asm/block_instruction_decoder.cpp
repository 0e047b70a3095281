// Instruction decoding with bounded reads.
#include "vexel-asm/block_instruction_decoder.h"

#include "vexel-asm/block_bytes.h"

namespace vexel::assembler {

using vm::OperandKind;
using vm::OperandLayout;

// The reader is bounded to the code from offset on. The default result, length 1 with null info,
// lets decodeCode step a single raw byte past anything undecodable.
DecodedInstruction decodeInstruction(std::span<const uint8_t> code, uint32_t offset) {
    DecodedInstruction out;
    out.offset = offset;
    out.length = 1;
    BlockByteReader in(code.subspan(offset));
    const vm::InstructionInfo* info = vm::findInstruction(in.u8());
    if (!info) {
        return out;
    }
    bool canonical = true;
    // Each branch keeps the written relative offset as an operand and base plus that offset as its
    // absolute target.
    auto branch = [&](int64_t base) {
        const int32_t relative = in.s24();
        out.operands.push_back(relative);
        out.targets.push_back(static_cast<uint32_t>(base + relative));
    };
    if (info->layout == OperandLayout::Switch) {
        branch(offset);
        const uint32_t count = in.varint();
        canonical = !in.lastVarintWasLong();
        out.operands.push_back(count);
        // Count n means n + 1 case fields of 3 bytes each, so count 2 needs 9 bytes. The 64-bit
        // arithmetic keeps count UINT32_MAX from wrapping, and a short code is rejected before the
        // loop runs.
        if ((static_cast<uint64_t>(count) + 1) * 3 > in.remaining()) {
            return out;
        }
        for (uint64_t i = 0; i <= count && !in.failed(); ++i) {
            branch(offset);
        }
    } else {
        const vm::OperandLayoutInfo& layout = vm::operandLayoutInfo(info->layout);
        for (size_t i = 0; i < layout.count; ++i) {
            switch (layout.kinds[i]) {
            case OperandKind::Byte:
                out.operands.push_back(in.u8());
                break;
            case OperandKind::SignedByte:
                out.operands.push_back(static_cast<int8_t>(in.u8()));
                break;
            case OperandKind::Branch:
                // position() is the field's start inside the subspan. Adding offset and 3 gives
                // the absolute end of the field, which is the base for ordinary branches.
                branch(static_cast<int64_t>(offset) + static_cast<int64_t>(in.position()) + 3);
                break;
            default:
                out.operands.push_back(in.varint());
                canonical = canonical && !in.lastVarintWasLong();
                break;
            }
        }
    }
    // A truncated operand or an over-long varint drops the decoding. This keeps the raw bytes as
    // they are, since re-encoding the value would write fewer bytes.
    if (in.failed() || !canonical) {
        out.operands.clear();
        out.targets.clear();
        return out;
    }
    out.info = info;
    out.length = static_cast<uint32_t>(in.position());
    return out;
}

// Each item is at least one byte long, so the offset always advances and the loop ends.
std::vector<DecodedInstruction> decodeCode(std::span<const uint8_t> code) {
    std::vector<DecodedInstruction> out;
    uint32_t offset = 0;
    while (offset < code.size()) {
        out.push_back(decodeInstruction(code, offset));
        offset += out.back().length;
    }
    return out;
}

} // namespace vexel::assembler
