// duplicateClip: the copy of a placed clip that scripts make (the CLONE_CLIP action, and the
// movie-clip method that duplicates). The copy is a new script-created instance under the same
// parent, showing the same character, with the source's matrix, colour transform, blend mode,
// filters, its clip depth when it is a mask, and its clip-action block (so its clip events are
// attached again and its load event fires as for any new clip). Script variables are not
// copied: the copy starts fresh and plays its first frame as usual.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vexel {

class Instance;

// The display depths scripts may place copies at.
inline constexpr int64_t kMinDuplicateDepth = 0;
inline constexpr int64_t kMaxDuplicateDepth = 0x7EFFFFFC;

// Copies `source` to `displayDepth` of its parent under `name` (UTF-8; nullopt gives the copy
// an automatic name). Whatever the parent holds at that depth is removed first. Refused (null)
// for a movie's main timeline, for a movie shown as a clip, for an instance without a parent
// and for a depth outside kMinDuplicateDepth..kMaxDuplicateDepth. Also null when the parent
// refuses the new child (it is being torn down, or the depth is still taken).
Instance* duplicateClip(Instance& source, const std::optional<std::string>& name, int64_t displayDepth);

} // namespace vexel
