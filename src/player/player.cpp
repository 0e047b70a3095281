#include "player/player.h"

#include <cmath>

#include "display/clip_event.h"
#include "display/display_list.h"
#include "display/timeline.h"
#include "base/text.h"

#include <cerrno>
#include <cctype>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vexel {
namespace {

// A scheme followed by "://": letters first, then letters, digits, '+', '-' or '.'.
bool hasUrlScheme(std::string_view text) {
    const size_t separator = text.find("://");
    if (separator == std::string_view::npos || separator == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    for (size_t i = 1; i < separator; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

std::optional<std::string> localPathFromUrl(std::string_view url) {
    if (startsWithIgnoringAsciiCase(url, "file://")) {
        std::string_view rest = url.substr(7);
        if (startsWithIgnoringAsciiCase(rest, "localhost/")) {
            rest.remove_prefix(9);
        }
        if (rest.empty() || rest[0] != '/') {
            return std::nullopt; // a file on another host
        }
        std::string path;
        path.reserve(rest.size());
        for (size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] == '%' && i + 2 < rest.size() && hexDigitValue(rest[i + 1]) >= 0 && hexDigitValue(rest[i + 2]) >= 0) {
                path.push_back(static_cast<char>(hexDigitValue(rest[i + 1]) * 16 + hexDigitValue(rest[i + 2])));
                i += 2;
            } else {
                path.push_back(rest[i]);
            }
        }
        if (path.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        return path;
    }
    if (hasUrlScheme(url) || url.empty()) {
        return std::nullopt;
    }
    return std::string(url);
}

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
      m_stage(std::make_unique<DisplayStage>(host.clock(), *m_stageHooks, *m_stageHooks)) {}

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
    // Non-blocking open so that a FIFO cannot hang the window thread before it is refused.
    FileDescriptor file(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        return OpenResult::NotFound;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return OpenResult::ReadFailed;
    }
    if (!S_ISREG(status.st_mode)) {
        return OpenResult::NotRegularFile;
    }

    Movie& movie = createOrResetLevel0();
    movie.setUrl(MovieUrl{std::string(url), TextEncoding::Utf8});
    movie.setLoaderUrl(MovieUrl{std::string(url), TextEncoding::Utf8});
    movie.setExpectedLength(static_cast<int64_t>(status.st_size));
    std::vector<uint8_t> chunk(kFileChunkSize);
    bool readFailed = false;
    for (;;) {
        const ssize_t count = ::read(file.get(), chunk.data(), chunk.size());
        if (count > 0) {
            movie.pushData(chunk.data(), static_cast<size_t>(count));
            continue;
        }
        if (count == 0) {
            break;
        }
        if (errno == EINTR) {
            continue;
        }
        readFailed = true;
        break;
    }
    movie.endOfData();
    movie.finishLoad(readFailed ? LoadOutcome::Failed : LoadOutcome::Succeeded, contentVersion());
    return readFailed ? OpenResult::ReadFailed : OpenResult::Opened;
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

void Player::sendHostCommand(std::string_view command) {
    // The other host commands (fullscreen, exec, ...) arrive with the host-command issue.
    if (equalsIgnoringAsciiCase(command, "TKCommand:quit")) {
        quit(m_fatalData ? PlayerExitStatus::FatalDataQuit : PlayerExitStatus::Quit);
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
    m_host.startFrameClock(movie.frameIntervalMilliseconds());
    m_host.requestRepaint();
}

void Player::rootWaitingForFirstFrame(Movie&) { m_host.requestRepaint(); }

void Player::levelFirstFrameAvailable(Movie& movie) {
    // The level's main timeline is registered and shown at its level, then gets "onLoad".
    if (Timeline* timeline = m_stage->attachLevel(movie)) {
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
