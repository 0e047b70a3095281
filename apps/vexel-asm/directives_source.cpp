// Directives about the source itself: including other source files.
#include "vexel-asm/arguments.h"
#include "vexel-asm/assembly_context.h"
#include "vexel-asm/directive_registry.h"

namespace vexel::assembler {

void registerSourceDirectives(DirectiveRegistry& registry) {
    // include "PATH": reads another source file here, relative to the including file. Blocks
    // opened in the included file must close in it.
    registry.add("include", DirectivePlace::Anywhere, "include \"PATH\"",
                 [](AssemblyContext& context, Arguments& args) {
                     auto path = args.string("a file name");
                     return path && args.finish() && context.includeSource(*path);
                 });
}

} // namespace vexel::assembler
