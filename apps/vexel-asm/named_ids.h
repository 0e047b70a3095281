// Lists of "ID NAME" pairs, shared by the directives that write them (exports, class bindings).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexel::assembler {

class Arguments;
class AssemblyContext;

using NamedIds = std::vector<std::pair<uint16_t, std::string>>;

// Reads pairs of a character id (0 to 65535) and a non-empty name without zero bytes up to the
// end of the statement; at least one pair, at most 65535. Reports the first problem.
bool readNamedIds(Arguments& args, NamedIds& pairs);

// Reads "[unchecked] ID NAME [ID NAME ...]" and writes tag `code` on the current timeline: the
// pair count, then each id and its name. Unless `unchecked` is given, every id must be a
// character defined earlier, except 0 when `zeroIsMainTimeline` (0 then names the main
// timeline). `verb` completes the hint of the undefined-id message ("export it anyway").
bool writeNamedIdsTag(AssemblyContext& context, Arguments& args, uint16_t code, std::string_view verb,
                      bool zeroIsMainTimeline);

} // namespace vexel::assembler
