// A small lock for short critical sections: the page heap, the root list and the hook list.
// It spins on an atomic flag and yields the processor after a few rounds, so a holder that was
// preempted (up to 15 rasterizer threads share two cores) does not make the others burn a time slice.
#pragma once

#include <atomic>
#include <thread>

namespace vexel {

class SpinLock {
public:
    SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void lock() {
        int spins = 0;
        while (m_flag.test_and_set(std::memory_order_acquire)) {
            while (m_flag.test(std::memory_order_relaxed)) {
                if (++spins > kSpinsBeforeYield) {
                    std::this_thread::yield();
                    spins = 0;
                } else {
#if defined(__x86_64__) || defined(__i386__)
                    __builtin_ia32_pause();
#endif
                }
            }
        }
    }
    bool tryLock() {
        return !m_flag.test_and_set(std::memory_order_acquire);
    }
    void unlock() {
        m_flag.clear(std::memory_order_release);
    }

private:
    static constexpr int kSpinsBeforeYield = 64;
    std::atomic_flag m_flag;
};

// Holds a SpinLock for the lifetime of the scope.
class SpinLockGuard {
public:
    explicit SpinLockGuard(SpinLock& lock) : m_lock(lock) { m_lock.lock(); }
    ~SpinLockGuard() { m_lock.unlock(); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

private:
    SpinLock& m_lock;
};

} // namespace vexel
