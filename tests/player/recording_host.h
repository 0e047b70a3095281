// A Host for player tests: records the clock and size calls, counts repaints, and keeps a
// stepped clock that tests move on by hand.
#pragma once

#include <string>
#include <vector>

#include "player/host.h"

namespace vexel {

class SteppedClock : public Clock {
public:
    double nowMilliseconds() const override { return m_now; }
    void advance(double milliseconds) { m_now += milliseconds; }

private:
    double m_now = 0.0;
};

class RecordingHost : public Host {
public:
    void startFrameClock(double interval) override { calls.push_back("start " + std::to_string(interval)); }
    void stopFrameClock() override { calls.push_back("stop"); }
    void setMovieSize(int32_t w, int32_t h) override {
        calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    }
    void requestRepaint() override { ++repaints; }
    bool askContinueScript(const std::string&) override { return false; }
    const Clock& clock() const override { return m_clock; }
    void advanceClock(double milliseconds) { m_clock.advance(milliseconds); }
    GcSettings collectorSettings() const override { return gcSettings; }

    std::vector<std::string> calls;
    int repaints = 0;
    GcSettings gcSettings;

private:
    SteppedClock m_clock;
};

} // namespace vexel
