// The display-list dump: one line per instance, depth-first in list order, indented by two
// spaces per nesting level, starting with the children of the stage root. The format is stable;
// tests and tools read it:
//
//   depth=D id=ID kind=KIND name="NAME" matrix=(A,B,C,D,TX,TY) cxform=(RM,GM,BM,AM,RA,GA,BA,AA) ratio=R
//   clip=C[ frame=F]
//
// Matrix terms are the shortest decimal that reads back exactly (-0 prints as 0); TX and TY are
// twips; the colour transform lists the 8.8 multipliers then the addends; " frame=F" (the current
// frame + 1, 0 before the first frame) appears only on instances that have a timeline.
#pragma once

#include <ostream>
#include <string_view>

#include "movie/character_entry.h"

namespace vexel {

class DisplayList;

void dumpDisplayList(const DisplayList& displayList, std::ostream& out);

// The KIND word of the dump.
std::string_view characterKindName(CharacterKind kind);

} // namespace vexel
