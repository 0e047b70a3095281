// SceneData: the scenes and frame labels a movie declares in its scene-and-label tag (code 86).
//
// Promises: decoding never allocates more entries than the bytes left in the body could hold,
// so huge declared counts cost nothing; a malformed body (a count beyond the body, an
// unterminated name, scene offsets that decrease or pass the frame count) yields no data and
// tells the caller so. A scene's length is the next scene's offset minus its own; the last one
// ends at the frame count. A body without scenes gives no scene data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "movie/tag_reader.h"

namespace vexel {

struct Scene {
    uint32_t firstFrame = 0;
    uint32_t frameCount = 0;
    std::string name;
};

struct FrameLabel {
    uint32_t frame = 0;
    std::string name;
};

struct SceneData {
    std::vector<Scene> scenes;
    std::vector<FrameLabel> labels;
};

enum class SceneDataStatus { Valid, NoScenes, Malformed };

struct SceneDataResult {
    SceneDataStatus status = SceneDataStatus::Malformed;
    std::optional<SceneData> data; // present exactly when status is Valid
};

// Decodes a code-86 body read by `body` (bounded at the tag end) for a timeline of `frameCount`
// frames.
SceneDataResult decodeSceneData(TagReader& body, uint32_t frameCount);

} // namespace vexel
