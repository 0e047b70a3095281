// Imports (codes 57 and 71): starting them, waiting for their source movie, and resolving the
// imported names into the importing movie's dictionary.
//
// Promises: the import URL is resolved against the importing movie's URL and file URLs are
// refused to movies that came from the network; resolution flattens import chains so every
// imported entry points at a real character; self-imports and movies importing from each other
// end (an id already defined is not imported again, and chains are followed a bounded number of
// hops). A malformed import list raises the fatal-data flag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "movie/definition_tags.h"

namespace vexel {

// The absolute URL for `reference` seen from a movie loaded from `base`, or nullopt when the
// movie may not load it (a file URL, or a relative path turned into one, from an http(s) movie).
std::optional<std::string> resolveImportUrl(std::string_view base, std::string_view reference);

// The first-switch handler of codes 57 and 71.
DefinitionResult handleImportTag(DefinitionContext& context, TagReader& body, uint16_t code);

// Resolves the pending import when its source is complete. Returns true while still waiting.
bool resolvePendingImport(DefinitionContext& context);

} // namespace vexel
