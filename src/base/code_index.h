// makeCodeIndex: the index from codes to rows of a code table (tags, actions, instructions),
// built at compile time so that a lookup is one array read; -1 marks codes without a row.
#pragma once

#include <array>
#include <cstddef>

namespace vexel {

template <class Entry, size_t Size, class Rows, class CodeOf>
constexpr std::array<Entry, Size> makeCodeIndex(const Rows& rows, CodeOf codeOf) {
    std::array<Entry, Size> index{};
    for (Entry& entry : index) {
        entry = -1;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        index[codeOf(rows[i])] = static_cast<Entry>(i);
    }
    return index;
}

} // namespace vexel
