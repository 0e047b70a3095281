/*
 * Routes one clip event to a sprite timeline. It queues the actions of every matching clip-action
 * record. For version 6+ movies that do not use bytecode scripts, it also moves the sprite to its
 * "_up", "_over" or "_down" frame on mouse events and queues the handler the script defined.
 * clipEventHandlerName supplies that handler name, and the timeline's record of one-shot events
 * keeps an event such as load from reaching it twice between two enter-frames.
 */
#include "display/clip_event.h"

#include "display/display_list.h"
#include "display/timeline.h"
#include "movie/movie.h"
#include "movie/movie_definitions.h"

namespace vexel {
namespace {

// The frame label a version-6 sprite goes to on a mouse event, or empty.
std::string_view buttonStateLabel(uint32_t event, bool menuDrag) {
    // A drag out lands on "_up" while the menu variant of dragging is active and on "_over"
    // otherwise; events outside kButtonLike give an empty label.
    switch (event) {
    case ClipEvent::kPress:
    case ClipEvent::kDragOver:
        return "_down";
    case ClipEvent::kRelease:
    case ClipEvent::kRollOver:
        return "_over";
    case ClipEvent::kReleaseOutside:
    case ClipEvent::kRollOut:
        return "_up";
    case ClipEvent::kDragOut:
        return menuDrag ? "_up" : "_over";
    default:
        return {};
    }
}

} // namespace

std::string_view clipEventHandlerName(uint32_t eventBit) {
    // Matches whole values only, so a mask with two bits set, such as kPress | kRelease, falls to
    // the default and gives an empty name.
    switch (eventBit) {
    case ClipEvent::kLoad:
        return "onLoad";
    case ClipEvent::kEnterFrame:
        return "onEnterFrame";
    case ClipEvent::kUnload:
        return "onUnload";
    case ClipEvent::kMouseMove:
        return "onMouseMove";
    case ClipEvent::kMouseDown:
        return "onMouseDown";
    case ClipEvent::kMouseUp:
        return "onMouseUp";
    case ClipEvent::kKeyDown:
        return "onKeyDown";
    case ClipEvent::kKeyUp:
        return "onKeyUp";
    case ClipEvent::kData:
        return "onData";
    case ClipEvent::kInitialize:
        return "onInitialize";
    case ClipEvent::kPress:
        return "onPress";
    case ClipEvent::kRelease:
        return "onRelease";
    case ClipEvent::kReleaseOutside:
        return "onReleaseOutside";
    case ClipEvent::kRollOver:
        return "onRollOver";
    case ClipEvent::kRollOut:
        return "onRollOut";
    case ClipEvent::kDragOver:
        return "onDragOver";
    case ClipEvent::kDragOut:
        return "onDragOut";
    case ClipEvent::kConstruct:
        return "onConstruct";
    default:
        return {};
    }
}

int DisplayList::sendClipEvent(Timeline& timeline, uint32_t event, uint8_t keyCode, ActionQueue queue) {
    Movie& movie = timeline.movie();
    const bool bytecode = usesBytecodeScripts(movie);
    // Bytecode movies take only load and data here; any other event is dropped before it touches
    // the one-shot record.
    if (bytecode && (event & ClipEvent::kBytecodeMovieEvents) == 0) {
        return 0;
    }
    // Each enter-frame clears the one-shot record, so the check below never blocks enter-frame
    // itself. A second load before the next enter-frame finds bit 0x1 already set and queues
    // nothing.
    if (event == ClipEvent::kEnterFrame) {
        timeline.setReceivedOneShotEvents(0);
    }
    if ((event & ClipEvent::kOneShot) != 0) {
        if ((timeline.receivedOneShotEvents() & event) != 0) {
            return 0;
        }
        timeline.setReceivedOneShotEvents(timeline.receivedOneShotEvents() | event);
    }
    // Initialize actions always go to the Init queue, whatever queue the caller asked for.
    const ActionQueue recordQueue = event == ClipEvent::kInitialize ? ActionQueue::Init : queue;
    int queued = 0;
    if (const ClipActionBlock* block = timeline.clipActions(); block != nullptr) {
        for (const ClipActionRecord& record : block->records) {
            if ((record.events & event) == 0) {
                continue;
            }
            if (event == ClipEvent::kKeyPress && record.keyCode != keyCode) {
                continue;
            }
            m_hooks.scripts().queueClipActions(timeline, event, record.actions, recordQueue);
            ++queued;
        }
        // In a malformed block, the records read before the fault are still queued; the fault is
        // raised after them.
        if (block->malformed) {
            m_hooks.state().raiseFatalData(movie);
        }
    }
    if (movie.version() < 6 || bytecode) {
        return queued;
    }
    // The label is searched from frame 0, ignoring case; a sprite without that label stays on its
    // current frame.
    if ((event & ClipEvent::kButtonLike) != 0 && !timeline.isMainTimeline()) {
        const std::string_view label = buttonStateLabel(event, m_hooks.input().dragIsMenuVariant());
        const int32_t frame = timeline.findLabel(label, 0, LabelCase::Insensitive);
        if (frame >= 0) {
            timeline.gotoAndStop(frame);
        }
    }
    const std::string_view handler = clipEventHandlerName(event);
    // Load is queued even when no handler is found now; key events reach only a clip that holds
    // keyboard focus.
    if (!handler.empty() && (event == ClipEvent::kLoad || m_hooks.scripts().hasEventHandler(timeline, handler))) {
        const bool keyEvent = event == ClipEvent::kKeyDown || event == ClipEvent::kKeyUp;
        if (!keyEvent || (timeline.clip() != nullptr && m_hooks.input().hasKeyboardFocus(*timeline.clip()))) {
            m_hooks.scripts().queueEventHandlerCall(timeline, event, handler,
                                          event == ClipEvent::kInitialize ? ActionQueue::Init
                                                                          : ActionQueue::Action);
            ++queued;
        }
    }
    return queued;
}

} // namespace vexel
