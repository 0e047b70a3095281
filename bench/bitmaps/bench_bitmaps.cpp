// JPEG bitmap decoding: a 2,000 x 2,000 JPEG (made at start-up with libjpeg from a synthetic
// picture) decoded through our bitmap path (tag 21, and tag 90 with deblocking) and by
// libjpeg-turbo alone into a new 32-bit buffer of the same size, from the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "render/bitmap_decoder.h"
#include "render/bitmap_fixtures.h"

namespace vexel {
namespace {

using namespace bitmap_fixtures;

constexpr int kSide = 2000;

// Smooth gradients with some detail, compressed at a typical quality with 2 x 2 chroma.
const Bytes& jpegData() {
    static const Bytes data = encodeJpeg(kSide, kSide,
                                         [](int x, int y, uint8_t rgb[3]) {
                                             rgb[0] = static_cast<uint8_t>((x / 8 + y / 16) & 0xFF);
                                             rgb[1] = static_cast<uint8_t>(((x * y) >> 10) & 0xFF);
                                             rgb[2] = static_cast<uint8_t>((x ^ y) & 0xFF);
                                         },
                                         {.quality = 85});
    return data;
}

void BM_LibjpegDecodeReference(benchmark::State& state) {
    const Bytes& jpeg = jpegData();
    for (auto _ : state) {
        jpeg_decompress_struct c{};
        jpeg_error_mgr error{};
        c.err = jpeg_std_error(&error);
        jpeg_create_decompress(&c);
        jpeg_mem_src(&c, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&c, TRUE);
        c.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&c);
        std::vector<uint8_t> pixels(static_cast<size_t>(c.output_width) * c.output_height * 4);
        while (c.output_scanline < c.output_height) {
            JSAMPROW row = pixels.data() + static_cast<size_t>(c.output_scanline) * c.output_width * 4;
            jpeg_read_scanlines(&c, &row, 1);
        }
        jpeg_finish_decompress(&c);
        jpeg_destroy_decompress(&c);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_LibjpegDecodeReference)->Unit(benchmark::kMillisecond);

void BM_BitmapDecode(benchmark::State& state) {
    const Bytes body = jpegFamilyBody(21, jpegData());
    for (auto _ : state) {
        auto image = decodeBitmapTag({21, body, std::nullopt}, BitmapDecodeLimits{});
        if (!image) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(image->row(0));
    }
}
BENCHMARK(BM_BitmapDecode)->Unit(benchmark::kMillisecond);

void BM_BitmapDecodeDeblocked(benchmark::State& state) {
    const Bytes body = jpegFamilyBody(90, jpegData(), {}, 256);
    for (auto _ : state) {
        auto image = decodeBitmapTag({90, body, std::nullopt}, BitmapDecodeLimits{});
        if (!image) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(image->row(0));
    }
}
BENCHMARK(BM_BitmapDecodeDeblocked)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vexel

BENCHMARK_MAIN();
