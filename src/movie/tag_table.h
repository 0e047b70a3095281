// The tag codes of a movie, defined once.
//
// VEXEL_TAG_TABLE lists every tag code the player knows: its name, its code, its kind and the
// first movie version that carries it. Definition tags are read into the movie's definitions by
// the dispatcher's first switch (movie/definition_tags.h); control tags are run by its second
// switch (display/tag_dispatcher.h). Codes not in the table are skipped. The tag::Code names,
// isDefinitionTag, isControlTag and tagName are generated from it; the static_asserts below keep
// the rows sorted, free of repeats and counted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/code_index.h"

namespace vexel {

enum class TagKind : uint8_t {
    Definition, // read into the movie's definitions (the first switch)
    Control,    // changes the timeline, the display list or the sounds (the second switch)
};

// X(NAME, CODE, KIND, MINIMUM_VERSION)
//
// The end tag is checked by the dispatcher before either switch and counts as a control tag.
// Codes 67, 68, 80 and 81 are reserved: read as definitions and ignored in every version. Codes 85
// and 1022 are written by the player itself when it wraps a loaded image or sound; their version
// is the lowest of the movies it wraps them in.
#define VEXEL_TAG_TABLE(X)                                                                                   \
    X(End, 0, Control, 1)                                                                                    \
    X(ShowFrame, 1, Control, 1)                                                                              \
    X(DefineShape, 2, Definition, 1)                                                                         \
    X(RemoveCharacter, 3, Definition, 1)                                                                     \
    X(PlaceObject, 4, Control, 1)                                                                            \
    X(RemoveObject, 5, Control, 1)                                                                           \
    X(DefineBitsJpeg, 6, Definition, 1)                                                                      \
    X(DefineButton, 7, Definition, 1)                                                                        \
    X(JpegTables, 8, Definition, 1)                                                                          \
    X(BackgroundColor, 9, Control, 1)                                                                        \
    X(DefineFont, 10, Definition, 1)                                                                         \
    X(DefineText, 11, Definition, 1)                                                                         \
    X(DoAction, 12, Control, 3)                                                                              \
    X(FontInfo, 13, Definition, 1)                                                                           \
    X(DefineSound, 14, Definition, 1)                                                                        \
    X(StartSound, 15, Control, 1)                                                                            \
    X(ButtonSound, 17, Definition, 2)                                                                        \
    X(SoundStreamHead, 18, Control, 1)                                                                       \
    X(SoundStreamBlock, 19, Control, 1)                                                                      \
    X(DefineBitsLossless, 20, Definition, 2)                                                                 \
    X(DefineBitsJpeg2, 21, Definition, 2)                                                                    \
    X(DefineShape2, 22, Definition, 2)                                                                       \
    X(ButtonColorTransform, 23, Definition, 2)                                                               \
    X(PlaceObject2, 26, Control, 3)                                                                          \
    X(RemoveObject2, 28, Control, 3)                                                                         \
    X(DefineShape3, 32, Definition, 3)                                                                       \
    X(DefineText2, 33, Definition, 3)                                                                        \
    X(DefineButton2, 34, Definition, 3)                                                                      \
    X(DefineBitsJpeg3, 35, Definition, 3)                                                                    \
    X(DefineBitsLossless2, 36, Definition, 3)                                                                \
    X(DefineEditText, 37, Definition, 4)                                                                     \
    X(DefineSprite, 39, Definition, 3)                                                                       \
    X(FrameLabel, 43, Control, 3)                                                                            \
    X(SoundStreamHead2, 45, Control, 3)                                                                      \
    X(DefineMorphShape, 46, Definition, 3)                                                                   \
    X(DefineFont2, 48, Definition, 3)                                                                        \
    X(ExportNames, 56, Definition, 5)                                                                        \
    X(Import, 57, Definition, 5)                                                                             \
    X(DoInitAction, 59, Control, 6)                                                                          \
    X(DefineVideoStream, 60, Definition, 6)                                                                  \
    X(VideoFrame, 61, Control, 6)                                                                            \
    X(FontInfo2, 62, Definition, 6)                                                                          \
    X(ScriptLimits, 65, Definition, 7)                                                                       \
    X(SetTabIndex, 66, Control, 7)                                                                           \
    X(Reserved67, 67, Definition, 1)                                                                         \
    X(Reserved68, 68, Definition, 1)                                                                         \
    X(FileAttributes, 69, Definition, 8)                                                                     \
    X(PlaceObject3, 70, Control, 8)                                                                          \
    X(Import2, 71, Definition, 8)                                                                            \
    X(BytecodeBlock, 72, Definition, 9)                                                                      \
    X(FontAlignZones, 73, Definition, 8)                                                                     \
    X(TextSettings, 74, Definition, 8)                                                                       \
    X(DefineFont3, 75, Definition, 8)                                                                        \
    X(ClassBindings, 76, Definition, 9)                                                                      \
    X(ScalingGrid, 78, Definition, 8)                                                                        \
    X(Reserved80, 80, Definition, 1)                                                                         \
    X(Reserved81, 81, Definition, 1)                                                                         \
    X(NamedBytecodeBlock, 82, Definition, 9)                                                                 \
    X(DefineShape4, 83, Definition, 8)                                                                       \
    X(DefineMorphShape2, 84, Definition, 8)                                                                  \
    X(BitmapShape, 85, Definition, 8)                                                                        \
    X(SceneAndLabelData, 86, Definition, 9)                                                                  \
    X(DefineBinaryData, 87, Definition, 9)                                                                   \
    X(StartSound2, 89, Control, 9)                                                                           \
    X(DefineBitsJpeg4, 90, Definition, 10)                                                                   \
    X(DefineCompactFont, 91, Definition, 10)                                                                 \
    X(WrappedSound, 1022, Definition, 6)

// The codes as plain enumerators in a namespace of their own, so that they compare, switch and
// pass as the uint16_t codes that movies hold: `case tag::ShowFrame:`, `writeTag(tag::DoAction, ...)`.
namespace tag {
enum Code : uint16_t {
#define VEXEL_TAG_ENUM(name, code, kind, version) name = code,
    VEXEL_TAG_TABLE(VEXEL_TAG_ENUM)
#undef VEXEL_TAG_ENUM
};
} // namespace tag

// A tag header holds the code in 10 bits.
inline constexpr uint16_t kMaxTagCode = 0x3FF;

struct TagInfo {
    tag::Code code;
    std::string_view name; // "DefineShape"
    TagKind kind;
    uint8_t minimumVersion;
};

inline constexpr std::array kTagInfos = {
#define VEXEL_TAG_INFO(name, code, kind, version) TagInfo{tag::name, #name, TagKind::kind, version},
    VEXEL_TAG_TABLE(VEXEL_TAG_INFO)
#undef VEXEL_TAG_INFO
};

// The number of rows of `kind`.
constexpr size_t tagCountOfKind(TagKind kind) {
    size_t count = 0;
    for (const TagInfo& info : kTagInfos) {
        count += info.kind == kind ? 1 : 0;
    }
    return count;
}

// The counts of the table: 49 definition tags and 18 control tags.
static_assert(kTagInfos.size() == 67, "a row was added to or lost from the tag table");
static_assert(tagCountOfKind(TagKind::Definition) == 49, "a tag changed kind or was added");
static_assert(tagCountOfKind(TagKind::Control) == 18, "a tag changed kind or was added");
static_assert(
    [] {
        for (size_t i = 1; i < kTagInfos.size(); ++i) {
            if (kTagInfos[i - 1].code > kTagInfos[i].code) {
                return false;
            }
        }
        return true;
    }(),
    "the tag table must be sorted by code");
static_assert(
    [] {
        for (size_t i = 0; i < kTagInfos.size(); ++i) {
            for (size_t j = i + 1; j < kTagInfos.size(); ++j) {
                if (kTagInfos[i].code == kTagInfos[j].code) {
                    return false;
                }
            }
        }
        return true;
    }(),
    "a code stands in the tag table twice");
static_assert(
    [] {
        for (const TagInfo& info : kTagInfos) {
            if (info.code > kMaxTagCode || info.minimumVersion == 0) {
                return false;
            }
        }
        return true;
    }(),
    "a code does not fit a tag header, or a tag has no minimum version");

// The row of a code, by an index over every code a header can hold, built at compile time.
namespace detail {
static_assert(kTagInfos.size() <= 127, "the row index is a signed byte");
inline constexpr std::array<int8_t, kMaxTagCode + 1> kTagInfoIndex =
    makeCodeIndex<int8_t, kMaxTagCode + 1>(kTagInfos, [](const TagInfo& info) { return info.code; });
} // namespace detail

// The row of `code`; null for codes the player does not know.
constexpr const TagInfo* findTagInfo(uint16_t code) {
    if (code > kMaxTagCode) {
        return nullptr;
    }
    const int8_t at = detail::kTagInfoIndex[code];
    return at < 0 ? nullptr : &kTagInfos[static_cast<size_t>(at)];
}

// Whether `code` is handled by the dispatcher's first switch (movie/definition_tags.h).
constexpr bool isDefinitionTag(uint16_t code) {
    const TagInfo* info = findTagInfo(code);
    return info != nullptr && info->kind == TagKind::Definition;
}

// Whether `code` is one of the control tags the dispatcher handles itself.
constexpr bool isControlTag(uint16_t code) {
    const TagInfo* info = findTagInfo(code);
    return info != nullptr && info->kind == TagKind::Control;
}

// The table's name of `code` ("ShowFrame"); empty for codes the player does not know.
constexpr std::string_view tagName(uint16_t code) {
    const TagInfo* info = findTagInfo(code);
    return info == nullptr ? std::string_view() : info->name;
}

} // namespace vexel
