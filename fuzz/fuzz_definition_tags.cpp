// Fuzz target for the first switch of the tag dispatcher: arbitrary bodies for every definition
// code, wrapped into a movie, run through handleDefinitionTag with imports (of the movie itself
// and of a second copy), the deferred bytecode tags, lookups and removals.
//
// Input: byte 0 = movie version, byte 1 = flags (bit 0: bytecode movie, bits 1-2: import mode),
// then records of [code selector u8][length u8][length body bytes].
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_movie_stream.h"
#include "movie/definition_tags.h"
#include "movie/import_loader.h"
#include "movie/movie.h"
#include "movie/movie_definitions.h"
#include "movie/movie_writer.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

constexpr size_t kMaxInput = 64 * 1024;

// Every definition code of the tag table, in its order, then the end of frame (which processes
// the deferred bytecode tags).
constexpr auto kCodes = [] {
    // One slot per definition code plus a final slot for the end-of-frame code. next ends at the
    // definition count, so codes[next] is that last slot; because the table is built at compile
    // time, a mismatched count fails the build.
    std::array<uint16_t, tagCountOfKind(TagKind::Definition) + 1> codes{};
    size_t next = 0;
    for (const TagInfo& info : kTagInfos) {
        if (info.kind == TagKind::Definition) {
            codes[next++] = info.code;
        }
    }
    codes[next] = tag::ShowFrame;
    return codes;
}();

// An input byte of 0 becomes version 1. Flag bit 0 adds a file-attributes tag marking the movie as
// a bytecode movie.
std::vector<uint8_t> buildMovie(const uint8_t* data, size_t size) {
    MovieWriter writer;
    MovieHeader header;
    header.version = data[0] == 0 ? 1 : data[0];
    header.frameCount = 3;
    writer.beginMovie(header);
    if ((data[1] & 1) != 0) {
        writer.beginTag(tag::FileAttributes);
        writer.writeU32(kAttributeBytecodeScripts);
        writer.endTag();
    }
    size_t offset = 2;
    // A record needs its two header bytes, so a single trailing byte is dropped. The selector is
    // taken modulo the table size, so every byte value names a code. The length is clamped to what
    // remains: at offset 8 of a 10-byte input, a length byte of 200 gives min(200, 0) = 0.
    while (offset + 2 <= size) {
        const uint16_t code = kCodes[data[offset] % std::size(kCodes)];
        const size_t length = std::min<size_t>(data[offset + 1], size - offset - 2);
        writer.writeTag(code, std::span<const uint8_t>(data + offset + 2, length));
        offset += 2 + length;
    }
    writer.writeTag(tag::ShowFrame, {});
    writer.writeTag(tag::End, {});
    return writer.finishMovie();
}

// deferred starts at -1 and is passed by pointer into each DefinitionContext, so the deferred
// bytecode state carries over from tag to tag. definitions is built over *movie, so it must be
// destroyed before movie.
struct Level {
    std::unique_ptr<Movie> movie;
    std::unique_ptr<MovieDefinitions> definitions;
    int32_t deferred = -1;
};

// The mode comes from flag bits 1-2. Mode 1 resolves by-name imports to level 0 (main). Modes 2
// and 3 load definitions-only movies into level 1 (the copy). Mode 3 also reports every movie
// incomplete. Mode 0 resolves nothing. Level indices follow the push order in fuzzDefinitionTags.
class FuzzLoader : public ImportLoader {
public:
    explicit FuzzLoader(uint8_t mode) : m_mode(mode) {}
    int32_t findLoadedMovie(std::string_view) override { return m_mode == 1 ? 0 : kNoLevel; }
    int32_t loadDefinitionsOnlyMovie(std::string_view) override { return m_mode >= 2 ? 1 : kNoLevel; }
    Movie* movieInLevel(int32_t level) override {
        return level >= 0 && level < static_cast<int32_t>(levels.size()) ? levels[level]->movie.get() : nullptr;
    }
    // Matches by identity and returns null for a movie outside levels.
    MovieDefinitions* definitionsOf(Movie& movie) override {
        for (Level* level : levels) {
            if (level->movie.get() == &movie) {
                return level->definitions.get();
            }
        }
        return nullptr;
    }
    bool isMovieComplete(Movie& movie) override { return m_mode != 3 && movie.isImageComplete(); }
    std::vector<Level*> levels;

private:
    uint8_t m_mode;
};

class NoHooks : public DefinitionHooks {};

void runDefinitions(Level& level, FuzzLoader& loader, DefinitionHooks& hooks) {
    const std::span<const uint8_t> image = level.movie->image();
    if (image.empty()) {
        return;
    }
    // The byte count held bounds both header reads and the context, so no tag is read past the
    // pushed data.
    const int32_t held = static_cast<int32_t>(level.movie->bytesHeld());
    TagReader reader(image.data(), static_cast<int32_t>(image.size()), level.movie->firstTagOffset());
    // The 100000-step cap ends the walk even if the reader never reaches a header code of zero or
    // below.
    for (int steps = 0; steps < 100000; ++steps) {
        DefinitionContext context{*level.movie, *level.definitions, &loader, &hooks, &level.deferred, held};
        // When this returns true, the walk stops there instead of reading further tags.
        if (waitForPendingImport(context)) {
            return;
        }
        const int32_t code = reader.readTagHeader(held);
        if (code <= 0) {
            return;
        }
        TagReader body = reader.tagBodyReader();
        const DefinitionResult result = handleDefinitionTag(context, body, static_cast<uint16_t>(code));
        // A bitmap-shape result must point at an entry of that kind; anything else aborts the run.
        if (result.bitmapShape.has_value() && result.bitmapShape->entry->kind != CharacterKind::BitmapShape) {
            __builtin_trap();
        }
        // A non-definition tag with code 1 runs the deferred bytecode tags at that point in the
        // stream.
        if (result.outcome == DefinitionOutcome::NotDefinition && code == 1) {
            processDeferredBytecodeTags(context, reader);
        }
        // Jumping to the tag end makes the next header read independent of how much of the body
        // the handler consumed.
        reader.setPosition(reader.tagEnd());
    }
}

} // namespace

std::vector<std::vector<uint8_t>> fuzzSeedInputs() {
    // Pushes the kCodes index of the code as the selector byte. The length is one byte, so each
    // body here stays under 256 bytes.
    auto record = [](std::vector<uint8_t>& input, uint16_t code, std::vector<uint8_t> body) {
        for (size_t i = 0; i < std::size(kCodes); ++i) {
            if (kCodes[i] == code) {
                input.push_back(static_cast<uint8_t>(i));
            }
        }
        input.push_back(static_cast<uint8_t>(body.size()));
        input.insert(input.end(), body.begin(), body.end());
    };
    std::vector<std::vector<uint8_t>> seeds;
    // Flags 2 give import mode 1. The bytecode seed uses flags 1 (a bytecode movie, mode 0), and
    // the font seed uses flags 4 (mode 2).
    std::vector<uint8_t> shapes{8, 2};
    record(shapes, tag::DefineShape, {5, 0, 0x10, 0, 0});
    record(shapes, tag::ExportNames, {1, 0, 5, 0, 'B', 0});
    record(shapes, tag::Import2, {'l', 0, 1, 0, 1, 0, 6, 0, 'B', 0});
    record(shapes, tag::RemoveCharacter, {5, 0});
    record(shapes, tag::DefineBitsJpeg2, {7, 0});
    record(shapes, tag::BitmapShape, {7, 0, 1, 0, 0});
    seeds.push_back(shapes);
    std::vector<uint8_t> bytecode{10, 1};
    record(bytecode, tag::DefineSprite, {3, 0, 1, 0, 0, 0});
    record(bytecode, tag::NamedBytecodeBlock, {1, 0, 0, 0, 'n', 0, 1});
    record(bytecode, tag::ClassBindings, {1, 0, 3, 0, 'C', 0});
    record(bytecode, tag::BytecodeBlock, {9});
    record(bytecode, tag::ClassBindings, {1, 0, 0, 0, 'M', 0});
    seeds.push_back(bytecode);
    std::vector<uint8_t> fonts{5, 4};
    record(fonts, tag::DefineFont, {1, 0, 4, 0, 5, 0, 0});
    record(fonts, tag::DefineFont2, {2, 0, 0x40, 0, 1, 'A'});
    record(fonts, tag::FontInfo, {2, 0, 1, 'A', 0});
    record(fonts, tag::DefineCompactFont, {3, 0, 1, 'S', 0});
    record(fonts, tag::SceneAndLabelData, {2, 0, 'a', 0, 1, 'b', 0, 1, 0, 'l', 0});
    record(fonts, tag::DefineSound, {4, 0, 0x2E, 1, 0, 0, 0, 0, 0});
    record(fonts, tag::ScriptLimits, {1, 0, 2, 0});
    record(fonts, tag::Import, {'x', 0, 1, 0, 1, 0, 'B', 0});
    seeds.push_back(fonts);
    return seeds;
}

void fuzzDefinitionTags(const uint8_t* data, size_t size) {
    // Bytes 0 and 1 are read unconditionally, so inputs under two bytes are skipped.
    if (size < 2 || size > kMaxInput) {
        return;
    }
    const std::vector<uint8_t> bytes = buildMovie(data, size);
    if (bytes.empty()) {
        return;
    }
    NullMovieClient client;
    FuzzLoader loader(static_cast<uint8_t>((data[1] >> 1) & 3));
    NoHooks hooks;
    Level main;
    Level copy;
    // Both levels get the same bytes. The push order makes main level 0 and copy level 1.
    for (Level* level : {&main, &copy}) {
        level->movie = std::make_unique<Movie>(client, MovieRole::Level, 1);
        level->movie->setUrl(MovieUrl{"file:///fuzz/main.qvj", TextEncoding::Utf8});
        level->movie->pushData(bytes.data(), bytes.size());
        level->definitions = std::make_unique<MovieDefinitions>(*level->movie);
        loader.levels.push_back(level);
    }
    // The copy is read first, so imports that main resolves to level 1 find definitions already in
    // place, while the copy's own imports into level 0 find main still unread.
    runDefinitions(copy, loader, hooks);
    runDefinitions(main, loader, hooks);
    // Lookups of every kind, removals with and without instances, and the copy going away first.
    CharacterDictionary& dictionary = main.definitions->dictionary();
    // Odd ids get one extra use before removal, so removal runs both with and without a raised use
    // count. It also runs for ids that were never defined.
    for (uint32_t id = 0; id < 16; ++id) {
        if (CharacterEntry* entry = dictionary.lookupCharacter(static_cast<uint16_t>(id))) {
            entry->useCount += id & 1;
            (void)dictionary.lookupCharacter(static_cast<uint16_t>(id), entry->kind);
        }
        dictionary.removeCharacter(static_cast<uint16_t>(id));
    }
    // Definitions are dropped before their movie. The lookups that follow then run on main's
    // dictionary after the imported-from level is gone.
    copy.definitions.reset();
    copy.movie.reset();
    for (uint32_t id = 0; id < 16; ++id) {
        (void)dictionary.lookupCharacter(static_cast<uint16_t>(id));
    }
}

} // namespace vexel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexel::fuzzDefinitionTags(data, size);
    return 0;
}
