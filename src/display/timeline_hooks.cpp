/*
 * Default fatal-data handling: record the flag here, then tell the movie's client.
 */
#include "display/timeline_hooks.h"

#include "movie/movie.h"

namespace vexel {

void PlayerStateHooks::raiseFatalData(Movie& movie) {
    m_fatalRaised = true;
    movie.client().raiseFatalDataFlag(movie);
}

} // namespace vexel
