// PNG encoding through libpng. libpng reports errors by longjmp: the function that sets the
// jump point holds no objects with destructors, and everything it needs lives in the caller.
#include "platform/headless/png_writer.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace vexel {

namespace {

// libpng refuses larger images by default; the off-screen bitmap is smaller anyway.
constexpr int32_t kMaxSide = 1000000;

struct WriteState {
    std::FILE* file = nullptr;
    // The first error libpng or the output met.
    char message[256] = {};
};

void noteError(WriteState& state, const char* text) {
    if (state.message[0] == '\0') {
        std::snprintf(state.message, sizeof state.message, "%s", text);
    }
}

void onPngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
    noteError(*state, message != nullptr ? message : "libpng error");
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

void onWrite(png_structp png, png_bytep data, size_t length) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, state->file) != length) {
        noteError(*state, std::strerror(errno));
        png_error(png, "write failed");
    }
}

void onFlush(png_structp png) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    if (std::fflush(state->file) != 0) {
        noteError(*state, std::strerror(errno));
        png_error(png, "flush failed");
    }
}

// Converts one row of premultiplied BGRA into RGB or straight RGBA.
void convertRow(const uint8_t* source, int32_t width, PngChannels channels, uint8_t* out) {
    for (int32_t x = 0; x < width; ++x, source += 4) {
        const uint8_t blue = source[0], green = source[1], red = source[2], alpha = source[3];
        if (channels == PngChannels::OpaqueRgb) {
            *out++ = red;
            *out++ = green;
            *out++ = blue;
        } else {
            *out++ = unpremultiplyChannel(red, alpha);
            *out++ = unpremultiplyChannel(green, alpha);
            *out++ = unpremultiplyChannel(blue, alpha);
            *out++ = alpha;
        }
    }
}

// Everything between libpng's set-up and its end; returns false when libpng jumped back.
bool encode(png_structp png, png_infop info, const PngImageView& image, PngChannels channels, uint8_t* row) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    const int colorType = channels == PngChannels::OpaqueRgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < image.height; ++y) {
        convertRow(image.pixels + static_cast<ptrdiff_t>(y) * image.stride, image.width, channels, row);
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

PngWriteResult failure(std::string text) {
    PngWriteResult result;
    result.error = std::move(text);
    return result;
}

} // namespace

PngWriteResult writePng(const std::string& path, const PngImageView& image, PngChannels channels) {
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0 || image.width > kMaxSide ||
        image.height > kMaxSide || image.stride < static_cast<ptrdiff_t>(image.width) * 4) {
        return failure("no picture to write");
    }
    const size_t rowBytes = static_cast<size_t>(image.width) * (channels == PngChannels::OpaqueRgb ? 3 : 4);
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[rowBytes]);
    if (!row) {
        return failure("out of memory");
    }

    // Written to a new file beside the target and renamed over it when complete, so a failure
    // never leaves a partial picture and never removes anything that was there before.
    std::string temporary = path + ".XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        return failure(path + ": " + std::strerror(errno));
    }
    // mkstemp makes the file private; a picture is readable by others like any new file.
    (void)::fchmod(descriptor, 0644);
    WriteState state;
    state.file = ::fdopen(descriptor, "wb");
    if (state.file == nullptr) {
        const int error = errno;
        ::close(descriptor);
        std::remove(temporary.c_str());
        return failure(path + ": " + std::strerror(error));
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, onPngError, onPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (png != nullptr && info != nullptr) {
        png_set_write_fn(png, &state, onWrite, onFlush);
        ok = encode(png, info, image, channels, row.get());
    } else {
        noteError(state, "out of memory");
    }
    png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
    if (std::fclose(state.file) != 0 && ok) {
        noteError(state, std::strerror(errno));
        ok = false;
    }
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        noteError(state, std::strerror(errno));
        ok = false;
    }
    if (!ok) {
        std::remove(temporary.c_str());
        return failure(path + ": " + (state.message[0] != '\0' ? state.message : "cannot write PNG"));
    }
    return PngWriteResult{true, {}};
}

} // namespace vexel
