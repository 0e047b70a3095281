// TimerService: the player's interval timers. Records are stored under identifiers counted from
// 1 per player and never reused; the player polls the service once per due frame (a full pass)
// and on the clock ticks between frames (a fast pass, which only looks at timers whose interval
// is not longer than the frame period). A due record fires, and its next firing is measured
// from the end of that firing, so a record fires at most once per pass however short its
// interval. Clearing a timer marks its record dead; dead records are freed after the next full
// pass (never while a pass runs, so a callback may clear any timer, its own included).
//
// The times are the host's millisecond clock as doubles, which never wrap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace vexel::script {

// One running timer. The kind-specific work is in the subclass.
class TimerRecord {
public:
    virtual ~TimerRecord() = default;
    // Runs the timer's callback; the service then stamps the last-fire time.
    virtual void fire() = 0;
    // Checked before each due test: false when the record has lost what it serves (an action
    // timer whose target clip is gone); the service then marks it dead.
    virtual bool stillWanted() { return true; }

    double interval = 0.0;
    double lastFire = 0.0;
    // The security domain of the code that made the timer.
    uint32_t domain = 0;
    // Cleared for one-shot timers, which die after their first firing.
    bool repeat = true;
    bool dead = false;
};

enum class TimerPass : uint8_t { Full, FastOnly };

class TimerService {
public:
    // Live and not yet freed records at most; adding more fails (identifier 0).
    static constexpr size_t kMaxRecords = 1u << 16;
    using Clock = std::function<double()>;
    // Whether code of the caller's domain may reach a timer of another domain.
    using DomainAccess = std::function<bool(uint32_t timerDomain)>;

    explicit TimerService(Clock clock) : m_clock(std::move(clock)) {}
    TimerService(const TimerService&) = delete;
    TimerService& operator=(const TimerService&) = delete;

    // Stamps the record's last-fire time with now and stores it; returns its identifier, or 0
    // when the record is null or the service is full.
    uint64_t add(std::unique_ptr<TimerRecord> record);
    // Marks the timer dead. False when the identifier is unknown, the timer is already dead,
    // or it belongs to another domain that `access` does not let the caller reach.
    bool clear(uint64_t identifier, uint32_t callerDomain, const DomainAccess& access = {});
    // Marks every timer of a domain dead (a movie's code unloads); frees them unless a pass runs.
    void clearDomain(uint32_t domain);
    // Marks every timer dead (the player resets); frees them unless a pass runs.
    void clearAll();

    // One pass. Timers added by callbacks during the pass wait for the next pass.
    void poll(TimerPass pass, double framePeriodMilliseconds);

    // Records held, dead ones not yet freed included.
    size_t size() const { return m_records.size(); }
    bool isFiring() const { return m_firing; }
    // Whether a live timer would be looked at by a fast pass.
    bool hasFastTimers(double framePeriodMilliseconds) const;
    // The record of an identifier, or null (for tests).
    const TimerRecord* find(uint64_t identifier) const;

private:
    void freeDead();

    Clock m_clock;
    std::map<uint64_t, std::unique_ptr<TimerRecord>> m_records;
    uint64_t m_nextIdentifier = 1;
    bool m_firing = false;
};

} // namespace vexel::script
