// SceneData: decoding of the scene-and-label tag with bounded allocation.
#include "movie/scene_data.h"

namespace vexel {
namespace {

// Every scene or label takes at least two bytes (a one-byte number and an empty name), so a
// count above half the bytes left cannot be honest.
bool countFits(uint32_t count, const TagReader& body) {
    // Widened to 64 bits so count * 2 cannot wrap for counts near 2^32.
    return static_cast<uint64_t>(count) * 2 <= static_cast<uint64_t>(body.remaining());
}

} // namespace

SceneDataResult decodeSceneData(TagReader& body, uint32_t frameCount) {
    SceneDataResult malformed;
    const uint32_t sceneCount = body.readVariableU32();
    // The check runs before reserve, so a declared count of four billion in a 10-byte body fails
    // here without allocating.
    if (body.hasError() || !countFits(sceneCount, body)) {
        return malformed;
    }
    SceneData data;
    data.scenes.reserve(sceneCount);
    for (uint32_t index = 0; index < sceneCount; ++index) {
        const uint32_t offset = body.readVariableU32();
        std::optional<std::string_view> name = body.readString();
        if (body.hasError() || !name.has_value()) {
            return malformed;
        }
        // Equal offsets are allowed and give zero-length scenes; an offset equal to frameCount is
        // also allowed.
        const bool decreasing = !data.scenes.empty() && offset < data.scenes.back().firstFrame;
        if (decreasing || offset > frameCount) {
            return malformed;
        }
        data.scenes.push_back(Scene{offset, 0, std::string(*name)});
    }
    for (size_t index = 0; index < data.scenes.size(); ++index) {
        // The checks above keep each end at or after its start, so the subtraction cannot wrap:
        // offsets 0 and 5 with 12 frames give lengths 5 and 7.
        const uint32_t end = index + 1 < data.scenes.size() ? data.scenes[index + 1].firstFrame : frameCount;
        data.scenes[index].frameCount = end - data.scenes[index].firstFrame;
    }
    const uint32_t labelCount = body.readVariableU32();
    if (body.hasError() || !countFits(labelCount, body)) {
        return malformed;
    }
    data.labels.reserve(labelCount);
    for (uint32_t index = 0; index < labelCount; ++index) {
        // Label frames are neither ordered nor checked against frameCount.
        const uint32_t frame = body.readVariableU32();
        std::optional<std::string_view> name = body.readString();
        if (body.hasError() || !name.has_value()) {
            return malformed;
        }
        data.labels.push_back(FrameLabel{frame, std::string(*name)});
    }
    // Labels are read and checked first, so a scene-less body with a broken label list reports
    // Malformed, not NoScenes.
    if (data.scenes.empty()) {
        return SceneDataResult{SceneDataStatus::NoScenes, std::nullopt};
    }
    return SceneDataResult{SceneDataStatus::Valid, std::move(data)};
}

} // namespace vexel
