#include "player/player.h"

#include <cmath>

#include "actions/global_setup.h"
#include "actions/script_runtime.h"
#include "display/clip_event.h"
#include "display/display_list.h"
#include "display/timeline.h"
#include "base/text.h"

#include "player/import_levels.h"
#include "player/input_dispatch.h"
#include "player/input_scripts.h"
#include "player/player_actions.h"

namespace vexel {

// The player's side of the display layer's hooks: the fatal-data flag, what blocks frame work,
// and the repaint request after the frames. The engines of later issues fill in the rest.
class Player::StageHooks final : public TimelineHooks, public TickHooks {
public:
    explicit StageHooks(Player& player) : m_player(player) {}

    void raiseFatalData(Movie&) override { m_player.m_fatalData = true; }
    bool fatalDataRaised() const override { return m_player.m_fatalData; }
    bool refusesTimelineWork() const override { return m_player.m_exitStatus != PlayerExitStatus::Running; }
    bool frameWorkBlocked() override {
        return m_player.m_fatalData || m_player.m_exitStatus != PlayerExitStatus::Running || !m_player.m_started;
    }
    // Scripts: lists queued by the tags and clip events, run at their phase of the tick.
    void queueFrameActions(Timeline& timeline, std::span<const uint8_t> actions) override {
        queuePlayerActions(*m_player.m_actionScheduler, timeline, actions, ActionQueue::Action);
    }
    void queueInitActions(Timeline& timeline, uint16_t spriteId, std::span<const uint8_t> actions) override {
        queuePlayerInitActions(*m_player.m_actionScheduler, timeline, spriteId, actions);
    }
    void queueClipActions(Timeline& timeline, uint32_t, std::span<const uint8_t> actions, ActionQueue queue) override {
        queuePlayerActions(*m_player.m_actionScheduler, timeline, actions, queue);
    }
    void queueEventHandlerCall(Timeline& timeline, uint32_t event, std::string_view handlerName,
                               ActionQueue queue) override {
        queuePlayerHandlerCall(*m_player.m_actionScheduler, timeline, event, handlerName, queue);
    }
    void dropPendingActions(Timeline& timeline) override { forgetPlayerTimeline(*m_player.m_interpreter, timeline); }
    void makeScriptObject(Instance& instance) override { makePlayerClipObject(*m_player.m_runtime, instance); }
    bool hasEventHandler(Timeline& timeline, std::string_view handlerName) override {
        return timeline.clip() != nullptr && m_player.m_inputScripts != nullptr &&
               m_player.m_inputScripts->hasEventMethod(*timeline.clip(), handlerName);
    }
    // Input tracking: the dispatch holds instances by address.
    bool hasKeyboardFocus(const Instance& instance) override {
        return m_player.m_inputDispatch != nullptr && m_player.m_inputDispatch->hasKeyboardFocus(instance);
    }
    bool dragIsMenuVariant() override {
        return m_player.m_inputDispatch != nullptr && m_player.m_inputDispatch->dragIsMenuVariant();
    }
    void forgetInstance(Instance& instance) override {
        if (m_player.m_inputDispatch != nullptr) {
            m_player.m_inputDispatch->forgetInstance(instance);
        }
    }
    void transferTracking(Instance& from, Instance& to) override {
        if (m_player.m_inputDispatch != nullptr) {
            m_player.m_inputDispatch->transferTracking(from, to);
        }
    }
    void setTabIndex(Instance& instance, uint16_t index) override {
        if (m_player.m_inputDispatch != nullptr) {
            m_player.m_inputDispatch->setTabIndex(instance, index);
        }
    }
    // Interval timers: a full pass per due frame, a fast pass on the ticks between frames.
    void fireIntervalTimers() override { m_player.m_scriptHost->pollTimers(actions::TimerPass::Full); }
    void idleWork() override { m_player.m_scriptHost->pollTimers(actions::TimerPass::FastOnly); }
    void runActionQueues() override { m_player.runActions(); }
    void afterFrames() override {
        DisplayList& displayList = m_player.m_stage->displayList();
        if (displayList.hasDirtyInstances()) {
            displayList.clearDirty();
            m_player.m_host.requestRepaint();
        }
    }

private:
    Player& m_player;
};

Player::Player(Host& host)
    : m_host(host), m_stageHooks(std::make_unique<StageHooks>(*this)),
      m_importLevels(std::make_unique<ImportLevels>(m_levels, *this, *m_stageHooks)),
      m_stage(std::make_unique<DisplayStage>(host.clock(), *m_stageHooks, *m_stageHooks)) {
    m_stage->displayList().setImportLoader(m_importLevels.get());
    createScriptEngine();
    createInputDispatch();
}

Player::~Player() = default;

Movie& Player::createOrResetLevel0() {
    std::unique_ptr<Movie>& root = m_levels[0];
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
    m_levels.clear();
}

OpenResult Player::openUrlInLevel0(std::string_view url) {
    const std::optional<std::string> path = localPathFromUrl(url);
    if (!path) {
        return OpenResult::UnsupportedUrl;
    }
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
    const int maxTicks = 2 * static_cast<int>(std::ceil(interval / period)) + 2;
    for (int i = 0; i < maxTicks; ++i) {
        advanceClock(period);
        tick();
        if (framesEntered() > before) {
            return true;
        }
        if (!m_started || m_exitStatus != PlayerExitStatus::Running) {
            return false;
        }
    }
    return false;
}

uint64_t Player::framesEntered() const { return m_started ? 1 + m_stage->framesEntered() : 0; }

bool Player::beginHostEntry() {
    if (m_exitStatus != PlayerExitStatus::Running) {
        return false;
    }
    if (m_fatalData && !m_fatalQuitSent) {
        m_fatalQuitSent = true;
        sendHostCommand("TKCommand:quit");
        return false;
    }
    return true;
}

void Player::sendHostCommand(std::string_view command, std::string_view argument) {
    constexpr std::string_view kPrefix = "TKCommand:";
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
    if (timeline != nullptr && &timeline->movie() == &movie) {
        m_stage->displayList().sendClipEvent(*timeline, ClipEvent::kData);
    }
}

void Player::rootReadyToStart(Movie& movie) {
    // Frame 0 is entered now; the actions it queued run with the action interpreter's issue.
    m_stage->startRoot(movie);
    m_started = true;
    if (Instance* root = m_stage->displayList().levelClip(movie.level())) {
        actions::defineVersionVariable(*m_runtime, *root);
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
            actions::defineVersionVariable(*m_runtime, *timeline->clip());
        }
        timeline->seekFrame(0, SeekMode::Jump);
        m_stage->displayList().sendClipEvent(*timeline, ClipEvent::kLoad);
    }
}

void Player::raiseFatalDataFlag(Movie&) { m_fatalData = true; }

void Player::rootIsVersion8(Movie&) { m_heapVersion8 = true; }

void Player::setRenderingMode(Movie&, int32_t mode) { m_renderingMode = mode; }

void Player::loadFinished(Movie&, LoadOutcome) {}

void Player::rawDataLoaded(Movie&, std::span<const uint8_t>, LoadOutcome) {}

} // namespace vexel
