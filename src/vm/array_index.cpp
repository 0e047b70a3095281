// The array index test of the bytecode engine's strings.
#include "vm/array_index.h"

namespace vexel::vm {

std::optional<uint32_t> arrayIndexOf(std::u16string_view text) {
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    if (text[0] == u'0')
        return text.size() == 1 ? std::optional<uint32_t>(0) : std::nullopt;
    uint64_t value = 0;
    for (char16_t unit : text) {
        if (unit < u'0' || unit > u'9')
            return std::nullopt;
        value = value * 10 + (unit - u'0');
    }
    // Ten digits pass 4294967295 only by being at or above it, which the value shows exactly.
    if (value >= 0xFFFFFFFFu)
        return std::nullopt;
    return uint32_t(value);
}

} // namespace vexel::vm
