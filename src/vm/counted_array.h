// CountedArray: a counted collected array of plain elements that follow its header, filled once
// right after it is made and never changed after. Two kinds serve the engine's strings:
//  - TextBuffer: the UTF-16 code units of one or more strings, which share it by counted
//    references;
//  - Utf8Text: the UTF-8 bytes of a string, for the player, files and native interfaces.
// The elements are followed by a zero element, which no reader of a text buffer relies on (every
// reader takes a pointer and a length) and which ends UTF-8 text for C interfaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "gc/gc.h"

namespace vexel::vm {

template <class Element> class CountedArray final : public GcObject {
    static_assert(std::is_trivial_v<Element>);

public:
    // Counted, and without references: its visitReferences reports nothing.
    static constexpr GcFlags kGcFlags = kGcZeroed | kGcRefCounted;

    // `length` zeroed elements and the terminating zero; null when memory runs out.
    static CountedArray* create(Collector& collector, size_t length) {
        if (length == SIZE_MAX)
            return nullptr;
        return collector.makeWithTrailing<CountedArray, Element>(length + 1, length);
    }

    size_t length() const { return m_length; }
    Element* data() { return gcTrailingArray<Element>(this); }
    const Element* data() const { return gcTrailingArray<Element>(this); }
    std::basic_string_view<Element> view() const { return {data(), m_length}; }

    void visitReferences(GcVisitor&) const override {}

private:
    friend class vexel::Collector;
    explicit CountedArray(size_t length) : m_length(length) {}

    size_t m_length;
};

using TextBuffer = CountedArray<char16_t>;
using Utf8Text = CountedArray<uint8_t>;

} // namespace vexel::vm
