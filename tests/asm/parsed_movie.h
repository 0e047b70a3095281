// ParsedMovie: an assembled movie taken apart with TagReader, for the assembler's tests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/rect.h"

namespace vexel::assembler::testing {

struct ParsedTag {
    int code = 0;
    bool longHeader = false;
    std::vector<uint8_t> body;
};

struct ParsedMovie {
    std::string signature;
    int version = 0;
    uint32_t declaredLength = 0;
    Rect frameRect;
    uint16_t frameRate = 0;
    uint16_t frameCount = 0;
    // Tags up to and including the end tag.
    std::vector<ParsedTag> tags;
    // Bytes after the end tag (there should be none).
    size_t trailingBytes = 0;
};

// The movie file inflated when it is a "ZVQ" file; nullopt when inflation fails.
std::optional<std::vector<uint8_t>> uncompressedImage(std::span<const uint8_t> file);

// Parses a whole movie file (compressed or not); nullopt when its structure is broken.
std::optional<ParsedMovie> parseMovie(std::span<const uint8_t> file);

// Tags of one timeline body (a sprite's), up to and including the end tag.
std::optional<std::vector<ParsedTag>> parseTags(std::span<const uint8_t> bytes, size_t* trailing = nullptr);

std::vector<uint8_t> bytesOf(std::string_view text);

} // namespace vexel::assembler::testing
