// ImportLevels: the player's side of imports. It finds the movie loaded from a URL among the
// numbered levels and its own definitions-only movies, loads a missing source from a local file
// into a new definitions-only movie, and reads a source's definitions before its names are
// imported.
//
// Definitions-only movies are kept in their own list, not as numbered levels: scripts never see
// them, and their numbers lie above the highest level a script may name. Each URL is loaded once;
// a load that fails stays in the list as an empty movie, so an importer finds it again and
// imports nothing instead of trying again every time its timeline loops. A source's main
// timeline is dispatched on a display list of its own, where only its definition tags act.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "display/display_list.h"
#include "movie/import_loader.h"

namespace vexel {

class MovieClient;
class Timeline;
class TimelineHooks;

class ImportLevels final : public ImportLoader {
public:
    static constexpr int32_t kFirstNumber = DisplayList::kMaxLevel + 1;
    // Distinct sources kept at once; further loads are refused (each holds a whole image).
    static constexpr size_t kMaxMovies = 256;
    // Sources whose definitions are being read inside one another (a chain of imports); a
    // deeper source resolves with what it defined so far rather than growing the stack.
    static constexpr int kMaxNesting = 32;

    // `levels` are the player's numbered levels; `client` receives the calls of the movies
    // loaded here; `hooks` serve the dispatch of their timelines.
    ImportLevels(const std::map<int32_t, std::unique_ptr<Movie>>& levels, MovieClient& client,
                 TimelineHooks& hooks);
    ~ImportLevels() override;
    ImportLevels(const ImportLevels&) = delete;
    ImportLevels& operator=(const ImportLevels&) = delete;

    // ImportLoader
    int32_t findLoadedMovie(std::string_view url) override;
    int32_t loadDefinitionsOnlyMovie(std::string_view url) override;
    Movie* movieInLevel(int32_t level) override;
    bool isMovieComplete(Movie& movie) override;

    // Destroys every definitions-only movie (the player resets).
    void clear();

    size_t movieCount() const { return m_sources.size(); }
    // The definitions-only movie loaded from `url`, or null.
    Movie* definitionsOnlyMovie(std::string_view url) const;

    // The form of a URL used to tell whether two name the same movie: a local file by its
    // normalised absolute path, anything else as written.
    static std::string urlKey(std::string_view url);

private:
    enum class ReadState { NotRead, Reading, Read };

    struct Source {
        int32_t number = 0;
        std::string key;
        std::unique_ptr<Movie> movie;
        // Declared after the movie: the timeline reads it, so it goes first.
        std::unique_ptr<Timeline> timeline;
        ReadState state = ReadState::NotRead;
    };

    Source* sourceOf(const Movie& movie) const;
    Source* sourceNumbered(int32_t number) const;
    int32_t nextNumber();
    // Dispatches the source's main timeline until it ends or waits. False while it waits for an
    // import of its own whose source is not complete yet.
    bool readDefinitions(Source& source);

    const std::map<int32_t, std::unique_ptr<Movie>>& m_levels;
    MovieClient& m_client;
    // The sources' timelines are registered here, so the frame clock never advances them, and a
    // bitmap a source places lands here rather than on the stage.
    DisplayList m_displayList;
    std::vector<std::unique_ptr<Source>> m_sources;
    int32_t m_nextNumber = kFirstNumber;
    int m_nesting = 0;
};

} // namespace vexel
