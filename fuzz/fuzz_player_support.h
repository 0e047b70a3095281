// A headless player for fuzz targets that play a whole movie: the movie's bytes arrive at once,
// scripts are stopped after 20 ms of a script clock that moves 10 ms at each reading (the
// interpreter reads it once per 65536 actions, so an endless loop ends after about a hundred
// thousand actions, deterministically), and stuck scripts are stopped without asking.
//
// One player serves many inputs. Making a player builds the class library, which costs far more
// than playing a small movie, so FuzzPlayer::load resets the player of the previous input the
// way opening another movie resets it (stage, script queues, timers, levels) and loads the new
// movie into it. The script engine's global objects live on from input to input, as they do
// from movie to movie in the window. A fresh player is made after kInputsPerPlayer inputs, so
// that what the inputs leave behind stays bounded, and after an input that stopped the player.
// A reproducer that does not fail alone needs state that inputs before it left: running the
// target over files (TARGET FILE...) plays them in order in one process.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "movie/movie.h"
#include "platform/headless/headless_host.h"
#include "player/player.h"

namespace vexel {

class FuzzPlayer {
public:
    static constexpr int kInputsPerPlayer = 500;

    // The shared player, with `bytes` loaded as its root movie and the host entry begun.
    static FuzzPlayer& load(const std::vector<uint8_t>& bytes) {
        static std::unique_ptr<FuzzPlayer> shared;
        static int inputs = 0;
        if (shared == nullptr || ++inputs >= kInputsPerPlayer || shared->stopped()) {
            shared.reset();
            shared.reset(new FuzzPlayer());
            inputs = 0;
        }
        shared->loadMovie(bytes);
        return *shared;
    }

    FuzzPlayer(const FuzzPlayer&) = delete;
    FuzzPlayer& operator=(const FuzzPlayer&) = delete;

    // Plays one frame on the host's stepped clock; false when the player stops.
    bool stepFrame() {
        return player.stepFrame([this](double milliseconds) { host.advanceClock(milliseconds); });
    }

    HeadlessHost host;
    Player player{host};
    double scriptClock = 0;

private:
    FuzzPlayer() {
        player.setScriptClock([this] { return scriptClock += 10.0; });
        player.setScriptTimeoutOverride(20);
        player.setStuckScriptPolicy(StuckScriptPolicy::Stop);
    }

    bool stopped() const {
        return player.exitStatus() != PlayerExitStatus::Running || player.fatalDataFlag();
    }

    void loadMovie(const std::vector<uint8_t>& bytes) {
        scriptClock = 0;
        Movie& movie = player.createOrResetLevel0();
        movie.setExpectedLength(static_cast<int64_t>(bytes.size()));
        movie.pushData(bytes.data(), bytes.size());
        movie.endOfData();
        movie.finishLoad(LoadOutcome::Succeeded, 10);
        player.beginHostEntry();
    }
};

} // namespace vexel
