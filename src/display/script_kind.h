// ScriptKind: the two script engines, as the display layer tells them apart (how a placement is
// read, and which slot of an instance holds an engine's attachment).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexel {

// Each engine keeps at most one attachment on an instance, in its own slot, so it finds its own
// object without asking for the attachment's type.
enum class ScriptKind : uint8_t { Actions, Bytecode };
inline constexpr size_t kScriptKindCount = 2;

} // namespace vexel
