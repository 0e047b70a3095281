// The mnemonic lookup of the instruction table, by a sorted index built once.
#include "vm/instruction_table.h"

#include <algorithm>
#include <vector>

namespace vexel::vm {

const InstructionInfo* findInstructionByMnemonic(std::string_view mnemonic) {
    // Built on the first call only, through a function-local static, so later calls reuse these
    // pointers into kInstructionInfos, sorted by mnemonic.
    static const std::vector<const InstructionInfo*> sorted = [] {
        std::vector<const InstructionInfo*> rows;
        for (const InstructionInfo& info : kInstructionInfos) {
            rows.push_back(&info);
        }
        std::sort(rows.begin(), rows.end(), [](const InstructionInfo* a, const InstructionInfo* b) {
            return a->mnemonic < b->mnemonic;
        });
        return rows;
    }();
    auto at = std::lower_bound(
        sorted.begin(), sorted.end(), mnemonic,
        [](const InstructionInfo* row, std::string_view key) { return row->mnemonic < key; });
    // lower_bound finds the first row whose mnemonic is not below the key, and that row is the
    // answer only if it is equal: "jum" lands on "jump" and returns null.
    return at != sorted.end() && (*at)->mnemonic == mnemonic ? *at : nullptr;
}

} // namespace vexel::vm
