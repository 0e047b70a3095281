// DirectiveRegistry: the table of directive names and their handlers.
//
// Each subsystem keeps its directives in a file of its own, apps/vexel-asm/directives_NAME.cpp,
// defining `void registerNameDirectives(DirectiveRegistry&)` (NAME in lower camel case with its
// first letter raised), and lists NAME in apps/vexel-asm/CMakeLists.txt; the build generates the
// call. Nothing else in the assembler changes when a directive set is added.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vexel::assembler {

class Arguments;
class AssemblyContext;

enum class DirectivePlace {
    // Only outside every block: movie-wide settings such as the stage size.
    TopLevel,
    // On the main timeline or inside a block that has a timeline of its own (a sprite).
    Timeline,
    // Everywhere, inside any block.
    Anywhere,
};

// Handles one statement; the arguments start after the directive name. Returns false after
// reporting an error through the context (or the arguments).
using DirectiveHandler = std::function<bool(AssemblyContext&, Arguments&)>;

struct Directive {
    std::string name;
    DirectivePlace place = DirectivePlace::Timeline;
    // One line of usage, for messages and `vexel-asm --directives`: "rate FPS".
    std::string synopsis;
    DirectiveHandler handler;
};

class DirectiveRegistry {
public:
    // Registering a name twice, or the reserved name "end", is a programming error and aborts.
    void add(Directive directive);
    void add(std::string name, DirectivePlace place, std::string synopsis, DirectiveHandler handler);

    const Directive* find(std::string_view name) const;
    // All directives, sorted by name.
    std::vector<const Directive*> all() const;

private:
    std::map<std::string, Directive, std::less<>> m_directives;
};

// Registers every directive set listed in the build.
void registerAllDirectives(DirectiveRegistry& registry);

// The registry with every directive set, built once.
const DirectiveRegistry& standardDirectives();

} // namespace vexel::assembler
