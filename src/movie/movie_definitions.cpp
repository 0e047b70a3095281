// MovieDefinitions: the per-movie definition state.
#include "movie/movie_definitions.h"

#include <algorithm>

#include "movie/movie.h"

namespace vexel {

bool usesBytecodeScripts(const Movie& movie) {
    return (movie.attributeFlags() & kAttributeBytecodeScripts) != 0;
}

MovieDefinitions::MovieDefinitions(Movie& movie)
    : m_movie(movie), m_dictionary(std::make_shared<CharacterDictionary>()) {
    // The dictionary is given a pointer back to its movie; the destructor orphans it, because
    // importers that still hold the shared dictionary outlive this object.
    m_dictionary->setOwner(&movie);
}

MovieDefinitions::~MovieDefinitions() {
    // Importers may keep the dictionary; they must not reach this movie through it any more.
    m_dictionary->orphan();
}

void MovieDefinitions::bindToMovie() {
    // Does nothing while the movie has no shared image yet, or once the dictionary already keeps
    // one. That makes the call before every definition tag cheap. The case-sensitivity rule is
    // copied only in the same step that binds the image.
    if (!m_dictionary->keepsImage() && m_movie.sharedImage() != nullptr) {
        m_dictionary->keepImageAlive(m_movie.sharedImage());
        m_dictionary->setNamesCaseSensitive(m_movie.namesCaseSensitive());
    }
}

bool MovieDefinitions::addFontName(std::string_view name) {
    // A linear, exact-match search, so a name that is already entered is rejected with false and
    // the table keeps each name once.
    if (hasFontName(name)) {
        return false;
    }
    m_fontNames.emplace_back(name);
    return true;
}

bool MovieDefinitions::hasFontName(std::string_view name) const {
    return std::find(m_fontNames.begin(), m_fontNames.end(), name) != m_fontNames.end();
}

void MovieDefinitions::setJpegTables(std::span<const uint8_t> tables) {
    // The first tables win and later ones are ignored. Only a span is kept, so the bytes it views
    // must stay alive as long as this object reads them.
    if (!m_jpegTablesLoaded) {
        m_jpegTables = tables;
        m_jpegTablesLoaded = true;
    }
}

bool MovieDefinitions::markInitActionsQueued(const std::shared_ptr<CharacterDictionary>& source) {
    for (const auto& known : m_initActionSources) {
        // Entries whose dictionary died lock to null, so they never match a live source.
        if (known.lock() == source) {
            return false;
        }
    }
    // Sources that died are forgotten, so a dead source's address reused later counts as new.
    std::erase_if(m_initActionSources, [](const auto& known) { return known.expired(); });
    m_initActionSources.push_back(source);
    return true;
}

bool MovieDefinitions::markBytecodeTagProcessed(int32_t offset) {
    // Sorted insertion keeps the vector ordered for the binary search. Example: with {10, 40},
    // marking 25 inserts it between them and returns true, while marking 40 again returns false.
    auto position = std::lower_bound(m_processedBytecodeOffsets.begin(), m_processedBytecodeOffsets.end(), offset);
    if (position != m_processedBytecodeOffsets.end() && *position == offset) {
        return false;
    }
    m_processedBytecodeOffsets.insert(position, offset);
    return true;
}

bool MovieDefinitions::isBytecodeTagProcessed(int32_t offset) const {
    return std::binary_search(m_processedBytecodeOffsets.begin(), m_processedBytecodeOffsets.end(), offset);
}

void MovieDefinitions::setSceneData(SceneData data) {
    // The first scene data set is kept; later calls are ignored.
    if (!m_sceneData.has_value()) {
        m_sceneData = std::move(data);
    }
}

} // namespace vexel
