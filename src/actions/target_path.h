// Target paths: resolving slash and dot paths ("/a/b", "_level1.a", "../b", "_root.a",
// "_global.x") to clips or objects, the path text of a clip, and frame designations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "actions/execution_context.h"

namespace vexel {
class Instance;
}

namespace vexel::actions {

class ScriptObject;

inline constexpr size_t kMaxPathComponent = 127;
inline constexpr int32_t kGlobalLevel = 15999;

enum class PathForm : uint8_t { Dotted, Slash };
enum class RootLock : uint8_t { Ignore, Respect };

// The level root above a clip (at most 256 steps); with RootLock::Respect (version 7 and later)
// the walk stops at a clip whose object locked its root.
Instance* levelRootOf(Instance& clip, RootLock lock);
// The level number of a root clip (its depth under the stage root), or -1.
int32_t levelNumberOf(const Instance& root);
Instance* levelClip(const ExecutionContext& context, int64_t level);

// ResolveTarget from a start object (a clip's object or any object): the object reached (a
// clip's object or a plain object), or null. An empty path gives the start.
ScriptObject* resolveTarget(ExecutionContext& context, ScriptObject* start, std::u16string_view path);
// The clip a path names from a start clip, or null (also when it names a non-clip object).
Instance* resolveTargetClip(ExecutionContext& context, Instance* start, std::u16string_view path);

// TargetPath: "_level0.a.b" / "/a/b" ("?" for unnamed clips; the root alone is "_level0" or "/";
// "_root" when the dotted walk stopped at a locked root; "_global" for the global object).
std::u16string targetPath(Instance& clip, PathForm form, RootLock lock = RootLock::Ignore);

struct FrameTarget {
    Instance* clip = nullptr;
    int32_t frame = -1; // 0-based frame index
};
// ResolveFrame for GOTO_FRAME_DYN, WAIT_FOR_FRAME_DYN and CALL_FRAME: false when no frame.
bool resolveFrame(ExecutionContext& context, ScriptValue designation, FrameTarget& out);

} // namespace vexel::actions
