// LocalTrust: the local-trust setting read by the security sandbox when it classifies local
// content. Value 0 treats all local content as trusted (a projector plays its own payload),
// 1 does not. A locked setting keeps its value; any set still marks it as set.
#pragma once

#include <cstdint>

namespace vexel {

class LocalTrust {
public:
    static constexpr uint8_t kTrusted = 0;
    static constexpr uint8_t kUntrusted = 1;

    void set(uint8_t value) {
        if (!m_locked) {
            m_value = value;
        }
        m_wasSet = true;
    }
    // Stores the value (unless already locked), then marks the setting set and locked.
    void setAndLock(uint8_t value) {
        set(value);
        m_locked = true;
    }

    uint8_t value() const { return m_value; }
    bool wasSet() const { return m_wasSet; }
    bool isLocked() const { return m_locked; }

private:
    // Until start-up decides, local content is not trusted.
    uint8_t m_value = kUntrusted;
    bool m_wasSet = false;
    bool m_locked = false;
};

} // namespace vexel
