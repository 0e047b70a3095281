// Shared fixture of the string tests: a collector that collects only when asked (or, in the
// stress instance, at every allocation with heap checks), and the engine's string pool.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "gc/gc.h"
#include "vm/string.h"
#include "vm/string_pool.h"

namespace vexel::vm::test {

// Without heap checks, collections and reaps run only when a test asks, and the stack is not
// scanned, so that "was freed" is exact: tests hold what must survive in roots. With a collection
// at every allocation, the stack is scanned, as the engine's native code keeps strings there.
inline GcSettings stringTestSettings(GcHeapChecks checks) {
    GcSettings settings;
    settings.trigger = GcTrigger::kManual;
    settings.heapChecks = checks;
    settings.stackScanning = checks == GcHeapChecks::kOff ? GcStackScanning::kOff : GcStackScanning::kOn;
    return settings;
}

class StringFixture : public ::testing::TestWithParam<GcHeapChecks> {
protected:
    StringFixture() : gc(stringTestSettings(GetParam())), pool(gc) {}
    void SetUp() override { ASSERT_TRUE(pool.isValid()); }
    void TearDown() override { EXPECT_EQ(gc.checkHeap(), nullptr); }

    bool stress() const { return GetParam() == GcHeapChecks::kCollectEveryAllocation; }

    String* make(std::u16string_view text) { return String::fromUtf16(gc, text); }

    // The text of a string (flattening a concatenation), for comparisons in expectations.
    static std::u16string text(String* string) {
        std::optional<std::u16string_view> units = string->codeUnits();
        EXPECT_TRUE(units.has_value());
        return units ? std::u16string(*units) : std::u16string();
    }

    Collector gc;
    StringPool pool;
};

inline std::string narrow(std::u16string_view text) {
    std::string out;
    for (char16_t unit : text)
        out += unit < 0x80 ? char(unit) : '?';
    return out;
}

} // namespace vexel::vm::test
