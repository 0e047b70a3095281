// FloatingPointScope: the player's floating-point state for the length of one entry from the
// window system into the player (a tick, a paint, an input event).
//
// The player computes with round-to-nearest and every exception masked; a library loaded into
// the process (a GL driver, an input method) may have changed that. The scope saves the caller's
// state, sets the player's, and restores the caller's on exit. On x86-64 that is the SSE control
// register (MXCSR: all exceptions masked, round to nearest, no flush-to-zero) and the x87 control
// word (0x027F: double precision, round to nearest, all exceptions masked) for long double code;
// four instructions each way. Elsewhere the C floating-point environment is used.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

namespace vexel {

class FloatingPointScope {
public:
    static constexpr uint32_t kPlayerMxcsr = 0x1F80;
    static constexpr uint16_t kPlayerX87ControlWord = 0x027F;

#if defined(__x86_64__) || defined(__i386__)
    FloatingPointScope() : m_mxcsr(_mm_getcsr()) {
        __asm__ volatile("fnstcw %0" : "=m"(m_x87));
        // Keep the sticky status flags the caller had; only the control bits change.
        _mm_setcsr(kPlayerMxcsr | (m_mxcsr & 0x3F));
        const uint16_t control = kPlayerX87ControlWord;
        __asm__ volatile("fldcw %0" : : "m"(control));
    }
    ~FloatingPointScope() {
        __asm__ volatile("fldcw %0" : : "m"(m_x87));
        _mm_setcsr(m_mxcsr);
    }
#else
    FloatingPointScope() {
        std::fegetenv(&m_environment);
        std::fesetround(FE_TONEAREST);
    }
    ~FloatingPointScope() { std::fesetenv(&m_environment); }
#endif

    FloatingPointScope(const FloatingPointScope&) = delete;
    FloatingPointScope& operator=(const FloatingPointScope&) = delete;

private:
#if defined(__x86_64__) || defined(__i386__)
    uint32_t m_mxcsr;
    uint16_t m_x87 = 0;
#else
    std::fenv_t m_environment;
#endif
};

} // namespace vexel
