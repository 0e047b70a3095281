// MovieDefinitions: the definition state of one movie, filled by its definition tags: the
// character dictionary with its export names, the font-name table, the shared JPEG tables, the
// state of a pending import, the import sources whose init actions were queued, the bytecode tags
// already handed over, scene data, script limits, and two movie-wide flags.
//
// A Movie owns one. The dictionary is held through a shared pointer because movies that import
// from this one keep it (see character_entry.h); destroying the MovieDefinitions orphans it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "movie/character_dictionary.h"
#include "movie/scene_data.h"

namespace vexel {

class Movie;

// Movie-attribute flag: the movie's scripts belong to the bytecode virtual machine.
constexpr uint32_t kAttributeBytecodeScripts = 0x8;
bool usesBytecodeScripts(const Movie& movie);

enum class DefinitionsOnly { No, Yes };

struct ScriptLimits {
    uint16_t maxRecursionDepth = 0;
    uint32_t timeoutMilliseconds = 15000;
};

// An import tag the movie waits for: the source's level and where the import tag's body is.
struct PendingImport {
    int32_t level = -1;
    uint16_t tagCode = 0;
    int32_t bodyStart = 0;
    int32_t bodyEnd = 0;
};

class MovieDefinitions {
public:
    explicit MovieDefinitions(Movie& movie);
    ~MovieDefinitions();
    MovieDefinitions(const MovieDefinitions&) = delete;
    MovieDefinitions& operator=(const MovieDefinitions&) = delete;

    Movie& movie() const { return m_movie; }
    CharacterDictionary& dictionary() { return *m_dictionary; }
    const CharacterDictionary& dictionary() const { return *m_dictionary; }
    const std::shared_ptr<CharacterDictionary>& sharedDictionary() const { return m_dictionary; }
    // Binds the dictionary to the movie's current image and name rules; called before each
    // definition tag (cheap once done).
    void bindToMovie();

    // Font names of compact fonts (code 91), each entered once.
    bool addFontName(std::string_view name);
    bool hasFontName(std::string_view name) const;
    const std::vector<std::string>& fontNames() const { return m_fontNames; }

    // JPEG tables (code 8): loaded once per movie.
    bool hasJpegTables() const { return m_jpegTablesLoaded; }
    std::span<const uint8_t> jpegTables() const { return m_jpegTables; }
    void setJpegTables(std::span<const uint8_t> tables);

    std::optional<PendingImport>& pendingImport() { return m_pendingImport; }
    const std::optional<PendingImport>& pendingImport() const { return m_pendingImport; }

    // Import sources whose init actions were queued: true the first time for each source.
    bool markInitActionsQueued(const std::shared_ptr<CharacterDictionary>& source);

    // Offsets of bytecode tags (72, 82, 76) already handed over: true when newly added.
    bool markBytecodeTagProcessed(int32_t offset);
    bool isBytecodeTagProcessed(int32_t offset) const;

    DefinitionsOnly definitionsOnly() const { return m_definitionsOnly; }
    void setDefinitionsOnly(DefinitionsOnly value) { m_definitionsOnly = value; }
    bool eventSoundsMuted() const { return m_eventSoundsMuted; }
    void setEventSoundsMuted(bool muted) { m_eventSoundsMuted = muted; }

    // From code 65: read by the action interpreter.
    const std::optional<ScriptLimits>& scriptLimits() const { return m_scriptLimits; }
    void setScriptLimits(const ScriptLimits& limits) { m_scriptLimits = limits; }

    // From code 86 (the first valid one).
    const std::optional<SceneData>& sceneData() const { return m_sceneData; }
    void setSceneData(SceneData data);

private:
    Movie& m_movie;
    std::shared_ptr<CharacterDictionary> m_dictionary;
    std::vector<std::string> m_fontNames;
    std::span<const uint8_t> m_jpegTables;
    bool m_jpegTablesLoaded = false;
    std::optional<PendingImport> m_pendingImport;
    std::vector<std::weak_ptr<CharacterDictionary>> m_initActionSources;
    std::vector<int32_t> m_processedBytecodeOffsets; // sorted
    DefinitionsOnly m_definitionsOnly = DefinitionsOnly::No;
    bool m_eventSoundsMuted = false;
    std::optional<ScriptLimits> m_scriptLimits;
    std::optional<SceneData> m_sceneData;
};

} // namespace vexel
