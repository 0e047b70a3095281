// ImportLoader: what resolving an import needs from the player that owns the levels.
//
// The movie layer does not know the player; the Player implements this interface. Movies are
// named by level number rather than by pointer, so a source that is unloaded while an import
// waits for it is simply no longer found.
#pragma once

#include <cstdint>
#include <string_view>

#include "movie/movie.h"
#include "movie/movie_definitions.h"

namespace vexel {

class ImportLoader {
public:
    static constexpr int32_t kNoLevel = -1;

    virtual ~ImportLoader() = default;

    // The level holding a movie loaded from this absolute URL, or kNoLevel.
    virtual int32_t findLoadedMovie(std::string_view url) = 0;
    // Starts loading this absolute URL into a new definitions-only level and returns its number,
    // or kNoLevel when the load cannot start.
    virtual int32_t loadDefinitionsOnlyMovie(std::string_view url) = 0;
    // The movie in a level (definitions-only levels included), or null when there is none.
    virtual Movie* movieInLevel(int32_t level) = 0;
    // The definition state of a movie, or null.
    virtual MovieDefinitions* definitionsOf(Movie& movie) { return &movie.definitions(); }
    // Whether the import from `movie` can be resolved now: its image is complete, or its load
    // ended (a failed load resolves the import to nothing instead of waiting forever). Export
    // names are read from the source's dictionary as it stands when this returns true, so an
    // implementation may first dispatch a definitions-only source's main timeline to its end
    // (guarding against re-entry: two movies may import from each other). It must not wait on
    // the importer, or movies that import from each other would wait forever. A movie that
    // imports from itself is resolved at once without asking.
    virtual bool isMovieComplete(Movie& movie) {
        return movie.isImageComplete() || movie.isLoadFinished() || movie.error() != MovieError::None;
    }
};

} // namespace vexel
