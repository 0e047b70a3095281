// A headless player for fuzz targets that play a whole movie: the movie's bytes arrive at once,
// scripts are stopped after 50 ms of a script clock that moves 10 ms at each reading (so an
// endless loop ends after a few hundred thousand actions, deterministically), and stuck scripts
// are stopped without asking.
#pragma once

#include <cstdint>
#include <vector>

#include "movie/movie.h"
#include "platform/headless/headless_host.h"
#include "player/player.h"

namespace vexel {

struct FuzzPlayer {
    explicit FuzzPlayer(const std::vector<uint8_t>& bytes) {
        player.setScriptClock([this] { return scriptClock += 10.0; });
        player.setScriptTimeoutOverride(50);
        player.setStuckScriptPolicy(StuckScriptPolicy::Stop);
        Movie& movie = player.createOrResetLevel0();
        movie.setExpectedLength(static_cast<int64_t>(bytes.size()));
        movie.pushData(bytes.data(), bytes.size());
        movie.endOfData();
        movie.finishLoad(LoadOutcome::Succeeded, 10);
        player.beginHostEntry();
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
};

} // namespace vexel
