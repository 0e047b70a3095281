// Player: the core player. Owns the level list (level 0 is the root movie), the stage, and what
// the script engines share (the collector, the interval timers, the trace sink, the URL requests
// and host commands); answers the movies' upward calls, and is entered by the host (frame ticks,
// paints, input). The engines plug in through the ScriptEngine seam (script_engine.h), the
// display layer's calls arrive through the hook interfaces it installs in its TimelineHooks.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/rect.h"
#include "display/display_stage.h"
#include "movie/movie.h"
#include "movie/movie_client.h"
#include "display/frame_scheduler.h"
#include "display/timeline_hooks.h"
#include "player/host.h"
#include "player/key_event.h"
#include "player/local_movie_file.h"
#include "player/script_engine.h"
#include "player/text_focus.h"
#include "player/view_pan.h"
#include "script/timer_service.h"
#include "script/url_request.h"

namespace vexel {

// How the player ended, if it has.
enum class PlayerExitStatus {
    Running,
    Quit,         // a normal quit (the "quit" host command)
    FatalDataQuit // malformed movie data forced the quit
};

class ActionEngine;
class ImportLevels;
class Collector;
class InputDispatch;
class ScriptEngines;
class Timeline;

// When scripts run longer than the limit: ask the host, or stop them without asking (tools
// that have nobody to ask and must not hang).
enum class StuckScriptPolicy { AskHost, Stop };

// What the player knows of the pointer, the keys and the focus, from the host's input entries.
struct PlayerInputState {
    // The pointer in stage twips, as last reported.
    int32_t mouseX = 0;
    int32_t mouseY = 0;
    // The pointer is over the window (cleared when it leaves).
    bool mouseInside = false;
    bool buttonDown = false;
    // The last press was the second of a double click.
    bool doubleClick = false;
    // Lines of the last wheel event (positive away from the user).
    int32_t lastWheelDelta = 0;
    bool focused = false;
    // The last key press or release, and the last character.
    KeyEvent lastKey;
    KeyEvent lastCharacter;
    // Keys held down, by Windows-numbered virtual key.
    std::bitset<256> keysDown;
    // Set while a key or mouse entry runs: actions started then are user-initiated.
    bool inUserEvent = false;
    uint64_t caretBlinks = 0;
};

// Whether a press of the left button is a single or the second of a double click.
enum class ClickKind { Single, Double };

class Player : public MovieClient,
               private PlayerStateHooks,
               private TickHooks,
               private EngineServices {
public:
    static constexpr std::string_view kVersionString = "WIN 10,0,45,2";
    static constexpr int32_t kDefaultContentVersion = 10;
    static constexpr size_t kFileChunkSize = LocalMovieFile::kChunkSize;

    explicit Player(Host& host);
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // The root movie, made fresh (or reset) for a new load. Never null.
    Movie& createOrResetLevel0();
    Movie* rootMovie() const;
    Movie* level(int32_t number) const;
    size_t levelCount() const { return m_levels.size(); }
    void unloadAllLevels();

    // Unloads everything and loads a local path or a file:// URL into level 0, reading the file
    // in 64 KiB chunks on the calling thread. Only regular files are read.
    OpenResult openUrlInLevel0(std::string_view url);

    // The version string given to the root movie.
    std::string_view versionString() const { return kVersionString; }
    int32_t contentVersion() const override;

    // Entries from the host. Each starts by honouring the fatal-data flag.
    void tick();
    // Called at the start of every entry from the host (tick, paint, mouse, key). Returns false
    // when the player has quit and the entry should do nothing.
    bool beginHostEntry();

    // Input entries from the host, positions in stage twips (the host maps window pixels through
    // the stage mapping). Each honours the fatal-data flag like every entry, records the state in
    // inputState(), and (once the root has started and while no script runs) sends the clip
    // events and listener calls, updates the button trackers or dispatches the key
    // (inputDispatch()); the text fields (textFocus()) get the pointer, keys and characters in
    // their turn. Queued actions run before an entry returns (player_input.cpp).
    void mouseMove(int32_t x, int32_t y);
    void mouseDown(int32_t x, int32_t y, ClickKind kind);
    void mouseUp(int32_t x, int32_t y);
    // Whole lines, positive away from the user; 0 is ignored.
    void mouseWheel(int32_t lines, int32_t x, int32_t y);
    // The pointer left the window with no button held.
    void mouseLeft();
    // The mouse capture went elsewhere: the button counts as released.
    void mouseCaptureLost();
    void keyDown(const KeyEvent& event);
    void keyUp(const KeyEvent& event);
    void charInput(const KeyEvent& event);
    void focusChanged(bool focused);
    // The caret period passed: a focused text field's caret blinks (its visibility follows the
    // clock), so the stage is repainted while one shows a caret.
    void caretBlink();
    const PlayerInputState& inputState() const { return m_input; }
    // Whether the mouse is panning a zoomed view (a press that nothing on the stage took).
    bool isPanning() const { return m_viewPan.isActive(); }
    // Whether the stage holds a text field with the keyboard focus and a caret (set by the text layer).
    void setCaretShown(bool shown) { m_caretShown = shown; }
    // The text fields' focus and editing, fed by the input entries.
    TextFocus& textFocus() { return m_textFocus; }
    // Buttons, clip events, listeners and keyboard focus of the input entries.
    InputDispatch& inputDispatch() { return *m_inputDispatch; }
    // The focus rectangle around an object focused by the keyboard, in stage twips; the host
    // draws it over the frame.
    std::optional<Rect> focusRectangle();

    // A host command sent by a movie or by the player itself ("TKCommand:quit", ...), with the
    // request's target text as its argument. "quit" ends the player; the others go to the host.
    void sendHostCommand(std::string_view command, std::string_view argument = {});
    // Called once when the player quits (the host closes its window).
    void setQuitHook(std::function<void(PlayerExitStatus)> hook) { m_quitHook = std::move(hook); }

    // Scripts (the action interpreter). TRACE output goes to the trace sink (dropped without
    // one). The script clock measures the run-time limit (the host's clock by default, which a
    // stepped headless clock never moves); the timeout override replaces the movie's limit.
    void setTraceSink(std::function<void(std::string_view line)> sink) { m_traceSink = std::move(sink); }
    void setScriptClock(std::function<double()> clock) { m_scriptClock = std::move(clock); }
    void setScriptTimeoutOverride(uint32_t milliseconds) { m_scriptTimeoutOverride = milliseconds; }
    void setStuckScriptPolicy(StuckScriptPolicy policy) { m_stuckScriptPolicy = policy; }
    // The action interpreter's engine.
    ActionEngine& actionEngine() { return *m_actionEngine; }
    // URL requests of scripts that no loader took yet, oldest first (host commands and function
    // calls excluded).
    const std::vector<script::UrlRequest>& urlRequests() const { return m_urlRequests; }

    // The stage: the display list with the level clips, the level timelines, the frame scheduler.
    const DisplayList& displayList() const { return m_stage->displayList(); }
    DisplayStage& stage() { return *m_stage; }
    // The definitions-only movies loaded as sources of imports (destroyed when the player resets).
    const ImportLevels& importLevels() const { return *m_importLevels; }

    // Headless stepping (vexel-render, tests): moves the host's clock on through `advanceClock`
    // one tick period at a time and ticks, until one more frame has been entered. False when no
    // frame came within two frame intervals (not started, quit, or blocked).
    bool stepFrame(const std::function<void(double milliseconds)>& advanceClock);
    // Frames entered since the root started: 1 for the start at frame 0, then one per due frame.
    uint64_t framesEntered() const;

    bool fatalDataFlag() const { return m_fatalData; }
    PlayerExitStatus exitStatus() const { return m_exitStatus; }
    bool hasStarted() const { return m_started; }
    int32_t renderingMode() const { return m_renderingMode; }
    bool heapVersion8Flag() const { return m_heapVersion8; }

    // MovieClient
    void rootStageSizeKnown(Movie& movie, int32_t widthPixels, int32_t heightPixels) override;
    void frameLoaded(Movie& movie, int32_t frameIndex) override;
    void rootReadyToStart(Movie& movie) override;
    void rootWaitingForFirstFrame(Movie& movie) override;
    void levelFirstFrameAvailable(Movie& movie) override;
    void raiseFatalDataFlag(Movie& movie) override;
    void rootIsVersion8(Movie& movie) override;
    void setRenderingMode(Movie& movie, int32_t mode) override;
    void loadFinished(Movie& movie, LoadOutcome outcome) override;
    void rawDataLoaded(Movie& movie, std::span<const uint8_t> bytes, LoadOutcome outcome) override;

private:
    static constexpr size_t kMaxPendingHostCommands = 64;
    static constexpr size_t kMaxPendingUrlRequests = 1024;

    void quit(PlayerExitStatus status);
    // Stops the clock and clears the stage: every instance and level timeline goes, without
    // unload events (before a new root, and when everything unloads).
    void resetStage();
    // Runs the engines' queued lists, then the host commands they sent.
    void runActions();
    void createScriptEngines();
    void createInputDispatch();
    // Whether input goes to the movies: the root has started and no script is running.
    bool acceptsDispatch() const;
    void startScripts(Movie& root);
    void resetScripts();
    // One pass of the interval timers (per due frame: Full; on the ticks between frames: FastOnly).
    void pollTimers(script::TimerPass pass);
    // Host commands of scripts are carried out after the run that sent them, never inside it (a
    // "quit" unloads the movies that the running lists and the loader are still using).
    void performHostCommands();

    // PlayerStateHooks
    void raiseFatalData(Movie& movie) override;
    bool fatalDataRaised() const override { return m_fatalData; }
    bool refusesTimelineWork() const override { return m_exitStatus != PlayerExitStatus::Running; }

    // TickHooks
    bool frameWorkBlocked() override;
    void fireIntervalTimers() override { pollTimers(script::TimerPass::Full); }
    void idleWork() override { pollTimers(script::TimerPass::FastOnly); }
    void runActionQueues() override { runActions(); }
    void afterFrames() override;

    // EngineServices
    Collector& collector() override { return *m_collector; }
    script::TimerService& timers() override { return m_timers; }
    int32_t rootVersion() const override { return contentVersion(); }
    DisplayList& stageDisplayList() override;
    void trace(std::string_view line) override;
    double scriptClockMilliseconds() override;
    double playerMilliseconds() override;
    uint32_t scriptTimeoutOverride() override { return m_scriptTimeoutOverride; }
    bool askStopScripts(uint32_t elapsedMilliseconds) override;
    void urlRequest(script::UrlRequest request) override;

    Host& m_host;
    // The heap of the script engines, declared before everything that holds collected objects:
    // clip objects that instances hold are rooted in it, so it goes last.
    std::unique_ptr<Collector> m_collector;
    double m_createdAt = 0.0;
    script::TimerService m_timers;
    std::function<void(std::string_view)> m_traceSink;
    std::function<double()> m_scriptClock;
    uint32_t m_scriptTimeoutOverride = 0;
    StuckScriptPolicy m_stuckScriptPolicy = StuckScriptPolicy::AskHost;
    std::vector<script::UrlRequest> m_urlRequests;
    std::vector<std::pair<std::string, std::string>> m_hostCommands;
    // The engines, declared before the levels and the stage: the stage's instances hold their
    // objects, and removals report to them while the stage goes away.
    std::unique_ptr<ScriptEngines> m_engines;
    ActionEngine* m_actionEngine = nullptr;
    std::map<int32_t, std::unique_ptr<Movie>> m_levels;
    // The display layer's hooks: this player's state, the engines' script hooks and the input
    // dispatch's tracking. Before the stage, which calls them while it goes away.
    TimelineHooks m_hooks;
    std::unique_ptr<InputDispatch> m_inputDispatch;
    // Between the hooks it uses and the stage, whose instances may show characters imported
    // from its movies.
    std::unique_ptr<ImportLevels> m_importLevels;
    std::unique_ptr<DisplayStage> m_stage;
    std::function<void(PlayerExitStatus)> m_quitHook;
    bool m_fatalData = false;
    bool m_fatalQuitSent = false;
    bool m_started = false;
    bool m_heapVersion8 = false;
    int32_t m_renderingMode = kRenderingModeDefault;
    PlayerExitStatus m_exitStatus = PlayerExitStatus::Running;
    PlayerInputState m_input;
    bool m_caretShown = false;
    TextFocus m_textFocus{m_host};
    ViewPan m_viewPan;
};

} // namespace vexel
