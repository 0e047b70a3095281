// Filter lists of version-3 placements (and of button records): parsed values only. The image
// effects themselves are built by the rendering side; the placement reader must still consume
// each filter with its exact size so the fields after the list are read right.
#pragma once

#include <cstdint>
#include <vector>

#include "base/color.h"

namespace vexel {

class TagReader;

enum class FilterKind : uint8_t {
    DropShadow = 0,
    Blur = 1,
    Glow = 2,
    Bevel = 3,
    GradientGlow = 4,
    Convolution = 5,
    ColorMatrix = 6,
    GradientBevel = 7,
};

struct Filter {
    FilterKind kind = FilterKind::Blur;
    std::vector<Color>
        colors; // shadow/glow colour; bevel highlight and shadow; gradient stops; convolution default
    std::vector<uint8_t> ratios; // gradient stops
    double blurX = 0.0;
    double blurY = 0.0;
    double angle = 0.0;
    double distance = 0.0;
    double strength = 0.0;
    uint8_t flags = 0;
    uint8_t columns = 0; // convolution
    uint8_t rows = 0;
    float divisor = 0.0f;
    float bias = 0.0f;
    std::vector<float> values; // convolution matrix (columns x rows) or colour matrix (20)

    friend bool operator==(const Filter&, const Filter&) = default;
};

using FilterList = std::vector<Filter>;

// Reads a u8 count and that many filters. False (with `out` holding the filters read so far)
// when a filter kind is unknown or the bytes run out; the reader's error flag tells the latter.
bool readFilterList(TagReader& reader, FilterList& out);

} // namespace vexel
