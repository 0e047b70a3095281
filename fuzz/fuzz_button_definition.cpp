// Fuzz target for button definitions and their visual states: the input is parsed as a tag-7
// and a tag-34 body under versions 6 and 8, and then played in a small movie that defines it as
// both buttons (with its bytes also as their colour-transform and sound tags), places them and
// walks every visual state, then replaces one button by the other.
//
// Input: byte 0 = movie version (even: 6, odd: 8), then the button body after its id.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "display/button_definition.h"
#include "display/button_states.h"
#include "display/display_list.h"
#include "display/timeline.h"
#include "display/timeline_hooks.h"
#include "fuzz_movie_stream.h"
#include "movie/movie.h"
#include "movie/movie_client.h"
#include "movie/movie_writer.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

constexpr size_t kMaxInput = 16 * 1024;
constexpr uint16_t kButton1Id = 10;
constexpr uint16_t kButton2Id = 11;

void tagWithId(MovieWriter& writer, uint16_t code, uint16_t id, std::span<const uint8_t> rest) {
    writer.beginTag(code, TagHeaderForm::Long);
    writer.writeU16(id);
    writer.writeBytes(rest);
    writer.endTag();
}

void placeAt(MovieWriter& writer, uint16_t id, uint16_t depth, bool modify) {
    writer.beginTag(tag::PlaceObject2);
    writer.writeU8(modify ? 0x03 : 0x02);
    writer.writeU16(depth);
    writer.writeU16(id);
    writer.endTag();
}

// Shapes 1 and 2, sprite 3 (placing shape 1 and button 10), the two buttons from the input,
// both placed, then a frame that puts button 10 in place of button 11.
std::vector<uint8_t> buildMovie(uint8_t version, std::span<const uint8_t> body) {
    MovieWriter writer;
    MovieHeader header;
    header.version = version;
    header.frameCount = 2;
    writer.beginMovie(header);
    for (uint16_t id = 1; id <= 2; ++id) {
        writer.beginTag(tag::DefineShape);
        writer.writeU16(id);
        writer.writeRect(Rect::fromEdges(0, 200, 0, 200));
        writer.writeU8(0);
        writer.writeU8(0);
        writer.writeU8(0);
        writer.writeU8(0);
        writer.endTag();
    }
    writer.beginTag(tag::DefineSprite, TagHeaderForm::Long);
    writer.writeU16(3);
    writer.writeU16(1);
    placeAt(writer, 1, 1, false);
    placeAt(writer, kButton1Id, 2, false);
    writer.writeTag(tag::ShowFrame, {});
    writer.writeTag(tag::End, {});
    writer.endTag();
    tagWithId(writer, tag::DefineButton, kButton1Id, body);
    tagWithId(writer, tag::ButtonColorTransform, kButton1Id, body);
    tagWithId(writer, tag::DefineButton2, kButton2Id, body);
    tagWithId(writer, tag::ButtonSound, kButton2Id, body);
    placeAt(writer, kButton1Id, 1, false);
    placeAt(writer, kButton2Id, 2, false);
    writer.writeTag(tag::ShowFrame, {});
    placeAt(writer, kButton1Id, 2, true);
    writer.writeTag(tag::ShowFrame, {});
    writer.writeTag(tag::End, {});
    return writer.finishMovie();
}

void walkStates(DisplayList& displayList) {
    static constexpr ButtonVisualState kStates[] = {
        ButtonVisualState::Over, ButtonVisualState::Down, ButtonVisualState::OutDown,
        ButtonVisualState::Down, ButtonVisualState::Up,   ButtonVisualState::Over,
    };
    Instance* level = displayList.levelClip(0);
    if (level == nullptr) {
        return;
    }
    for (const auto& child : level->children()) {
        if (child->kind() != CharacterKind::Button) {
            continue;
        }
        for (ButtonVisualState state : kStates) {
            setButtonVisualState(*child, state);
        }
    }
}

void runInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> body(data + 1, size - 1);
    // The bare parser, both tags and both record layouts.
    std::vector<uint8_t> withId = {0, 0};
    withId.insert(withId.end(), body.begin(), body.end());
    for (uint16_t code : {tag::DefineButton, tag::DefineButton2}) {
        for (uint8_t version : {uint8_t{6}, uint8_t{8}}) {
            const ButtonDefinition definition =
                parseButtonDefinition(withId, code, version, true, withId, withId);
            for (const ButtonCondition& condition : definition.conditions) {
                volatile uint8_t first = condition.actions.empty() ? 0 : condition.actions.front();
                (void)first;
            }
        }
    }

    const std::vector<uint8_t> bytes = buildMovie((data[0] & 1) != 0 ? 8 : 6, body);
    NullMovieClient client;
    TimelineHooks hooks;
    Movie movie(client, MovieRole::Root, 0);
    movie.setExpectedLength(static_cast<int64_t>(bytes.size()));
    movie.pushData(bytes.data(), bytes.size());
    movie.endOfData();
    movie.finishLoad(LoadOutcome::Succeeded, 10);
    if (movie.error() != MovieError::None) {
        return;
    }
    DisplayList displayList(hooks);
    {
        Timeline main(movie, displayList, 0);
        main.seekFrame(0, SeekMode::Jump);
        walkStates(displayList);
        main.seekFrame(1, SeekMode::Dispatch);
        walkStates(displayList);
    }
    displayList.clear();
}

} // namespace

std::vector<std::vector<uint8_t>> fuzzSeedInputs() {
    // A tag-34 body: flags, action offset, an up record of shape 1, an over-and-down record of
    // sprite 3 with a colour transform, the end, and two condition records.
    MovieWriter body;
    body.writeU8(0);
    MovieWriter records;
    records.writeU8(0x01);
    records.writeU16(1);
    records.writeU16(1);
    records.writeMatrix(Matrix::fromFixed(0x10000, 0, 0, 0x10000, 40, 40));
    records.writeColorTransform(ColorTransform::identity(), ColorTransformVariant::WithAlpha);
    records.writeU8(0x36);
    records.writeU16(3);
    records.writeU16(2);
    records.writeMatrix(Matrix::identity());
    ColorTransform tint;
    tint.redMultiplier = 128;
    records.writeColorTransform(tint, ColorTransformVariant::WithAlpha);
    records.writeBytes(std::vector<uint8_t>{1, 1, 0, 0, 4, 0, 0, 0, 4, 0, 8, 3}); // blur, blend 3
    records.writeU8(0);
    const std::vector<uint8_t> recordBytes = records.takeBytes();
    body.writeU16(static_cast<uint16_t>(recordBytes.size() + 2));
    body.writeBytes(recordBytes);
    body.writeU16(6);
    body.writeU16(0x8);
    body.writeBytes(std::vector<uint8_t>{0x07, 0x00});
    body.writeU16(0);
    body.writeU16(0x1 | (13 << 9));
    body.writeBytes(std::vector<uint8_t>{0x06, 0x00});
    std::vector<uint8_t> seed = {1};
    const std::vector<uint8_t> bytes = body.takeBytes();
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    std::vector<uint8_t> versionSix = seed;
    versionSix[0] = 0;
    return {seed, versionSix};
}

} // namespace vexel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > vexel::kMaxInput) {
        return 0;
    }
    vexel::runInput(data, size);
    return 0;
}
