// MovieClient: the calls a loading Movie makes upward into the player that owns it.
//
// The movie layer must not know the player, so the Movie reports what its byte stream reveals
// (stage size, frames loaded, the moment the root can start, malformed data) through this
// interface, and the Player implements it. Every call names the movie it is about.
#pragma once

#include <cstdint>
#include <span>

namespace vexel {

class Movie;

// Clip-event bits that loading raises on the movie's clip.
constexpr uint32_t kClipEventLoad = 0x1;   // "onLoad": the first frame of a level is available
constexpr uint32_t kClipEventData = 0x100; // "onData": one more frame was loaded

// Rendering modes that the movie-attributes flags select for the root movie.
constexpr int32_t kRenderingModeDefault = 0;
constexpr int32_t kRenderingModeDirect = 3; // attribute flag 0x20
constexpr int32_t kRenderingModeGpu = 4;    // attribute flag 0x40

enum class LoadOutcome { Succeeded, Failed };

class MovieClient {
public:
    virtual ~MovieClient() = default;

    // The player's content version: the root movie's version byte, or 10 without one.
    virtual int32_t contentVersion() const = 0;

    // The root movie's frame header was read: the host should size its stage to this.
    virtual void rootStageSizeKnown(Movie& movie, int32_t widthPixels, int32_t heightPixels) = 0;
    // One more frame of the movie is complete (frameIndex counts from 0). Raises kClipEventData.
    virtual void frameLoaded(Movie& movie, int32_t frameIndex) = 0;
    // The root movie has its first frame: go to frame 0, start the clock, paint. Sent once.
    virtual void rootReadyToStart(Movie& movie) = 0;
    // The root movie is still waiting for its first frame: the host should repaint meanwhile.
    virtual void rootWaitingForFirstFrame(Movie& movie) = 0;
    // A movie in another level has its first frame. Raises kClipEventLoad. Sent once.
    virtual void levelFirstFrameAvailable(Movie& movie) = 0;
    // Malformed data was met: the player-wide fatal-data flag is to be raised.
    virtual void raiseFatalDataFlag(Movie& movie) = 0;
    // The root movie is version 8: the collected heap switches its version-8 behaviour on.
    virtual void rootIsVersion8(Movie& movie) = 0;
    // The root movie's attributes ask for another rendering mode (kRenderingMode...).
    virtual void setRenderingMode(Movie& movie, int32_t mode) = 0;
    // finishLoad was called; Failed when the load or the movie failed.
    virtual void loadFinished(Movie& movie, LoadOutcome outcome) = 0;
    // A load into a script object (raw-data mode) finished with these bytes.
    virtual void rawDataLoaded(Movie& movie, std::span<const uint8_t> bytes, LoadOutcome outcome) = 0;
};

// A client that ignores every call: for tools and tests that only want the movie's bytes.
class NullMovieClient : public MovieClient {
public:
    explicit NullMovieClient(int32_t contentVersion = 10) : m_contentVersion(contentVersion) {}
    int32_t contentVersion() const override { return m_contentVersion; }
    void rootStageSizeKnown(Movie&, int32_t, int32_t) override {}
    void frameLoaded(Movie&, int32_t) override {}
    void rootReadyToStart(Movie&) override {}
    void rootWaitingForFirstFrame(Movie&) override {}
    void levelFirstFrameAvailable(Movie&) override {}
    void raiseFatalDataFlag(Movie&) override {}
    void rootIsVersion8(Movie&) override {}
    void setRenderingMode(Movie&, int32_t) override {}
    void loadFinished(Movie&, LoadOutcome) override {}
    void rawDataLoaded(Movie&, std::span<const uint8_t>, LoadOutcome) override {}

private:
    int32_t m_contentVersion;
};

} // namespace vexel
