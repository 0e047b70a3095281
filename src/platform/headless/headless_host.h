// HeadlessHost: the Host of tests and vexel-render. No window and no devices: time advances only
// when asked, every request of the player is recorded in memory, and switches inject faults
// (files that fail to open, reads that fail part way) so failure paths can be driven on purpose.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "player/host.h"

namespace vexel {

// A clock that moves only when advanced.
class SteppedClock final : public Clock {
public:
    double nowMilliseconds() const override { return m_now; }
    void advance(double milliseconds) { m_now += milliseconds; }

private:
    double m_now = 0.0;
};

// What the player asked of the host, in the order of the fields' meaning, not of time.
struct HeadlessCallRecord {
    struct Size {
        int32_t width = 0;
        int32_t height = 0;
        friend bool operator==(const Size&, const Size&) = default;
    };

    std::vector<Size> movieSizes; // every setMovieSize, oldest first
    int repaintRequests = 0;
    int clockStarts = 0;
    int clockStops = 0;
    bool clockRunning = false;
    double frameIntervalMilliseconds = 0.0; // of the last start
    std::vector<std::string> scriptQuestions;
    std::vector<std::string> openedFiles; // paths handed to openFile, refused ones included
    std::vector<int32_t> cursors;         // every setCursor, oldest first
};

class HeadlessHost final : public Host {
public:
    HeadlessHost() = default;
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    void startFrameClock(double frameIntervalMilliseconds) override;
    void stopFrameClock() override;
    void setMovieSize(int32_t widthPixels, int32_t heightPixels) override;
    void requestRepaint() override;
    // Always continues the script: nobody is there to answer.
    bool askContinueScript(const std::string& message) override;
    const Clock& clock() const override { return m_clock; }
    std::unique_ptr<HostFile> openFile(const std::string& path) override;
    void setCursor(int32_t type) override { m_calls.cursors.push_back(type); }
    // The focus is whatever the test says.
    bool hasKeyboardFocus() const override { return m_focused; }
    void setKeyboardFocus(bool focused) { m_focused = focused; }

    // An in-memory clipboard, shared by everything that runs on this host.
    std::string clipboardText() const override { return m_clipboard; }
    void setClipboardText(const std::string& text) override { m_clipboard = text; }

    void advanceClock(double milliseconds) { m_clock.advance(milliseconds); }
    // The collector settings the player takes when it is made (set before making it).
    GcSettings collectorSettings() const override { return m_collectorSettings; }
    void setCollectorSettings(const GcSettings& settings) { m_collectorSettings = settings; }
    const HeadlessCallRecord& calls() const { return m_calls; }

    // Fault injection. The path is compared as given to openFile.
    void failOpening(const std::string& path) { m_failingOpens.insert(path); }
    // Reads of this file fail where they reach the bytes [from, to), like a damaged region of a disk:
    // a read that starts before the region delivers the bytes up to it, the next one fails.
    void failReadingRange(const std::string& path, int64_t from, int64_t to) {
        m_failingReads[path] = {from, to};
    }
    void clearFaults();

private:
    SteppedClock m_clock;
    HeadlessCallRecord m_calls;
    bool m_focused = true;
    std::set<std::string> m_failingOpens;
    std::map<std::string, std::pair<int64_t, int64_t>> m_failingReads;
    std::string m_clipboard;
    GcSettings m_collectorSettings;
};

} // namespace vexel
