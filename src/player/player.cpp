/*
 * Runs the player's life cycle. The constructor wires the display hooks, import levels, stage,
 * script engines and input dispatch in a fixed order. Opening a URL unloads every level, then
 * creates or resets level 0 and streams the file into it. The movie's upward calls (stage size,
 * frames loaded, first frame) start the stage, the scripts and the host's frame clock. Host
 * entries pass through beginHostEntry, which turns a raised fatal-data flag into a single quit
 * command. Quitting and reloading share resetStage, which clears the stage, input dispatch, view
 * pan, scripts and import levels, in that order.
 */
#include "player/player.h"

#include <cmath>

#include "base/text.h"
#include "display/clip_event.h"
#include "display/display_list.h"
#include "display/timeline.h"
#include "gc/gc.h"
#include "player/action_engine.h"
#include "player/import_levels.h"
#include "player/input_dispatch.h"
#include "player/script_engines.h"

namespace vexel {

Player::Player(Host& host)
    : m_host(host), m_collector(std::make_unique<Collector>(host.collectorSettings())),
      m_createdAt(host.clock().nowMilliseconds()), m_timers([&host] { return host.clock().nowMilliseconds(); }) {
    // The hooks are filled in as each part comes to exist: the player state first, the script
    // engines and the input dispatch only after they are created below.
    m_hooks.setState(this);
    m_importLevels = std::make_unique<ImportLevels>(m_levels, *this, m_hooks);
    // The cast picks the privately inherited TickHooks base, through which the stage reports its
    // tick phases to this player.
    m_stage = std::make_unique<DisplayStage>(host.clock(), m_hooks, static_cast<TickHooks&>(*this));
    m_stage->displayList().setImportLoader(m_importLevels.get());
    createScriptEngines();
    m_hooks.setScripts(m_engines.get());
    createInputDispatch();
    m_hooks.setInput(m_inputDispatch.get());
}

Player::~Player() = default;

// Only the flag is set here; the quit itself happens at the next host entry (beginHostEntry).
void Player::raiseFatalData(Movie&) { m_fatalData = true; }

// Frame work stops when malformed data was seen, the player has quit, or the root has not started.
bool Player::frameWorkBlocked() { return m_fatalData || m_exitStatus != PlayerExitStatus::Running || !m_started; }

// Dirty marks are cleared before the repaint request, so the next tick repaints only for changes
// made after this one.
void Player::afterFrames() {
    DisplayList& displayList = m_stage->displayList();
    if (displayList.hasDirtyInstances()) {
        displayList.clearDirty();
        m_host.requestRepaint();
    }
}

Movie& Player::createOrResetLevel0() {
    std::unique_ptr<Movie>& root = m_levels[0];
    // First load: no reset is needed.
    if (root == nullptr) {
        root = std::make_unique<Movie>(*this, MovieRole::Root, 0);
    } else {
        // A new root resets the player first: nothing on stage may point into the old movie.
        resetStage();
        root->reset();
    }
    return *root;
}

Movie* Player::rootMovie() const { return level(0); }

Movie* Player::level(int32_t number) const {
    const auto found = m_levels.find(number);
    return found == m_levels.end() ? nullptr : found->second.get();
}

// Clearing m_started makes framesEntered return 0 and blocks frame work until a root starts again.
void Player::resetStage() {
    if (m_started) {
        m_host.stopFrameClock();
        m_started = false;
    }
    m_stage->reset();
    // The stage's instances went without reports: the input dispatch lets go of them all.
    m_inputDispatch->reset();
    m_viewPan.end();
    resetScripts();
    // After the stage: instances may show characters imported from these movies.
    m_importLevels->clear();
}

void Player::unloadAllLevels() {
    resetStage();
    // The stage goes first so that no instance outlives the movie it shows.
    m_levels.clear();
}

OpenResult Player::openUrlInLevel0(std::string_view url) {
    const std::optional<std::string> path = localPathFromUrl(url);
    // A URL with no local path fails before anything is unloaded.
    if (!path) {
        return OpenResult::UnsupportedUrl;
    }
    // From here on the old levels are gone even if the file fails to open.
    unloadAllLevels();
    LocalMovieFile file;
    if (const OpenResult opened = file.open(*path); opened != OpenResult::Opened) {
        return opened;
    }
    Movie& movie = createOrResetLevel0();
    movie.setUrl(MovieUrl{std::string(url), TextEncoding::Utf8});
    movie.setLoaderUrl(MovieUrl{std::string(url), TextEncoding::Utf8});
    return file.streamInto(movie, contentVersion());
}

// Returns the root's version when it is nonzero, else 10; a missing root also gives 10.
int32_t Player::contentVersion() const {
    const Movie* root = rootMovie();
    if (root != nullptr && root->version() != 0) {
        return root->version();
    }
    return kDefaultContentVersion;
}

void Player::tick() {
    if (!beginHostEntry()) {
        return;
    }
    m_stage->tick(TickKind::FrameTick);
}

bool Player::stepFrame(const std::function<void(double milliseconds)>& advanceClock) {
    if (!m_started || m_exitStatus != PlayerExitStatus::Running) {
        return false;
    }
    const uint64_t before = framesEntered();
    const double interval = m_stage->scheduler().frameIntervalMilliseconds();
    const int period = FrameScheduler::timerPeriodMilliseconds(interval);
    // With a 40 ms interval and a 10 ms period, this allows 2 * 4 + 2 = 10 ticks, roughly two
    // frame intervals.
    const int maxTicks = 2 * static_cast<int>(std::ceil(interval / period)) + 2;
    for (int i = 0; i < maxTicks; ++i) {
        advanceClock(period);
        tick();
        if (framesEntered() > before) {
            return true;
        }
        // A tick may quit the player or reset the stage, after which no frame can come.
        if (!m_started || m_exitStatus != PlayerExitStatus::Running) {
            return false;
        }
    }
    return false;
}

// The start at frame 0 counts as the first frame.
uint64_t Player::framesEntered() const { return m_started ? 1 + m_stage->framesEntered() : 0; }

bool Player::beginHostEntry() {
    if (m_exitStatus != PlayerExitStatus::Running) {
        return false;
    }
    // The first entry after fatal data sends quit, which ends with FatalDataQuit; every later
    // entry stops at the status check above.
    if (m_fatalData && !m_fatalQuitSent) {
        m_fatalQuitSent = true;
        sendHostCommand("TKCommand:quit");
        return false;
    }
    return true;
}

void Player::sendHostCommand(std::string_view command, std::string_view argument) {
    constexpr std::string_view kPrefix = "TKCommand:";
    // Case-insensitive. Other prefixed commands reach the host with the prefix stripped, e.g.
    // "TKCommand:fullscreen" becomes "fullscreen"; commands without the prefix do nothing.
    if (equalsIgnoringAsciiCase(command, "TKCommand:quit")) {
        quit(m_fatalData ? PlayerExitStatus::FatalDataQuit : PlayerExitStatus::Quit);
    } else if (startsWithIgnoringAsciiCase(command, kPrefix)) {
        // Unhandled ones are dropped: a host command is never loaded as a URL.
        m_host.hostCommand(command.substr(kPrefix.size()), argument);
    }
}

void Player::quit(PlayerExitStatus status) {
    if (m_exitStatus != PlayerExitStatus::Running) {
        return;
    }
    // The status is set before unloading, so refusesTimelineWork already holds while the levels go
    // away.
    m_exitStatus = status;
    unloadAllLevels();
    if (m_quitHook) {
        m_quitHook(status);
    }
}

void Player::rootStageSizeKnown(Movie&, int32_t widthPixels, int32_t heightPixels) {
    m_host.setMovieSize(widthPixels, heightPixels);
}

void Player::frameLoaded(Movie& movie, int32_t) {
    Timeline* timeline = m_stage->levelTimeline(movie.level());
    // The timeline at that level may belong to another movie that replaced this one; it gets no
    // data event.
    if (timeline != nullptr && &timeline->movie() == &movie) {
        m_stage->displayList().sendClipEvent(*timeline, ClipEvent::kData);
    }
}

void Player::rootReadyToStart(Movie& movie) {
    // Frame 0 is entered now; what it queued runs below, before the frame is shown.
    m_stage->startRoot(movie);
    // Set before the scripts run so frame work and framesEntered already see a started player.
    m_started = true;
    if (Instance* root = m_stage->displayList().levelClip(movie.level())) {
        m_engines->levelShown(movie, *root);
    }
    // Frame 0's actions run now, before the first frame is shown.
    startScripts(movie);
    m_host.startFrameClock(movie.frameIntervalMilliseconds());
    m_host.requestRepaint();
}

void Player::rootWaitingForFirstFrame(Movie&) { m_host.requestRepaint(); }

void Player::levelFirstFrameAvailable(Movie& movie) {
    // The level's main timeline is registered and shown at its level, then gets "onLoad".
    if (Timeline* timeline = m_stage->attachLevel(movie)) {
        if (timeline->clip() != nullptr) {
            m_engines->levelShown(movie, *timeline->clip());
        }
        // The level starts at frame 0 before "onLoad" is sent.
        timeline->seekFrame(0, SeekMode::Jump);
        m_stage->displayList().sendClipEvent(*timeline, ClipEvent::kLoad);
    }
}

void Player::raiseFatalDataFlag(Movie&) { m_fatalData = true; }

void Player::rootIsVersion8(Movie&) { m_heapVersion8 = true; }

void Player::setRenderingMode(Movie&, int32_t mode) { m_renderingMode = mode; }

// Load completion and raw data need no action from the player.
void Player::loadFinished(Movie&, LoadOutcome) {}

void Player::rawDataLoaded(Movie&, std::span<const uint8_t>, LoadOutcome) {}

} // namespace vexel
