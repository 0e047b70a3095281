/*
 * Keeps the player's script engines in the order they were added and routes each call to one
 * engine or to all of them. Calls about a single movie, timeline or clip go to the engine chosen
 * from that movie's script kind. Calls that change or ask about the state of the whole player go
 * to every engine: starting the root, running the queues, reset, dropping a timeline's lists and
 * calling listeners. A routed call finds no engine only when none was added; it then does nothing
 * and returns false, null or nullopt.
 */
#include "player/script_engines.h"

#include "display/instance.h"
#include "display/timeline.h"
#include "movie/movie.h"
#include "movie/movie_definitions.h"

namespace vexel {

// Linear search in the order of add(). If two engines shared a kind, the one added first would
// always be returned.
ScriptEngine* ScriptEngines::engine(ScriptKind kind) const {
    for (const auto& engine : m_engines) {
        if (engine->kind() == kind) {
            return engine.get();
        }
    }
    return nullptr;
}

ScriptEngine* ScriptEngines::engineFor(const Movie& movie) const {
    // Chooses the Bytecode or Actions kind from the movie. If that kind is not installed, the
    // first engine added takes the movie. For example, a bytecode movie with no Bytecode engine
    // goes to m_engines.front(). The result is null only when m_engines is empty.
    if (ScriptEngine* own = engine(usesBytecodeScripts(movie) ? ScriptKind::Bytecode : ScriptKind::Actions)) {
        return own;
    }
    return m_engines.empty() ? nullptr : m_engines.front().get();
}

ScriptEngine* ScriptEngines::engineFor(const Timeline& timeline) const {
    return engineFor(timeline.movie());
}

ScriptEngine* ScriptEngines::engineFor(const Instance& instance) const {
    // A clip with no timeline of its own uses its direct parent's timeline, and no ancestor
    // further up. Failing that, it goes to the first engine added.
    if (instance.timeline() != nullptr) {
        return engineFor(*instance.timeline());
    }
    const Instance* parent = instance.parent();
    if (parent != nullptr && parent->timeline() != nullptr) {
        return engineFor(*parent->timeline());
    }
    return m_engines.empty() ? nullptr : m_engines.front().get();
}

void ScriptEngines::startRoot(Movie& root) {
    // Every engine gets the root in add order, not just the engine of the root's own kind.
    for (const auto& engine : m_engines) {
        engine->startRoot(root);
    }
}

void ScriptEngines::levelShown(Movie& movie, Instance& levelClip) {
    if (ScriptEngine* engine = engineFor(movie)) {
        engine->levelShown(levelClip);
    }
}

void ScriptEngines::runQueues() {
    // Each engine's queues run once, in add order. Anything an engine queues into an engine that
    // has already run waits for the next call.
    for (const auto& engine : m_engines) {
        engine->runQueues();
    }
}

bool ScriptEngines::isRunning() const {
    // True while any engine is mid-run. Player::acceptsDispatch uses this to hold back input
    // dispatch.
    for (const auto& engine : m_engines) {
        if (engine->isRunning()) {
            return true;
        }
    }
    return false;
}

bool ScriptEngines::fatalScriptError() const {
    // A malformed-data error in any one engine is reported for all of them. The player then sets
    // its fatal flag.
    for (const auto& engine : m_engines) {
        if (engine->fatalScriptError()) {
            return true;
        }
    }
    return false;
}

void ScriptEngines::reset() {
    for (const auto& engine : m_engines) {
        engine->reset();
    }
}

void ScriptEngines::queueFrameActions(Timeline& timeline, std::span<const uint8_t> actions) {
    if (ScriptEngine* engine = engineFor(timeline)) {
        engine->queueFrameActions(timeline, actions);
    }
}

void ScriptEngines::queueInitActions(Timeline& timeline, uint16_t spriteId,
                                     std::span<const uint8_t> actions) {
    if (ScriptEngine* engine = engineFor(timeline)) {
        engine->queueInitActions(timeline, spriteId, actions);
    }
}

void ScriptEngines::queueClipActions(Timeline& timeline, uint32_t event, std::span<const uint8_t> actions,
                                     ActionQueue queue) {
    if (ScriptEngine* engine = engineFor(timeline)) {
        engine->queueClipActions(timeline, event, actions, queue);
    }
}

bool ScriptEngines::hasEventHandler(Timeline& timeline, std::string_view handlerName) {
    // A timeline that no engine serves reports that it has no handler.
    ScriptEngine* engine = engineFor(timeline);
    return engine != nullptr && engine->hasEventHandler(timeline, handlerName);
}

void ScriptEngines::queueEventHandlerCall(Timeline& timeline, uint32_t event, std::string_view handlerName,
                                          ActionQueue queue) {
    if (ScriptEngine* engine = engineFor(timeline)) {
        engine->queueEventHandlerCall(timeline, event, handlerName, queue);
    }
}

void ScriptEngines::dropPendingActions(Timeline& timeline) {
    // Every engine: a timeline may have lists queued in more than one.
    for (const auto& engine : m_engines) {
        engine->dropPendingActions(timeline);
    }
}

bool ScriptEngines::hasPendingUnloadHandlers(Timeline& timeline) {
    ScriptEngine* engine = engineFor(timeline);
    return engine != nullptr && engine->hasPendingUnloadHandlers(timeline);
}

void ScriptEngines::makeScriptObject(Instance& instance) {
    if (ScriptEngine* engine = engineFor(instance)) {
        engine->makeScriptObject(instance);
    }
}

CharacterEntry* ScriptEngines::resolveClassName(Movie& movie, std::string_view className) {
    ScriptEngine* engine = engineFor(movie);
    // With no engine, no class is resolved and the caller gets null.
    return engine != nullptr ? engine->resolveClassName(movie, className) : nullptr;
}

void ScriptEngines::frameScriptsDue(Timeline& timeline) {
    if (ScriptEngine* engine = engineFor(timeline)) {
        engine->frameScriptsDue(timeline);
    }
}

bool ScriptEngines::hasEventMethod(const Instance& clip, std::string_view name) {
    ScriptEngine* engine = engineFor(clip);
    // Input reads follow the clip's routing, parent fallback included. With no engine, a name
    // reads as absent.
    return engine != nullptr && engine->inputScripts().hasEventMethod(clip, name);
}

std::optional<bool> ScriptEngines::booleanProperty(const Instance& clip, std::string_view name) {
    ScriptEngine* engine = engineFor(clip);
    return engine != nullptr ? engine->inputScripts().booleanProperty(clip, name) : std::nullopt;
}

std::optional<double> ScriptEngines::numberProperty(const Instance& clip, std::string_view name) {
    ScriptEngine* engine = engineFor(clip);
    return engine != nullptr ? engine->inputScripts().numberProperty(clip, name) : std::nullopt;
}

int ScriptEngines::callListeners(std::string_view objectName, std::string_view method,
                                 std::span<const ListenerArgument> arguments) {
    // Listeners are called in every engine, unlike the reads above. The return value is the total
    // number called across all engines, or 0 when there are none.
    int called = 0;
    for (const auto& engine : m_engines) {
        called += engine->inputScripts().callListeners(objectName, method, arguments);
    }
    return called;
}

} // namespace vexel
