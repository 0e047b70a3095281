// Bitmap fill samplers and painter hooks.
#include "render/bitmap_painter.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "render/fill_geometry.h"
#include "render/span_functions.h"

namespace vexel {

namespace {

// 1.0 in the 16.16 fixed point used by the inverse mapping and the sampling offsets.
constexpr int64_t kOne = 65536;
// Steps above this many texels per pixel (more than 2) use half-size levels.
constexpr double kMipmapStep = 0x1FFFF;

using WeightTable = std::array<std::array<std::array<uint8_t, 4>, 8>, 8>;

// Rounds each of the four bilinear products to eighths. Rounding can miss a total of 8, so the
// largest weight takes up the difference. At fx = fy = 2 the rounded weights are 5, 2, 2 and 1
// (sum 10), and the 5 becomes 3.
WeightTable makeWeights() {
    WeightTable table{};
    for (int fy = 0; fy < 8; ++fy) {
        for (int fx = 0; fx < 8; ++fx) {
            std::array<int, 4> w = {((8 - fx) * (8 - fy) + 4) / 8, (fx * (8 - fy) + 4) / 8, ((8 - fx) * fy + 4) / 8,
                                    (fx * fy + 4) / 8};
            const int sum = w[0] + w[1] + w[2] + w[3];
            const auto largest = std::max_element(w.begin(), w.end());
            *largest += 8 - sum;
            for (int i = 0; i < 4; ++i) {
                table[static_cast<size_t>(fy)][static_cast<size_t>(fx)][static_cast<size_t>(i)] =
                    static_cast<uint8_t>(*(w.begin() + i));
            }
        }
    }
    return table;
}

const WeightTable kWeights = makeWeights();

// Texel column of u (16.16) folded into [0, size): wrapped when repeating, clamped otherwise.
int32_t fold(int64_t texel, int32_t size, bool repeat) {
    if (repeat) {
        // Corrects the negative remainder of C++: texel -1 at size 10 gives -1 % 10 = -1, which
        // becomes 9.
        int64_t m = texel % size;
        return static_cast<int32_t>(m < 0 ? m + size : m);
    }
    return static_cast<int32_t>(std::clamp<int64_t>(texel, 0, size - 1));
}

// Snaps the absolute value to a multiple of 32, so scales within about 16 units of kOne compare
// equal to it. For example, 65550 becomes 65536.
int64_t roundScale(int64_t value) {
    const int64_t magnitude = value < 0 ? -value : value;
    return (magnitude + 15) & ~int64_t{31};
}

// Length of a step vector in 16.16 texels. It is computed in double so that squaring large
// components cannot overflow.
double rowLength(int64_t a, int64_t c) { return std::hypot(static_cast<double>(a), static_cast<double>(c)); }

} // namespace

const uint8_t* bilinearWeights(int32_t fx, int32_t fy) {
    // Both fractions are masked to 0..7, so any integer picks an entry of the table.
    return kWeights[static_cast<size_t>(fy & 7)][static_cast<size_t>(fx & 7)].data();
}

FillMapping bitmapToDevice(const BitmapFill& fill, const Matrix& device, const Matrix* extra) {
    FillMapping result = compose(mappingOf(device), mappingOf(fill.matrix));
    if (extra != nullptr) {
        result = compose(mappingOf(*extra), result);
    }
    // The flag is set whatever the matrices are. Singularity is judged later, by the inverse's own
    // valid flag.
    result.valid = true;
    return result;
}

FixedInverse makeBitmapInverse(const FillMapping& toDevice, int32_t factor) {
    // Scaling by 1 / factor turns sub-pixels back into output pixels. The max with 1 keeps a zero
    // or negative factor from dividing by zero or flipping the mapping.
    return invertToFixed(scaled(toDevice, 1.0 / std::max(factor, 1)), 65536.0);
}

bool chooseSmoothing(const FixedInverse& inv, uint16_t fillType, BitmapFormat format, const FillTarget& target) {
    if (!target.smoothing || fillType == fill_type::kRepeatingBitmapNotSmoothed ||
        fillType == fill_type::kClippedBitmapNotSmoothed || format == BitmapFormat::External32) {
        return false;
    }
    // A whole-pixel copy needs a scale of one on both axes (after roundScale) and no rotation or
    // skew. From version 8 on, it also needs a translation by whole texels.
    const bool wholePixelCopy = roundScale(inv.a) == kOne && roundScale(inv.d) == kOne && inv.b == 0 && inv.c == 0 &&
                                (target.movieVersion < 8 || ((inv.tx & 0xFFFF) == 0 && (inv.ty & 0xFFFF) == 0));
    return !wholePixelCopy;
}

std::optional<BitmapSampling> makeBitmapSampling(const BitmapFill& fill, const BitmapImage* image,
                                                 const FillTarget& target) {
    if (image == nullptr) {
        return std::nullopt;
    }
    BitmapSampling s;
    // A fill with no prepared device mapping is sampled through the identity device matrix.
    const FillMapping toDevice = fill.toDevice.valid ? fill.toDevice : bitmapToDevice(fill, Matrix{}, nullptr);
    s.inverse = makeBitmapInverse(toDevice, target.factor);
    if (!s.inverse.valid) {
        return std::nullopt;
    }
    s.image = image;
    // The lock is taken on the bitmap itself. The half-size levels are owned by the bitmap, so the
    // same lock keeps them alive.
    s.lock = BitmapPixelLock(image);
    if (target.movieVersion >= 9) {
        // Shrinking by more than 2 texels per pixel samples a half-size level instead.
        auto longestStep = [](const FixedInverse& m) {
            return std::max({rowLength(m.a, m.c), rowLength(m.b, m.d), rowLength(m.a, m.b), rowLength(m.c, m.d)});
        };
        // Halves while any step exceeds 2 texels per pixel. A step of 3 texels (196608) becomes
        // 1.5 after one level and the loop ends. The loop also stops at the first image with no
        // smaller level.
        while (longestStep(s.inverse) > kMipmapStep) {
            const BitmapImage* half = s.image->halfSize();
            if (half == nullptr) {
                break;
            }
            s.image = half;
            // Halving every term, translation included, maps output pixels onto the level at half
            // size.
            s.inverse.a /= 2;
            s.inverse.b /= 2;
            s.inverse.c /= 2;
            s.inverse.d /= 2;
            s.inverse.tx /= 2;
            s.inverse.ty /= 2;
        }
    }
    s.repeat = fill.fillType == fill_type::kRepeatingBitmap || fill.fillType == fill_type::kRepeatingBitmapNotSmoothed;
    // Smoothing is judged on the inverse of the level actually sampled, but with the format of the
    // original bitmap.
    if (chooseSmoothing(s.inverse, fill.fillType, image->format(), target)) {
        s.flags |= BitmapSampling::kSmooth;
    }
    if (target.bestQuality) {
        s.flags |= BitmapSampling::kBestQuality;
    }
    if (target.movieVersion >= 8) {
        s.flags |= BitmapSampling::kVersion8Positions;
        const double lengthU = rowLength(s.inverse.a, s.inverse.c);
        const double lengthV = rowLength(s.inverse.b, s.inverse.d);
        if (s.smooth()) {
            // Smooth sampling shifts back by half of what a step falls short of one texel. At one
            // texel per pixel the offset is 0. At 2x enlargement (32768 per pixel) it is -16384, a
            // quarter texel. The 1e12 cap keeps the conversion to int64 in range.
            s.offsetU = -static_cast<int64_t>((kOne - std::min(lengthU, 1e12)) / 2);
            s.offsetV = -static_cast<int64_t>((kOne - std::min(lengthV, 1e12)) / 2);
        } else {
            // Nearest sampling moves forward by half a step, which is 32768 at one texel per
            // pixel.
            s.offsetU = static_cast<int64_t>(std::min(lengthU, 1e12) / 2);
            s.offsetV = static_cast<int64_t>(std::min(lengthV, 1e12) / 2);
        }
    }
    if (!fill.colorTransform.isIdentity()) {
        // A table is built only for a non-identity transform, and it is told whether the pixels
        // may carry alpha.
        s.table.emplace(fill.colorTransform,
                        image->hasAlpha() ? ColorTransformTable::Source::MayHaveAlpha : ColorTransformTable::Source::Opaque);
    }
    return s;
}

void sampleBitmapRun(const BitmapSampling& s, int32_t y, int32_t x, int32_t count, WideColor* out) {
    const BitmapImage& image = *s.image;
    const FixedInverse& inv = s.inverse;
    const int32_t width = image.width();
    const int32_t height = image.height();
    // Position of the first pixel in texels, in 16.16. Each following pixel adds a and b.
    int64_t u = inv.a * x + inv.c * y + inv.tx + s.offsetU;
    int64_t v = inv.b * x + inv.d * y + inv.ty + s.offsetV;
    if (!s.smooth()) {
        for (int32_t i = 0; i < count; ++i) {
            // Dropping the fraction makes nearest sampling take the texel that contains the
            // position.
            out[i] = image.texel(fold(u >> 16, width, s.repeat), fold(v >> 16, height, s.repeat));
            u += inv.a;
            v += inv.b;
        }
    } else {
        for (int32_t i = 0; i < count; ++i) {
            const int64_t tu = u >> 16;
            const int64_t tv = v >> 16;
            // The neighbours are folded too. At the last column, a repeating fill therefore blends
            // with column 0 and a clamped fill blends with the last column itself.
            const int32_t x0 = fold(tu, width, s.repeat);
            const int32_t x1 = fold(tu + 1, width, s.repeat);
            const int32_t y0 = fold(tv, height, s.repeat);
            const int32_t y1 = fold(tv + 1, height, s.repeat);
            // Fraction bits 15 to 13 give the eighth: a fraction of 0x6000 reads as 3.
            const uint8_t* w = bilinearWeights(static_cast<int32_t>((u >> 13) & 7), static_cast<int32_t>((v >> 13) & 7));
            const WideColor c[4] = {image.texel(x0, y0), image.texel(x1, y0), image.texel(x0, y1), image.texel(x1, y1)};
            auto mix = [&](uint16_t WideColor::*lane) {
                // The weights sum to 8, so >> 3 brings each lane back to its range.
                return static_cast<uint16_t>(
                    (w[0] * static_cast<uint32_t>(c[0].*lane) + w[1] * static_cast<uint32_t>(c[1].*lane) +
                     w[2] * static_cast<uint32_t>(c[2].*lane) + w[3] * static_cast<uint32_t>(c[3].*lane)) >> 3);
            };
            out[i] = WideColor{mix(&WideColor::blue), mix(&WideColor::green), mix(&WideColor::red), mix(&WideColor::alpha)};
            u += inv.a;
            v += inv.b;
        }
    }
    // The colour transform is applied to the whole run after filtering.
    if (s.table) {
        s.table->apply(out, count);
    }
}

void paintBitmapRun(const FillStyle& style, uint32_t* row, int32_t y, int32_t xStart, int32_t xEnd) {
    const BitmapSampling& sampling = *style.bitmap->sampling;
    WideColor colors[kSpanPiece];
    // Samples in pieces of at most kSpanPiece, so each piece fits the buffer on the stack.
    for (int32_t x = xStart; x < xEnd; x += kSpanPiece) {
        const int32_t n = std::min(xEnd - x, kSpanPiece);
        sampleBitmapRun(sampling, y, x, n, colors);
        for (int32_t i = 0; i < n; ++i) {
            // row is indexed by absolute x, so it points at the start of the device row.
            row[x + i] = packBgra(colors[i]);
        }
    }
}

void compositeBitmapRun(const FillStyle& style, WideColor* buffer, int32_t y, int32_t xStart, int32_t xEnd) {
    const BitmapSampling& sampling = *style.bitmap->sampling;
    WideColor colors[kSpanPiece];
    for (int32_t x = xStart; x < xEnd; x += kSpanPiece) {
        const int32_t n = std::min(xEnd - x, kSpanPiece);
        sampleBitmapRun(sampling, y, x, n, colors);
        // The composite buffer starts at xStart, unlike the row used in paintBitmapRun.
        WideColor* out = buffer + (x - xStart);
        for (int32_t i = 0; i < n; ++i) {
            // Blends each texel over what the buffer already holds, whereas paintBitmapRun
            // overwrites the row.
            out[i] = blendOver(colors[i], out[i]);
        }
    }
}

} // namespace vexel
