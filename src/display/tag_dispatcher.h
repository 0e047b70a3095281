// The tag dispatcher: handles one tag of a timeline per call. Definition tags go to the movie's
// definitions (the first switch, movie/definition_tags.h); control tags change the display list
// and the timeline, or go to the engines above through TimelineHooks. Which code is which kind
// is told by the tag table (movie/tag_table.h: isDefinitionTag, isControlTag).
#pragma once

#include <cstdint>

namespace vexel {

class Timeline;

// Handles the tag at the timeline's position. Returns DispatchResult::kDone (go on), kWait (data
// not held yet, or an import pending), kEnd (the end tag was read before), kMalformedHeader, or
// the timeline's error state (kFatalData after malformed data).
int dispatchTag(Timeline& timeline);

} // namespace vexel
