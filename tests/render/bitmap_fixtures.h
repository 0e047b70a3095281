// Test images made at test time with the image libraries themselves (libjpeg, libpng, giflib,
// zlib), and the bitmap tag bodies that carry them. No image file is read from disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace vexel::bitmap_fixtures {

using Bytes = std::vector<uint8_t>;

// Inserts the whole span at the end of `out`; an empty span leaves it unchanged.
inline void append(Bytes& out, std::span<const uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}
// Little-endian, low byte first, keeping only the low 16 bits of `v`. For example, 0x1234 gives 34
// 12.
inline void appendU16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// Little-endian 32-bit value, low half first. For example, 0x00010002 gives 02 00 01 00.
inline void appendU32(Bytes& out, uint32_t v) {
    appendU16(out, v & 0xFFFF);
    appendU16(out, v >> 16);
}

inline Bytes zlibCompress(std::span<const uint8_t> data) {
    // compressBound gives the worst-case output size for this input, so one call is enough.
    // compress2 then writes the real length back into `size`, and the resize trims the spare
    // bytes.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

// A lossless tag body (id 1): format, size, table size for format 3, then zlib data of the table
// (if any) and the rows.
inline Bytes losslessBody(uint8_t format, uint16_t width, uint16_t height, std::span<const uint8_t> table,
                          size_t tableEntries, std::span<const uint8_t> rows) {
    Bytes body;
    // The leading 16-bit value 1 is the id. Format sits at byte 2, width at 3..4, height at 5..6,
    // and the table-size byte (format 3 only) at 7.
    appendU16(body, 1);
    body.push_back(format);
    appendU16(body, width);
    appendU16(body, height);
    if (format == 3) {
        // The byte holds the entry count minus one, so 3 entries are stored as 2 and 256 entries
        // as 255.
        body.push_back(static_cast<uint8_t>(tableEntries - 1));
    }
    // The table and the rows go into one zlib stream, table first. A reader inflates both together
    // and splits them by the declared table size.
    Bytes raw(table.begin(), table.end());
    append(raw, rows);
    append(body, zlibCompress(raw));
    return body;
}

// Red, green, blue of pixel (x, y) of a synthetic picture.
using PixelFunction = std::function<void(int x, int y, uint8_t rgb[3])>;

// Each channel wraps modulo 256 through the uint8_t casts. For example, x = 100, y = 10 gives red
// 310 → 54, green 20, and blue 128 + (1000 >> 4) = 190.
inline void smoothPicture(int x, int y, uint8_t rgb[3]) {
    rgb[0] = static_cast<uint8_t>(x * 3 + y);
    rgb[1] = static_cast<uint8_t>(y * 2);
    rgb[2] = static_cast<uint8_t>(128 + ((x * y) >> 4));
}

enum class JpegColor { Rgb, Grey, Cmyk };

struct JpegEncodeOptions {
    // Passed to jpeg_set_quality with force_baseline TRUE, so quantisation values stay within 8
    // bits.
    int quality = 90;
    JpegColor color = JpegColor::Rgb;
    bool progressive = false;
    // Chroma sampled once per 2 x 2 pixels (else every pixel).
    bool subsample = true;
    // An APP14 "Vexel" deblocking segment with this strength.
    std::optional<uint16_t> deblockingMarker;
    // Tables go into `tables` alone and the image is written without them (tag 6 form).
    Bytes* tables = nullptr;
};

// Uses libjpeg's standard error manager with no recovery point, so a libjpeg error ends the
// process instead of returning.
inline Bytes encodeJpeg(int width, int height, const PixelFunction& pixel,
                        const JpegEncodeOptions& options = {}) {
    jpeg_compress_struct c{};
    jpeg_error_mgr error{};
    c.err = jpeg_std_error(&error);
    jpeg_create_compress(&c);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    // Grey uses 1 sample per pixel, Cmyk 4, and Rgb 3. `row` below is sized from this count.
    const int components = options.color == JpegColor::Grey ? 1 : options.color == JpegColor::Cmyk ? 4 : 3;
    c.input_components = components;
    c.in_color_space = options.color == JpegColor::Grey   ? JCS_GRAYSCALE
                       : options.color == JpegColor::Cmyk ? JCS_CMYK
                                                          : JCS_RGB;
    // jpeg_set_defaults chooses the output colour space and sampling from in_color_space. It must
    // therefore come after that field is set and before the quality and sampling changes that
    // follow.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, options.quality, TRUE);
    if (options.progressive) {
        jpeg_simple_progression(&c);
    }
    if (!options.subsample && components == 3) {
        // The defaults sample luma at 2 x 2 and chroma at 1 x 1. Setting luma to 1 x 1 makes every
        // component full resolution. Grey and CMYK keep their defaults.
        c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    }
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (options.tables != nullptr) {
        // jpeg_mem_dest with a null buffer lets libjpeg allocate one with malloc. The tables-only
        // stream is copied out, then freed and the pointers reset, so the image gets a fresh
        // buffer.
        jpeg_mem_dest(&c, &buffer, &size);
        jpeg_write_tables(&c);
        options.tables->assign(buffer, buffer + size);
        std::free(buffer);
        buffer = nullptr;
        size = 0;
    }
    jpeg_mem_dest(&c, &buffer, &size);
    // jpeg_write_tables marks the tables as already sent. Passing FALSE keeps them out of this
    // stream, giving an abbreviated image that can only be decoded with `tables`.
    jpeg_start_compress(&c, options.tables == nullptr ? TRUE : FALSE);
    // A marker must be written after jpeg_start_compress and before the first scanline. The
    // payload is the five letters, two zero bytes, then the strength big-endian, so 256 gives 01
    // 00. It is written as APP14 (0xEE).
    if (options.deblockingMarker) {
        const uint8_t marker[9] = {'V',
                                   'e',
                                   'x',
                                   'e',
                                   'l',
                                   0,
                                   0,
                                   static_cast<uint8_t>(*options.deblockingMarker >> 8),
                                   static_cast<uint8_t>(*options.deblockingMarker)};
        jpeg_write_marker(&c, JPEG_APP0 + 14, marker, sizeof(marker));
    }
    std::vector<uint8_t> row(static_cast<size_t>(width * components));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t rgb[3];
            pixel(x, y, rgb);
            uint8_t* p = row.data() + x * components;
            if (options.color == JpegColor::Grey) {
                // A grey image keeps only the green channel of the picture.
                p[0] = rgb[1];
            } else if (options.color == JpegColor::Cmyk) {
                p[0] = rgb[0];
                p[1] = rgb[1];
                p[2] = rgb[2];
                // CMYK takes red, green and blue as C, M and Y, with a fixed K of 200 for every
                // pixel.
                p[3] = 200;
            } else {
                std::memcpy(p, rgb, 3);
            }
        }
        // One scanline per call, from the one `row` buffer that is reused for every line.
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // The buffer is only complete after jpeg_finish_compress. It is copied into `out` and then
    // released with free, matching the malloc inside libjpeg.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Decodes JPEG data with libjpeg to RGB rows (the library's own conversion), for comparisons.
inline Bytes libjpegRgb(std::span<const uint8_t> data, int* width = nullptr, int* height = nullptr) {
    jpeg_decompress_struct c{};
    jpeg_error_mgr error{};
    c.err = jpeg_std_error(&error);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&c, TRUE);
    // Set after the header is read and before decompression starts, so libjpeg itself converts
    // grey or YCbCr data to three-byte RGB.
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    // output_width and output_height are only valid after jpeg_start_decompress. The buffer holds
    // packed RGB rows with no padding.
    Bytes out(static_cast<size_t>(c.output_width) * c.output_height * 3);
    while (c.output_scanline < c.output_height) {
        // Each scanline is decoded straight into its place in `out`, at offset output_scanline ×
        // width × 3.
        JSAMPROW rows[1] = {out.data() + static_cast<size_t>(c.output_scanline) * c.output_width * 3};
        jpeg_read_scanlines(&c, rows, 1);
    }
    if (width != nullptr) {
        *width = static_cast<int>(c.output_width);
    }
    if (height != nullptr) {
        *height = static_cast<int>(c.output_height);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return out;
}

struct PngEncodeOptions {
    int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    // When non-empty, this is written as palette tRNS and takes precedence over `transparentKey`.
    // The two are never written together.
    std::vector<uint8_t> paletteAlpha;
    std::optional<png_color_16> transparentKey;
    std::optional<png_fixed_point> gamma;
};

// PNG from packed rows (in the colour type's own layout; 16-bit samples big-endian).
inline Bytes encodePng(int width, int height, std::span<const uint8_t> rows,
                       const PngEncodeOptions& options) {
    Bytes out;
    // No error or warning handlers are installed, so libpng's default handling applies.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A write callback appends every chunk to `out` through the io pointer. The flush callback is
    // null.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t length) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 options.bitDepth, options.colorType,
                 options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!options.palette.empty()) {
        png_set_PLTE(png, info, options.palette.data(), static_cast<int>(options.palette.size()));
    }
    if (!options.paletteAlpha.empty()) {
        png_set_tRNS(png, info, options.paletteAlpha.data(), static_cast<int>(options.paletteAlpha.size()),
                     nullptr);
    } else if (options.transparentKey) {
        png_set_tRNS(png, info, nullptr, 0, &*options.transparentKey);
    }
    if (options.gamma) {
        png_set_gAMA_fixed(png, info, *options.gamma);
    }
    // The header chunks must be written before any row.
    png_write_info(png, info);
    // The stride comes from libpng for this width, depth and colour type. `rows` must be packed at
    // exactly that stride, for example 9 bytes for a width-3 8-bit RGB row.
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> pointers(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        pointers[static_cast<size_t>(y)] =
            const_cast<png_bytep>(rows.data() + static_cast<size_t>(y) * rowBytes);
    }
    // With Adam7 interlacing, png_write_image makes the passes itself from the full rows.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct GifEncodeOptions {
    int screenWidth = 0; // 0: the image's size
    int screenHeight = 0;
    int left = 0;
    int top = 0;
    bool interlaced = false;
    // -1 writes no graphics control extension; 0 or more marks that palette index as transparent.
    int transparentIndex = -1;
    // Chooses whether the colour map goes with the screen descriptor (global) or the image
    // descriptor (local).
    bool globalMap = true;
};

// A GIF of one image whose pixels are palette indices; `colors` are red, green, blue triples.
inline Bytes encodeGif(int width, int height, std::span<const uint8_t> indices,
                       std::span<const GifColorType> colors, const GifEncodeOptions& options = {}) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(
        &out,
        [](GifFileType* g, const GifByteType* data, int length) {
            // The user data given to EGifOpen is `out`. Returning `length` reports every byte as
            // written.
            auto* o = static_cast<Bytes*>(g->UserData);
            o->insert(o->end(), data, data + length);
            return length;
        },
        &error);
    // Forces a GIF89 header, which is needed for the graphics control extension below.
    EGifSetGifVersion(gif, true);
    // The map size is rounded up to a power of two, at least 2, because GifMakeMapObject accepts
    // only such counts. For example, 5 colours give 8 and 1 colour gives 2. The extra entries are
    // value-initialised to black.
    int mapSize = 2;
    while (mapSize < static_cast<int>(colors.size())) {
        mapSize *= 2;
    }
    std::vector<GifColorType> padded(colors.begin(), colors.end());
    padded.resize(static_cast<size_t>(mapSize));
    ColorMapObject* map = GifMakeMapObject(mapSize, padded.data());
    // A zero screen size falls back to the image size. The colour resolution is 8 and the
    // background index is 0.
    EGifPutScreenDesc(gif, options.screenWidth ? options.screenWidth : width,
                      options.screenHeight ? options.screenHeight : height, 8, 0,
                      options.globalMap ? map : nullptr);
    if (options.transparentIndex >= 0) {
        // Flags 0x01 set only the transparent-colour bit, followed by a zero delay and the index.
        const GifByteType control[4] = {0x01, 0, 0, static_cast<GifByteType>(options.transparentIndex)};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
    }
    EGifPutImageDesc(gif, options.left, options.top, width, height, options.interlaced,
                     options.globalMap ? nullptr : map);
    std::vector<int> order;
    // EGifPutLine writes lines in stream order, so interlaced rows are supplied pass by pass. For
    // example, height 5 gives 0, 4, 2, 1, 3.
    if (options.interlaced) {
        const int start[4] = {0, 4, 2, 1};
        const int step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = start[pass]; y < height; y += step[pass]) {
                order.push_back(y);
            }
        }
    } else {
        for (int y = 0; y < height; ++y) {
            order.push_back(y);
        }
    }
    for (int y : order) {
        // `indices` holds one byte per pixel, with rows `width` bytes apart.
        EGifPutLine(gif, const_cast<GifPixelType*>(indices.data() + static_cast<size_t>(y) * width), width);
    }
    EGifCloseFile(gif, &error);
    // The map is freed only after the file is closed.
    GifFreeMapObject(map);
    return out;
}

// A JPEG-family tag body (id 1): code 21 holds the data alone; code 35 adds the alpha plane (its
// offset first); code 90 also the deblocking parameter.
inline Bytes jpegFamilyBody(uint16_t code, std::span<const uint8_t> data,
                            std::span<const uint8_t> alphaPlane = {}, uint16_t deblocking = 0) {
    Bytes body;
    appendU16(body, 1);
    // Codes 35 and 90 store the JPEG length as a 32-bit value right after the id; code 90 follows
    // it with the 16-bit deblocking value. Every other code, such as 6 or 21, gets only the id and
    // the data.
    if (code == 35 || code == 90) {
        appendU32(body, static_cast<uint32_t>(data.size()));
        if (code == 90) {
            appendU16(body, deblocking);
        }
    }
    append(body, data);
    // The alpha plane is zlib-compressed and appended whenever it is given, whatever the code.
    if (!alphaPlane.empty()) {
        append(body, zlibCompress(alphaPlane));
    }
    return body;
}

// A whole tag: long header (code, length) then the body.
inline Bytes wholeTag(uint16_t code, std::span<const uint8_t> body) {
    Bytes tag;
    // The code takes the upper 10 bits and 0x3F fills the 6-bit length field, signalling that a
    // 32-bit length follows. For example, code 21 gives 0x057F, written as 7F 05.
    appendU16(tag, static_cast<uint32_t>(code << 6) | 0x3F);
    appendU32(tag, static_cast<uint32_t>(body.size()));
    append(tag, body);
    return tag;
}

} // namespace vexel::bitmap_fixtures
