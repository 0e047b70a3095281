// Player: the core player. Owns the level list (level 0 is the root movie), answers the
// movies' upward calls, and is entered by the host (frame ticks, paints, input).
//
// This is the minimal core: loading into level 0, the start of the root timeline's clock, the
// fatal-data quit, and the definitions-only movies that imports load (ImportLevels). The script
// engines attach here later.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "display/display_stage.h"
#include "movie/movie.h"
#include "movie/movie_client.h"
#include "platform/host.h"
#include "player/local_movie_file.h"

namespace vexel {

// How the player ended, if it has.
enum class PlayerExitStatus {
    Running,
    Quit,         // a normal quit (the "quit" host command)
    FatalDataQuit // malformed movie data forced the quit
};

class ImportLevels;

class Player : public MovieClient {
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

    // A host command sent by a movie or by the player itself ("TKCommand:quit", ...).
    void sendHostCommand(std::string_view command);
    // Called once when the player quits (the host closes its window).
    void setQuitHook(std::function<void(PlayerExitStatus)> hook) { m_quitHook = std::move(hook); }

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
    class StageHooks;

    void quit(PlayerExitStatus status);
    // Stops the clock and clears the stage: every instance and level timeline goes, without
    // unload events (before a new root, and when everything unloads).
    void resetStage();

    Host& m_host;
    std::map<int32_t, std::unique_ptr<Movie>> m_levels;
    // Declared after the levels: the stage's instances point into the movies' dictionaries, so
    // it goes first.
    std::unique_ptr<StageHooks> m_stageHooks;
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
};

} // namespace vexel
