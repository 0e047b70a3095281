// 2-D affine matrix as movie files store it: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
// In fixed mode (everything read from a file) a, b, c, d are 16.16 fixed point; in float mode
// they are single-precision floats. tx and ty are whole twips in both modes.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/fixed_point.h"

namespace vexel {

struct Matrix {
    enum class Mode : uint8_t { Fixed, Float };

    Mode mode = Mode::Fixed;
    int32_t fixedA = kFixed16One;
    int32_t fixedB = 0;
    int32_t fixedC = 0;
    int32_t fixedD = kFixed16One;
    float floatA = 1.0f;
    float floatB = 0.0f;
    float floatC = 0.0f;
    float floatD = 1.0f;
    int32_t tx = 0;
    int32_t ty = 0;

    static constexpr Matrix identity() { return Matrix{}; }

    static constexpr Matrix fromFixed(int32_t a, int32_t b, int32_t c, int32_t d, int32_t tx, int32_t ty) {
        Matrix m;
        m.fixedA = a;
        m.fixedB = b;
        m.fixedC = c;
        m.fixedD = d;
        m.tx = tx;
        m.ty = ty;
        return m;
    }

    static Matrix fromFloat(double a, double b, double c, double d, int32_t tx, int32_t ty) {
        Matrix m;
        m.mode = Mode::Float;
        m.floatA = static_cast<float>(a);
        m.floatB = static_cast<float>(b);
        m.floatC = static_cast<float>(c);
        m.floatD = static_cast<float>(d);
        m.tx = tx;
        m.ty = ty;
        return m;
    }

    double a() const { return mode == Mode::Fixed ? fixed16ToDouble(fixedA) : floatA; }
    double b() const { return mode == Mode::Fixed ? fixed16ToDouble(fixedB) : floatB; }
    double c() const { return mode == Mode::Fixed ? fixed16ToDouble(fixedC) : floatC; }
    double d() const { return mode == Mode::Fixed ? fixed16ToDouble(fixedD) : floatD; }

    // The same matrix in fixed mode: each term times 65536, truncated (saturated on overflow).
    Matrix toFixed() const {
        if (mode == Mode::Fixed) {
            return *this;
        }
        return fromFixed(doubleToFixed16(floatA), doubleToFixed16(floatB), doubleToFixed16(floatC),
                         doubleToFixed16(floatD), tx, ty);
    }

    // Identity within 16 units of 16.16 in fixed mode, within 1/4096 in float mode; translation ignored.
    bool isIdentity() const {
        if (mode == Mode::Fixed) {
            auto near = [](int32_t value, int32_t target) {
                return std::abs(static_cast<int64_t>(value) - target) <= 16;
            };
            return near(fixedA, kFixed16One) && near(fixedD, kFixed16One) && near(fixedB, 0) && near(fixedC, 0);
        }
        constexpr double kTolerance = 1.0 / 4096.0;
        return std::fabs(floatA - 1.0) <= kTolerance && std::fabs(floatD - 1.0) <= kTolerance &&
               std::fabs(floatB) <= kTolerance && std::fabs(floatC) <= kTolerance;
    }

    // Maps a point in double precision.
    void transform(double x, double y, double& outX, double& outY) const {
        outX = a() * x + c() * y + tx;
        outY = b() * x + d() * y + ty;
    }

    friend bool operator==(const Matrix&, const Matrix&) = default;
};

} // namespace vexel
