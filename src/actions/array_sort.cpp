// sort and sortOn of Array: an index quicksort over a rooted snapshot of the elements.
#include "actions/array_sort.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "actions/conversions.h"
#include "actions/interpreter.h"
#include "actions/member_access.h"

namespace vexel::actions {
namespace {

// Values kept in native memory across calls into script, rooted for the collector.
class RootedValues {
public:
    RootedValues(Collector& collector, size_t count)
        : m_values(count, ScriptValue::undefined()),
          m_root(collector, m_values.data(), m_values.size() * sizeof(ScriptValue)) {}
    ScriptValue& operator[](size_t index) { return m_values[index]; }
    ScriptValue operator[](size_t index) const { return m_values[index]; }

private:
    std::vector<ScriptValue> m_values;
    GcRootArea m_root;
};

ScriptValue withoutHole(ScriptValue value) {
    return value == ScriptArray::kHole ? ScriptValue::undefined() : value;
}

// How one key compares: its options, and whether its order is reversed (DESCENDING given per
// field to sortOn; a single DESCENDING reverses the sorted indices instead).
struct SortKey {
    int32_t options = 0;
    bool reversed = false;
};

class Sorter {
public:
    // One key per sortOn field (`fieldCount` of them), or one for sort, whose key is the element.
    Sorter(NativeCall& call, uint32_t count, ScriptValue comparator, std::vector<SortKey> keys,
           size_t fieldCount)
        : m_call(call), m_count(count), m_comparator(comparator),
          m_hasComparator(functionOf(comparator) != nullptr), m_keys(std::move(keys)),
          m_elements(call.context.runtime->collector(), count),
          m_keyValues(call.context.runtime->collector(), size_t{count} * fieldCount) {}

    // The snapshot; sortOn reads each element's fields (getters may run script). False when a
    // script stopped it.
    bool load(const ScriptArray& array, const std::vector<ScriptName*>& fields) {
        for (uint32_t i = 0; i < m_count; ++i) {
            m_elements[i] = i < array.storedCount() ? array.storedAt(i) : ScriptArray::kHole;
        }
        for (uint32_t i = 0; i < m_count && !fields.empty(); ++i) {
            const ScriptValue element = withoutHole(m_elements[i]);
            for (size_t field = 0; field < fields.size(); ++field) {
                m_keyValues[size_t{i} * fields.size() + field] =
                    getMemberOfValue(m_call.context, element, fields[field]);
                if (noteStop()) {
                    return false;
                }
            }
        }
        m_fieldKeys = !fields.empty();
        return true;
    }

    // Sorts [0, count) of `order`; false when a script stopped it.
    bool sort(std::vector<uint32_t>& order) {
        quicksort(order.data(), 0, order.size());
        return !m_stopped;
    }

    // < 0, 0 or > 0 as element a sorts before, with or after element b.
    int compare(uint32_t a, uint32_t b) {
        if (m_stopped) {
            return 0;
        }
        if (m_hasComparator) {
            const ScriptValue arguments[] = {withoutHole(m_elements[a]), withoutHole(m_elements[b])};
            ScriptValue result;
            if (!m_call.context.calls->callFunction(m_call.context, m_comparator, ScriptValue::undefined(),
                                                    arguments, result)) {
                m_stopped = true;
                return 0;
            }
            const double order = toNumber(m_call.context, result);
            noteStop();
            return order > 0 ? 1 : order < 0 ? -1 : 0;
        }
        for (size_t key = 0; key < m_keys.size(); ++key) {
            int order = compareKey(a, b, key);
            if (m_keys[key].reversed) {
                order = -order;
            }
            if (order != 0 || m_stopped) {
                return order;
            }
        }
        return 0;
    }

    ScriptValue element(uint32_t index) const { return m_elements[index]; }

private:
    bool noteStop() {
        if (m_call.context.runtime->abortRequested() || m_call.interpreter.exceptionPending()) {
            m_stopped = true;
        }
        return m_stopped;
    }

    ScriptValue keyValue(uint32_t element, size_t key) const {
        return m_fieldKeys ? m_keyValues[size_t{element} * m_keys.size() + key]
                           : withoutHole(m_elements[element]);
    }

    // The ToString form of a key, lower-cased with CASEINSENSITIVE; computed once per key.
    const std::u16string& text(uint32_t element, size_t key) {
        if (m_texts.empty()) {
            m_texts.resize(size_t{m_count} * m_keys.size());
            m_haveText.resize(size_t{m_count} * m_keys.size());
        }
        const size_t slot = size_t{element} * m_keys.size() + key;
        if (!m_haveText[slot]) {
            std::u16string converted = toText(m_call.context, keyValue(element, key));
            if (m_keys[key].options & SortOption::kCaseInsensitive) {
                converted = foldCase(converted);
            }
            m_texts[slot] = std::move(converted);
            m_haveText[slot] = true;
            noteStop();
        }
        return m_texts[slot];
    }

    int compareKey(uint32_t a, uint32_t b, size_t key) {
        const ScriptValue x = keyValue(a, key);
        const ScriptValue y = keyValue(b, key);
        if ((m_keys[key].options & SortOption::kNumeric) && x.isNumber() && y.isNumber()) {
            const double p = x.asNumber();
            const double q = y.asNumber();
            return p < q ? -1 : p > q ? 1 : 0;
        }
        const std::u16string& first = text(a, key);
        const std::u16string& second = text(b, key);
        const int order = compareText(first, second);
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }

    // The first element of each range is the pivot. Recursion takes the smaller part, so its
    // depth stays below 32; the scans never leave [lo, hi), whatever the comparisons answer.
    void quicksort(uint32_t* order, size_t lo, size_t hi) {
        while (hi - lo > 1 && !m_stopped) {
            const uint32_t pivot = order[lo];
            size_t i = lo;
            size_t j = hi;
            for (;;) {
                // Only "puts the first after the second" (a result above 0) is asked, as a
                // comparator that answers true or false expects.
                do {
                    ++i;
                } while (i < hi && compare(pivot, order[i]) > 0);
                do {
                    --j;
                } while (j > lo && compare(order[j], pivot) > 0);
                if (i >= j || m_stopped) {
                    break;
                }
                std::swap(order[i], order[j]);
            }
            std::swap(order[lo], order[j]);
            if (j - lo < hi - j - 1) {
                quicksort(order, lo, j);
                lo = j + 1;
            } else {
                quicksort(order, j + 1, hi);
                hi = j;
            }
        }
    }

    NativeCall& m_call;
    uint32_t m_count;
    ScriptValue m_comparator; // an argument of the call: rooted by the caller's argument stack
    bool m_hasComparator;
    std::vector<SortKey> m_keys;
    RootedValues m_elements;
    RootedValues m_keyValues;
    bool m_fieldKeys = false;
    bool m_stopped = false;
    std::vector<std::u16string> m_texts;
    std::vector<bool> m_haveText;
};

// Sorts and finishes: UNIQUESORT, DESCENDING, RETURNINDEXEDARRAY or the write-back.
ScriptValue runSort(NativeCall& call, ScriptArray& array, Sorter& sorter, uint32_t count, int32_t options) {
    std::vector<uint32_t> order(count);
    for (uint32_t i = 0; i < count; ++i) {
        order[i] = i;
    }
    if (!sorter.sort(order)) {
        return ScriptValue::undefined();
    }
    if (options & SortOption::kUniqueSort) {
        // Neighbours in sorted order are equal when the second does not go after the first.
        for (uint32_t i = 1; i < count; ++i) {
            const bool after = sorter.compare(order[i], order[i - 1]) > 0;
            if (call.context.runtime->abortRequested() || call.interpreter.exceptionPending()) {
                return ScriptValue::undefined();
            }
            if (!after) {
                return ScriptValue::integer(0);
            }
        }
    }
    if (options & SortOption::kDescending) {
        std::reverse(order.begin(), order.end());
    }
    if (options & SortOption::kReturnIndexedArray) {
        ScriptArray* indices = newArray(call.context);
        if (indices == nullptr || !indices->reserve(count)) {
            return ScriptValue::undefined();
        }
        for (uint32_t i = 0; i < count; ++i) {
            indices->setElement(i, ScriptValue::integer(static_cast<int32_t>(order[i])));
        }
        return ScriptValue::fromRawObject(indices);
    }
    // Comparators may have resized the array: write back no further than its length now.
    const uint32_t limit = std::min(count, array.length());
    for (uint32_t i = 0; i < limit; ++i) {
        array.setElement(i, sorter.element(order[i]));
    }
    return ScriptValue::fromRawObject(&array);
}

} // namespace

ScriptValue sortArray(NativeCall& call, ScriptArray& array) {
    const auto arguments = call.arguments;
    ScriptValue comparator = ScriptValue::undefined();
    int32_t options = 0;
    if (!arguments.empty() && functionOf(arguments[0]) != nullptr) {
        comparator = arguments[0];
        options = arguments.size() > 1 ? toInt32(call.context, arguments[1]) : 0;
    } else if (arguments.size() == 1 && arguments[0].isNumber()) {
        options = toInt32(call.context, arguments[0]);
    } else if (arguments.size() > 1) {
        options = toInt32(call.context, arguments[1]);
    }
    const uint32_t count = array.length();
    if (count > ScriptArray::kMaxElements) {
        return ScriptValue::undefined();
    }
    Sorter sorter(call, count, comparator, {SortKey{options, false}}, 0);
    if (!sorter.load(array, {})) {
        return ScriptValue::undefined();
    }
    return runSort(call, array, sorter, count, options);
}

ScriptValue sortArrayOn(NativeCall& call, ScriptArray& array) {
    const auto arguments = call.arguments;
    ExecutionContext& context = call.context;
    // The field names (interned names live as long as the player).
    std::vector<ScriptName*> fields;
    const ScriptValue fieldArgument = arguments.empty() ? ScriptValue::undefined() : arguments[0];
    if (const ScriptArray* names = asArray(fieldArgument)) {
        const uint32_t count = std::min(names->length(), names->storedCount());
        for (uint32_t i = 0; i < count; ++i) {
            ScriptName* name = toName(context, names->element(i));
            if (name == nullptr || context.runtime->abortRequested()) {
                return ScriptValue::undefined();
            }
            fields.push_back(name);
        }
    } else {
        ScriptName* name = toName(context, fieldArgument);
        if (name == nullptr) {
            return ScriptValue::undefined();
        }
        fields.push_back(name);
    }
    if (fields.empty()) {
        return ScriptValue::fromRawObject(&array);
    }
    // Options: one number for every field (DESCENDING then reverses the sorted indices), or an
    // array with one number per field (DESCENDING reverses that field's order); UNIQUESORT and
    // RETURNINDEXEDARRAY apply to the whole sort when any field gives them.
    std::vector<SortKey> keys(fields.size());
    int32_t options = 0;
    const ScriptValue optionArgument = arguments.size() > 1 ? arguments[1] : ScriptValue::undefined();
    if (const ScriptArray* perField = asArray(optionArgument)) {
        if (perField->length() == fields.size()) {
            for (size_t i = 0; i < fields.size(); ++i) {
                const int32_t fieldOptions = toInt32(context, perField->element(static_cast<uint32_t>(i)));
                keys[i] = SortKey{fieldOptions, (fieldOptions & SortOption::kDescending) != 0};
                options |= fieldOptions & (SortOption::kUniqueSort | SortOption::kReturnIndexedArray);
            }
        }
    } else if (!optionArgument.isUndefined()) {
        options = toInt32(context, optionArgument);
        for (SortKey& key : keys) {
            key.options = options;
        }
    }
    const uint32_t count = array.length();
    if (count > ScriptArray::kMaxElements || context.runtime->abortRequested()) {
        return ScriptValue::undefined();
    }
    const size_t fieldCount = fields.size();
    Sorter sorter(call, count, ScriptValue::undefined(), std::move(keys), fieldCount);
    if (!sorter.load(array, fields)) {
        return ScriptValue::undefined();
    }
    return runSort(call, array, sorter, count, options);
}

} // namespace vexel::actions
