// Image wrapping: turns a whole JPEG, PNG or GIF file into a one-frame movie that shows it.
//
// A loaded image takes the same road as a loaded movie: the wrapper writes a small movie in
// memory (a bitmap, a shape filled with it, a placement) and the Movie feeds that to its movie
// path. The stage takes the image's own size, read from the image header and limited to the
// largest bitmap size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vexel {

enum class WrappedImageKind { Jpeg, Png, Gif };

// ClipMovie: bitmap tag 21, a shape filled with it, placed by tag 26.
// BytecodeLoader: attributes tag 69, bitmap tag 90 and bitmap-shape tag 85, as a
// loader of the bytecode engine wants them.
enum class ImageWrapStyle { ClipMovie, BytecodeLoader };

struct ImageWrapOptions {
    ImageWrapStyle style = ImageWrapStyle::ClipMovie;
    double deblocking = 0.0; // BytecodeLoader only: the loader's deblocking setting
};

struct ImageSize {
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// Largest bitmap side in pixels: 2880, or 8192 from content version 10.
int32_t maxBitmapDimension(int32_t contentVersion);

// Version byte of a wrapped movie: 6 below content version 7, 7 below 8, else 8.
uint8_t wrappedMovieVersion(int32_t contentVersion);

// Pixel size from the image's own header (JPEG start-of-frame marker, PNG IHDR, GIF logical
// screen), not yet limited; nullopt when the header holds no size.
std::optional<ImageSize> readImageSize(std::span<const uint8_t> image, WrappedImageKind kind);

// The movie file that shows the image. An image whose size cannot be read gets a 0 x 0 stage;
// decoding the bitmap then fails on its own terms.
std::vector<uint8_t> wrapImageAsMovie(std::span<const uint8_t> image, WrappedImageKind kind,
                                      int32_t contentVersion, const ImageWrapOptions& options = {});

} // namespace vexel
