// InterpreterHost: what the action interpreter asks of the player that runs it: trace output,
// the script clock and the timeout question, the calendar clock, the interval timers, URL
// requests, and the player-wide actions (quality, sounds, drag). Every call has a default, so
// tests can run the interpreter alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "gc/gc_root.h"

namespace vexel {
class Instance;
namespace script {
class TimerService;
}
} // namespace vexel

namespace vexel::actions {

class ScriptObject;

// The clip whose code made a request, held through its script object: the object stays rooted
// while any copy of the holder lives (copies share one root), and instance() reads null once
// the clip's instance has gone, so a request kept past its clip never points at a dead one.
class RequestingClip {
public:
    RequestingClip() = default;
    RequestingClip(Collector& collector, ScriptObject* object);
    ScriptObject* object() const { return m_root != nullptr ? m_root->get() : nullptr; }
    Instance* instance() const;

private:
    std::shared_ptr<GcRoot<ScriptObject>> m_root;
};

// A URL request of GET_URL / GET_URL_2 after the target was worked out.
struct UrlRequest {
    std::string url;
    std::string target;
    uint8_t method = 0;        // 0 none, 1 GET, 2 POST
    bool loadIntoClip = false; // flag bit 6
    bool loadVariables = false; // flag bit 7
    std::string postBody;      // POST: the encoded variables
    // The requesting code: its clip (the current target) and its version, which tells how the
    // URL's bytes are encoded (the legacy code page before 6, UTF-8 from 6).
    RequestingClip clip;
    int version = 0;
};

class InterpreterHost {
public:
    virtual ~InterpreterHost() = default;

    // TRACE: one line of text (UTF-8), without its line end.
    virtual void trace(std::string_view text) { (void)text; }
    // Milliseconds of the script clock (any origin; the interpreter keeps 31 bits).
    virtual double scriptClockMilliseconds() { return 0.0; }
    // Milliseconds since the player was created (GET_TIME).
    virtual double playerMilliseconds() { return scriptClockMilliseconds(); }
    // Scripts ran longer than the limit: true stops every script, false lets them go on.
    virtual bool askStopScripts(uint32_t elapsedMilliseconds) {
        (void)elapsedMilliseconds;
        return true;
    }
    // The limit in milliseconds that the player imposes whatever the movie says (an
    // administrator setting, a test option), or 0 for the movie's own.
    virtual uint32_t scriptTimeoutOverride() { return 0; }
    // Requests for the loader, and host commands ("TKCommand:...").
    virtual void urlRequest(const UrlRequest& request) { (void)request; }
    virtual void toggleQuality() {}
    virtual void stopSounds() {}
    virtual void startDrag(Instance& clip, bool lockCenter, bool constrained, double x1, double y1, double x2,
                           double y2) {
        (void)clip, (void)lockCenter, (void)constrained, (void)x1, (void)y1, (void)x2, (void)y2;
    }
    virtual void endDrag() {}
    // The last frame of the clip's movie that is completely loaded (0-based).
    virtual int32_t loadedFrame(Instance& clip);
    // The calendar clock of Date: milliseconds since 1970-01-01 00:00:00 universal time, and
    // the local zone's offset from universal time (zone plus daylight saving) in milliseconds
    // at a universal instant. Without a host: the epoch, in universal time.
    virtual double currentTimeMilliseconds() { return 0.0; }
    virtual double localTimeOffsetMilliseconds(double utcMilliseconds) {
        (void)utcMilliseconds;
        return 0.0;
    }
    // The player's interval timers (setInterval, setTimeout), or null when there are none.
    virtual script::TimerService* timerService() { return nullptr; }
};

} // namespace vexel::actions
