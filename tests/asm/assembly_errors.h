// Checks of sources that must not assemble, for the assembler's tests.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "vexel-asm/assembler.h"

namespace vexel::assembler::testing {

// Assembles `source` as "bad.vxa" and expects it to fail with `message` as its first error.
inline void expectAssemblyError(std::string_view source, std::string_view message) {
    AssemblyResult result = assembleText(source, "bad.vxa");
    EXPECT_FALSE(result.ok);
    ASSERT_FALSE(result.errors.empty());
    EXPECT_EQ(result.errors.front(), message);
}

} // namespace vexel::assembler::testing
