// Imports: URL resolution, the wait for the source movie, and the resolution of imported names.
#include "movie/import_resolver.h"

#include <cctype>

#include "movie/import_loader.h"
#include "movie/movie.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

// Waiting keeps the pending import for a later call, Done means nothing is left pending, Malformed
// means the list was unreadable and the fatal-data flag was raised.
enum class ImportState { Waiting, Done, Malformed };
// Declared here because handleImportTag calls it before its definition.
ImportState resolve(DefinitionContext& context);

// Length of the scheme of `url` ("http" of "http://..."), or 0 without one. A single letter
// followed by ':' is a drive letter, not a scheme.
size_t schemeLength(std::string_view url) {
    if (url.empty() || std::isalpha(static_cast<unsigned char>(url[0])) == 0) {
        return 0;
    }
    for (size_t index = 1; index < url.size(); ++index) {
        const unsigned char c = static_cast<unsigned char>(url[index]);
        if (c == ':') {
            return index >= 2 ? index : 0;
        }
        if (std::isalnum(c) == 0 && c != '+' && c != '-' && c != '.') {
            return 0;
        }
    }
    return 0;
}

bool schemeIs(std::string_view url, std::string_view scheme) {
    const size_t length = schemeLength(url);
    if (length != scheme.size()) {
        return false;
    }
    for (size_t index = 0; index < length; ++index) {
        // Only the URL side is lowered, so `scheme` must be given in lowercase.
        if (std::tolower(static_cast<unsigned char>(url[index])) != scheme[index]) {
            return false;
        }
    }
    return true;
}

bool isRemote(std::string_view url) {
    return schemeIs(url, "http") || schemeIs(url, "https");
}

// Returns the importer's TagReader over the import tag body, bounded at its end.
TagReader importBodyReader(const Movie& movie, const PendingImport& pending) {
    const std::span<const uint8_t> image = movie.image();
    // The held size is capped at TagReader::kUnbounded to fit int32; the reader starts at
    // bodyStart and stops at bodyEnd, as saved when the tag was seen.
    const int32_t size = static_cast<int32_t>(std::min<size_t>(image.size(), TagReader::kUnbounded));
    return TagReader(image.data(), size, pending.bodyStart, pending.bodyEnd);
}

// Every init-action tag of the source's main timeline, to run in the importer's context.
void queueSourceInitActions(DefinitionContext& context, Movie& source) {
    // Without hooks the actions have nowhere to go; without an image there is nothing to scan.
    if (context.hooks == nullptr || source.image().empty()) {
        return;
    }
    const std::span<const uint8_t> image = source.image();
    const int32_t held = static_cast<int32_t>(std::min<size_t>(image.size(), TagReader::kUnbounded));
    TagReader scan(image.data(), held, source.firstTagOffset());
    while (true) {
        // Zero or a negative code (end tag, incomplete or bad header) stops the scan.
        const int32_t code = scan.readTagHeader(held);
        if (code <= 0) {
            break;
        }
        if (code == tag::DoInitAction) {
            // The tag end is clamped to the held bytes, so the span handed to the hook stays
            // inside the image even when the header claims more.
            const int32_t end = std::min(scan.tagEnd(), held);
            context.hooks->queueImportedInitActions(
                context.movie, source,
                std::span<const uint8_t>(image.data() + scan.position(), static_cast<size_t>(end - scan.position())));
        }
        // The whole body is skipped whatever the code, so only tag headers are parsed here.
        scan.setPosition(scan.tagEnd());
    }
}

// The real entry behind `entry` and the dictionary that holds it, following imports.
CharacterEntry* realTarget(CharacterEntry* entry, std::shared_ptr<CharacterDictionary>& dictionary) {
    // The hop bound ends cycles such as a self-import or two movies importing from each other: no
    // real entry within kMaxImportHops + 1 steps gives null.
    for (int hop = 0; entry != nullptr && hop <= CharacterDictionary::kMaxImportHops; ++hop) {
        // A missing or orphaned dictionary means the entry's owner is gone, so nothing is
        // returned.
        if (dictionary == nullptr || dictionary->isOrphaned()) {
            return nullptr;
        }
        if (entry->kind != CharacterKind::Imported) {
            return entry;
        }
        // Without an importSource the current dictionary is kept and only importTarget is
        // followed.
        if (entry->importSource != nullptr) {
            dictionary = entry->importSource;
        }
        entry = entry->importTarget;
    }
    return nullptr;
}

void finishPending(DefinitionContext& context) {
    // The slot is cleared before the hook runs, so any resolve reached from the hook sees nothing
    // pending and returns Done.
    context.definitions.pendingImport().reset();
    if (context.hooks != nullptr) {
        context.hooks->importResolved(context.movie);
    }
}

// Reads the import list again and makes the imported entries. False when the list is malformed.
bool resolveImportList(DefinitionContext& context, const PendingImport& pending, Movie& source,
                       MovieDefinitions& sourceDefinitions) {
    TagReader body = importBodyReader(context.movie, pending);
    // Skips the URL; Import2 has two more bytes after it, the first of which handleImportTag
    // checked.
    body.readString();
    if (pending.tagCode == tag::Import2) {
        body.skip(2);
    }
    // Example: a count of 10 needs at least 30 remaining bytes; with 29 the list is malformed
    // before any entry is made.
    const uint32_t count = body.readU16();
    // Each import takes at least three bytes: an id and an empty name.
    if (body.hasError() || static_cast<int64_t>(count) * 3 > body.remaining()) {
        return false;
    }
    const bool version6 = context.movie.version() >= 6;
    // Source init actions are queued only for importers of version 6 or later, and only when
    // markInitActionsQueued returns true for the source's dictionary.
    if (version6 && context.definitions.markInitActionsQueued(sourceDefinitions.sharedDictionary())) {
        queueSourceInitActions(context, source);
    }
    CharacterDictionary& dictionary = context.definitions.dictionary();
    for (uint32_t index = 0; index < count; ++index) {
        const uint16_t id = body.readU16();
        const std::optional<std::string_view> name = body.readString();
        if (body.hasError() || !name.has_value()) {
            return false;
        }
        // An id already defined locally is kept; this ends self-imports and skips repeated ids in
        // the list without error.
        if (dictionary.findLocal(id) != nullptr) {
            continue;
        }
        std::shared_ptr<CharacterDictionary> targetDictionary = sourceDefinitions.sharedDictionary();
        // The export is looked up by name and followed to its real character; realTarget also
        // moves targetDictionary to the dictionary holding it.
        CharacterEntry* target = realTarget(targetDictionary->lookupExport(*name), targetDictionary);
        // Unknown names and chains with no real end are skipped, not treated as malformed.
        if (target == nullptr) {
            continue;
        }
        CharacterEntry* entry = dictionary.defineImport(id, *target, std::move(targetDictionary));
        // From version 6 the importer also registers the imported name as its own export.
        if (entry != nullptr && version6) {
            dictionary.addExportName(*name, *entry);
        }
    }
    return true;
}

} // namespace

std::optional<std::string> resolveImportUrl(std::string_view base, std::string_view reference) {
    std::string resolved;
    // Three cases: a reference with a scheme is kept, a root-relative path takes the base's scheme
    // and authority, and anything else is joined to the base's directory.
    if (schemeLength(reference) > 0) {
        resolved = std::string(reference);
    } else if (!reference.empty() && reference[0] == '/') {
        const size_t scheme = schemeLength(base);
        const size_t authority = base.find("//", scheme);
        if (scheme > 0 && authority == scheme + 1) {
            const size_t pathStart = base.find('/', authority + 2);
            resolved = std::string(base.substr(0, pathStart)) + std::string(reference);
        } else {
            // A base without scheme and authority, such as a local path, leaves the root-relative
            // reference unchanged.
            resolved = std::string(reference);
        }
    } else {
        std::string_view directory = base.substr(0, base.find_first_of("?#"));
        const size_t slash = directory.find_last_of("/\\");
        // Backslashes count as separators too; a base with none gives an empty directory and the
        // reference unchanged.
        directory = slash == std::string_view::npos ? std::string_view() : directory.substr(0, slash + 1);
        resolved = std::string(directory) + std::string(reference);
    }
    // Movies from the network may not read local files.
    if (isRemote(base) && (schemeIs(resolved, "file") || schemeLength(resolved) == 0)) {
        return std::nullopt;
    }
    return resolved;
}

DefinitionResult handleImportTag(DefinitionContext& context, TagReader& body, uint16_t code) {
    DefinitionResult result{DefinitionOutcome::Handled};
    // The older import tag is ignored in movies above version 7 and still counts as handled.
    if (code == tag::Import && context.movie.version() > 7) {
        return result;
    }
    const int32_t bodyStart = body.position();
    const std::optional<std::string_view> url = body.readString();
    // An unreadable URL string raises the fatal-data flag and reports fatal data.
    if (!url.has_value()) {
        context.movie.client().raiseFatalDataFlag(context.movie);
        result.fatalData = true;
        return result;
    }
    // An empty URL, no loader, or an import already pending drops this tag without error: only one
    // import can be pending at a time.
    if (url->empty() || context.importLoader == nullptr || context.definitions.pendingImport().has_value()) {
        return result;
    }
    const std::optional<std::string> absolute = resolveImportUrl(context.movie.url().text, *url);
    if (!absolute.has_value()) {
        return result;
    }
    ImportLoader& loader = *context.importLoader;
    // A movie already loaded from the same URL is reused; otherwise Import2 loads only when its
    // first byte after the URL is nonzero, while the older tag always loads.
    int32_t level = loader.findLoadedMovie(*absolute);
    if (level == ImportLoader::kNoLevel) {
        const uint8_t firstReserved = code == tag::Import2 ? body.readU8() : 1;
        if (firstReserved == 0 || body.hasError()) {
            return result;
        }
        level = loader.loadDefinitionsOnlyMovie(*absolute);
        if (level == ImportLoader::kNoLevel) {
            return result;
        }
    }
    // The body offsets let resolveImportList read the list again from the importer's image once
    // the source is complete.
    context.definitions.pendingImport() = PendingImport{level, code, bodyStart, body.tagEnd()};
    if (context.hooks != nullptr) {
        context.hooks->importPending(context.movie);
    }
    // A source that is already complete resolves at once.
    result.fatalData = resolve(context) == ImportState::Malformed;
    return result;
}

bool resolvePendingImport(DefinitionContext& context) {
    // Done and Malformed both end the wait, so callers repeat this only while it returns true.
    return resolve(context) == ImportState::Waiting;
}

namespace {

ImportState resolve(DefinitionContext& context) {
    std::optional<PendingImport>& slot = context.definitions.pendingImport();
    if (!slot.has_value()) {
        return ImportState::Done;
    }
    const PendingImport pending = *slot;
    ImportLoader* loader = context.importLoader;
    Movie* source = loader != nullptr ? loader->movieInLevel(pending.level) : nullptr;
    MovieDefinitions* sourceDefinitions = source != nullptr ? loader->definitionsOf(*source) : nullptr;
    if (source == nullptr || sourceDefinitions == nullptr) {
        // The source went away while we waited: nothing to import.
        finishPending(context);
        return ImportState::Done;
    }
    // A self-import resolves at once instead of waiting for its own movie to complete.
    if (source != &context.movie && !loader->isMovieComplete(*source)) {
        return ImportState::Waiting;
    }
    // Cleared before the list is read, so a malformed list still leaves nothing pending.
    finishPending(context);
    if (!resolveImportList(context, pending, *source, *sourceDefinitions)) {
        context.movie.client().raiseFatalDataFlag(context.movie);
        return ImportState::Malformed;
    }
    return ImportState::Done;
}

} // namespace

} // namespace vexel
