// Test support for the definition tags: a movie built with MovieWriter, loaded into a Movie with
// its MovieDefinitions beside it, and a small loop that runs every tag through the first switch.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "movie/definition_tags.h"
#include "movie/movie.h"
#include "movie/movie_definitions.h"
#include "movie/movie_writer.h"
#include "movie/tag_table.h"

namespace vexel::deftest {

class RecordingClient : public NullMovieClient {
public:
    void raiseFatalDataFlag(Movie&) override { ++fatalCount; }
    int fatalCount = 0;
};

using TagBody = std::function<void(MovieWriter&)>;

inline void writeTag(MovieWriter& writer, uint16_t code, const TagBody& body) {
    writer.beginTag(code);
    body(writer);
    writer.endTag();
}

// A movie of `version` whose tags `tags` writes, ended by an end-of-frame and an end tag.
inline std::vector<uint8_t> buildMovie(uint8_t version, const TagBody& tags, uint16_t frameCount = 1) {
    MovieWriter writer;
    MovieHeader header;
    header.version = version;
    header.frameCount = frameCount;
    writer.beginMovie(header);
    tags(writer);
    writer.writeTag(tag::ShowFrame, {});
    writer.writeTag(tag::End, {});
    return writer.finishMovie();
}

struct LoadedMovie {
    explicit LoadedMovie(const std::vector<uint8_t>& bytes, std::string url = "file:///movies/main.qvj",
                         size_t bytesToPush = SIZE_MAX)
        : movie(std::make_unique<Movie>(client, MovieRole::Level, 1)),
          definitions(std::make_unique<MovieDefinitions>(*movie)), all(bytes) {
        movie->setUrl(MovieUrl{std::move(url), TextEncoding::Utf8});
        pushed = std::min(bytesToPush, bytes.size());
        movie->pushData(bytes.data(), pushed);
    }
    void pushRest() {
        movie->pushData(all.data() + pushed, all.size() - pushed);
        pushed = all.size();
    }

    DefinitionContext context() {
        return DefinitionContext{*movie, *definitions, loader, hooks, &deferredOffset,
                                 static_cast<int32_t>(movie->bytesHeld())};
    }

    // Runs every tag of the main timeline through the first switch, as the dispatcher would
    // (waiting on a pending import stops the run). Results of definition tags are kept.
    std::vector<DefinitionResult> run() {
        std::vector<DefinitionResult> results;
        const auto image = movie->image();
        TagReader reader(image.data(), static_cast<int32_t>(image.size()), movie->firstTagOffset());
        while (true) {
            DefinitionContext ctx = context();
            if (waitForPendingImport(ctx)) {
                waited = true;
                break;
            }
            const int32_t code = reader.readTagHeader(static_cast<int32_t>(movie->bytesHeld()));
            if (code <= 0) {
                break;
            }
            TagReader body = reader.tagBodyReader();
            DefinitionResult result = handleDefinitionTag(ctx, body, static_cast<uint16_t>(code));
            if (result.outcome == DefinitionOutcome::Handled) {
                results.push_back(result);
            } else if (code == 1) {
                processDeferredBytecodeTags(ctx, reader);
            }
            reader.setPosition(reader.tagEnd());
        }
        return results;
    }

    RecordingClient client;
    std::unique_ptr<Movie> movie;
    std::unique_ptr<MovieDefinitions> definitions;
    std::vector<uint8_t> all;
    size_t pushed = 0;
    ImportLoader* loader = nullptr;
    DefinitionHooks* hooks = nullptr;
    int32_t deferredOffset = -1;
    bool waited = false;
    bool ranDefinitions = false;

    CharacterDictionary& dictionary() { return definitions->dictionary(); }
};

} // namespace vexel::deftest
