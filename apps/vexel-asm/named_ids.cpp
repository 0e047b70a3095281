// Lists of "ID NAME" pairs.
#include "vexel-asm/named_ids.h"

#include "movie/movie_writer.h"
#include "vexel-asm/arguments.h"
#include "vexel-asm/assembly_context.h"

namespace vexel::assembler {

bool readNamedIds(Arguments& args, NamedIds& pairs) {
    // Reads pairs until the arguments run out. A failed id read skips the name read, and either
    // failure returns false without a message of its own.
    while (!args.atEnd()) {
        auto id = args.integer("a character id", 0, 65535);
        auto name = id ? args.text("a name") : std::nullopt;
        if (!name) {
            return false;
        }
        // An empty name, or one holding a zero byte, is refused.
        if (name->empty() || name->find('\0') != std::string::npos) {
            return args.error("a name must be non-empty and free of zero bytes");
        }
        pairs.emplace_back(static_cast<uint16_t>(*id), std::move(*name));
    }
    // At least one pair is needed, and the count must fit the 16-bit count written before the
    // pairs.
    if (pairs.empty() || pairs.size() > 65535) {
        return args.expected("pairs of a character id and a name");
    }
    return true;
}

bool writeNamedIdsTag(AssemblyContext& context, Arguments& args, uint16_t code, std::string_view verb,
                      bool zeroIsMainTimeline) {
    // An optional leading word "unchecked" turns off the check that each id names a defined
    // character.
    const bool unchecked = args.takeWord("unchecked");
    NamedIds pairs;
    if (!readNamedIds(args, pairs)) {
        return false;
    }
    MovieWriter body;
    body.writeU16(static_cast<uint16_t>(pairs.size()));
    for (const auto& [id, name] : pairs) {
        // With zeroIsMainTimeline set, id 0 passes the check without being a character.
        const bool mainTimeline = zeroIsMainTimeline && id == 0;
        if (!unchecked && !mainTimeline && !context.findCharacter(id)) {
            return args.error("character " + std::to_string(id) + " is not defined (add 'unchecked' after '" +
                              std::string(args.directive()) + "' to " + std::string(verb) + " anyway)");
        }
        body.writeU16(id);
        body.writeString(name);
    }
    // The tag is written only after every pair passes, so a failing id leaves no partial tag.
    context.timeline().writer().writeTag(code, body.bytes());
    return true;
}

} // namespace vexel::assembler
