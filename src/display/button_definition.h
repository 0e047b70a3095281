// ButtonDefinition: the parsed body of a button character (tag codes 7 and 34), with the
// colour transforms of its code-23 tag and the sounds of its code-17 tag.
//
// Button bodies are hostile input: the reader is bounded by the body, a record that does not fit
// ends the walk and the records read before it stay. The definition is parsed once per dictionary
// entry and cached with it; the spans it holds point into the movie's bytes, which the Movie keeps
// alive as long as the entry.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/color_transform.h"
#include "base/matrix.h"
#include "display/filter_list.h"
#include "movie/character_entry.h"

namespace vexel {

// One character record of a button.
struct ButtonRecord {
    static constexpr uint8_t kStateUp = 0x01;
    static constexpr uint8_t kStateOver = 0x02;
    static constexpr uint8_t kStateDown = 0x04;
    static constexpr uint8_t kStateHitTest = 0x08;

    uint8_t stateFlags = 0; // kState* bits
    uint16_t characterId = 0;
    uint16_t depth = 0;
    Matrix matrix;
    ColorTransform colorTransform; // identity unless given (code 34 record, or the code 23 tag)
    FilterList filters;
    uint8_t blendMode = 1;
};

// A condition record of a code-34 button.
struct ButtonCondition {
    uint16_t conditions = 0;          // bits 0..8 = transitions 0..8
    uint8_t keyCode = 0;              // (conditions >> 9); 0 and 1 mean none
    std::span<const uint8_t> actions; // over the movie's bytes (kept alive by the Movie)
};

struct ButtonSound {
    uint16_t soundId = 0;
    std::span<const uint8_t> soundInfo;
};

struct ButtonDefinition {
    // Entries of `sounds`, in the order the code-17 tag gives them.
    static constexpr size_t kSoundIdle = 0;
    static constexpr size_t kSoundOver = 1;
    static constexpr size_t kSoundDown = 2;
    static constexpr size_t kSoundRelease = 3;

    bool conditionForm = false; // true for code 34, false for code 7
    bool trackAsMenu = false;
    std::vector<ButtonRecord> records;
    std::vector<ButtonCondition> conditions; // code 34
    std::span<const uint8_t> releaseActions; // code 7: run on transition 3
    std::array<ButtonSound, 4> sounds;       // idle, over, down, release (code 17), soundId 0 = none
};

// Parses a button body (`tagCode` 7 or 34) of a movie of `version`. `trackAsMenu` is the flags
// byte's bit 0 that the dictionary read at definition time (code 34). `colorTransforms` is the
// code-23 body and `sounds` the code-17 body (either may be empty).
ButtonDefinition parseButtonDefinition(std::span<const uint8_t> body, uint16_t tagCode, uint8_t version,
                                       bool trackAsMenu, std::span<const uint8_t> colorTransforms = {},
                                       std::span<const uint8_t> sounds = {});

// Parsed once per dictionary entry and cached; never null for a button entry (a malformed
// body gives the records and conditions read before the fault). Other kinds get an empty
// definition.
const ButtonDefinition& buttonDefinitionOf(const CharacterEntry& entry);

} // namespace vexel
