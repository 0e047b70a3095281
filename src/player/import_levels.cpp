// The player's definitions-only movies: finding sources by URL, loading them from local files,
// and reading their definitions for the movies that import from them.
#include "player/import_levels.h"

#include <filesystem>
#include <system_error>

#include "display/tag_dispatcher.h"
#include "display/timeline.h"
#include "display/timeline_hooks.h"
#include "movie/movie.h"
#include "movie/movie_client.h"
#include "movie/movie_definitions.h"
#include "player/local_movie_file.h"

namespace vexel {
namespace {

// Keys of local files: this prefix, then the path.
constexpr std::string_view kLocalKeyPrefix = "file:";

} // namespace

ImportLevels::ImportLevels(const std::map<int32_t, std::unique_ptr<Movie>>& levels, MovieClient& client,
                           TimelineHooks& hooks)
    : m_levels(levels), m_client(client), m_displayList(hooks) {
    // A source may itself import, from another source or from a level.
    m_displayList.setImportLoader(this);
}

ImportLevels::~ImportLevels() {
    clear();
}

void ImportLevels::clear() {
    // Anything a source placed points into its dictionary: the display list goes first.
    m_displayList.clear();
    m_sources.clear();
    m_displayList.compactRegister();
}

std::string ImportLevels::urlKey(std::string_view url) {
    const std::optional<std::string> path = localPathFromUrl(url);
    if (!path.has_value()) {
        return std::string(url);
    }
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(*path, error);
    if (error) {
        absolute = *path;
    }
    return std::string(kLocalKeyPrefix) + absolute.lexically_normal().string();
}

int32_t ImportLevels::findLoadedMovie(std::string_view url) {
    const std::string key = urlKey(url);
    for (const auto& [number, movie] : m_levels) {
        if (movie != nullptr && !movie->url().text.empty() && urlKey(movie->url().text) == key) {
            return number;
        }
    }
    for (const std::unique_ptr<Source>& source : m_sources) {
        if (source->key == key) {
            return source->number;
        }
    }
    return kNoLevel;
}

int32_t ImportLevels::loadDefinitionsOnlyMovie(std::string_view url) {
    if (m_sources.size() >= kMaxMovies) {
        return kNoLevel;
    }
    const int32_t number = nextNumber();
    if (number == kNoLevel) {
        return kNoLevel;
    }
    auto source = std::make_unique<Source>();
    source->number = number;
    source->key = urlKey(url);
    source->movie = std::make_unique<Movie>(m_client, MovieRole::LoadedContent, number);
    Movie& movie = *source->movie;
    movie.definitions().setDefinitionsOnly(DefinitionsOnly::Yes);
    movie.setUrl(MovieUrl{std::string(url), TextEncoding::Utf8});
    movie.setLoaderUrl(MovieUrl{std::string(url), TextEncoding::Utf8});
    // Listed before the load: the load is synchronous, and nothing it triggers may load the
    // same URL a second time.
    m_sources.push_back(std::move(source));

    // Only local files are read until network loads exist; any other URL fails to load. The
    // file read is the one the key names: dot segments go as they do in any URL, so two
    // spellings that are found as one movie are also loaded as one.
    const std::string_view key = m_sources.back()->key;
    LocalMovieFile file;
    if (key.starts_with(kLocalKeyPrefix) &&
        file.open(std::string(key.substr(kLocalKeyPrefix.size()))) == OpenResult::Opened) {
        file.streamInto(movie, m_client.contentVersion());
    } else {
        movie.endOfData();
        movie.finishLoad(LoadOutcome::Failed, m_client.contentVersion());
    }
    return number;
}

Movie* ImportLevels::movieInLevel(int32_t level) {
    if (DisplayList::isValidLevel(level)) {
        const auto found = m_levels.find(level);
        return found == m_levels.end() ? nullptr : found->second.get();
    }
    Source* source = sourceNumbered(level);
    return source != nullptr ? source->movie.get() : nullptr;
}

bool ImportLevels::isMovieComplete(Movie& movie) {
    if (!ImportLoader::isMovieComplete(movie)) {
        return false;
    }
    Source* source = sourceOf(movie);
    if (source == nullptr) {
        return true; // a numbered level reads its definitions on its own timeline
    }
    switch (source->state) {
    case ReadState::Read:
        return true;
    case ReadState::Reading:
        // Imported from while its own definitions are being read (two sources import from each
        // other): the importer gets what is defined so far rather than waiting on itself.
        return true;
    case ReadState::NotRead:
        break;
    }
    if (m_nesting >= kMaxNesting) {
        return true;
    }
    return readDefinitions(*source);
}

bool ImportLevels::readDefinitions(Source& source) {
    source.state = ReadState::Reading;
    if (source.timeline == nullptr) {
        source.timeline = std::make_unique<Timeline>(*source.movie, m_displayList, source.number);
    }
    ++m_nesting;
    int result = DispatchResult::kDone;
    // Control tags of a definitions-only main timeline are skipped, frame ends included, so this
    // runs through the whole movie; each call consumes a tag, so it ends.
    while (result == DispatchResult::kDone) {
        result = dispatchTag(*source.timeline);
    }
    --m_nesting;
    if (result == DispatchResult::kWait && source.movie->definitions().pendingImport().has_value()) {
        // Its own import waits for a level still loading: read on when asked again.
        source.state = ReadState::NotRead;
        return false;
    }
    source.state = ReadState::Read;
    source.timeline.reset();
    return true;
}

Movie* ImportLevels::definitionsOnlyMovie(std::string_view url) const {
    const std::string key = urlKey(url);
    for (const std::unique_ptr<Source>& source : m_sources) {
        if (source->key == key) {
            return source->movie.get();
        }
    }
    return nullptr;
}

ImportLevels::Source* ImportLevels::sourceOf(const Movie& movie) const {
    for (const std::unique_ptr<Source>& source : m_sources) {
        if (source->movie.get() == &movie) {
            return source.get();
        }
    }
    return nullptr;
}

ImportLevels::Source* ImportLevels::sourceNumbered(int32_t number) const {
    for (const std::unique_ptr<Source>& source : m_sources) {
        if (source->number == number) {
            return source.get();
        }
    }
    return nullptr;
}

int32_t ImportLevels::nextNumber() {
    // Numbers are not reused soon after a reset, so a stale number names no new movie; past the
    // top they wrap around to the first number not in use.
    for (size_t attempt = 0; attempt <= kMaxMovies; ++attempt) {
        const int32_t number = m_nextNumber;
        m_nextNumber = m_nextNumber == INT32_MAX ? kFirstNumber : m_nextNumber + 1;
        if (sourceNumbered(number) == nullptr) {
            return number;
        }
    }
    return kNoLevel;
}

} // namespace vexel
