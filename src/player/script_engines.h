// ScriptEngines: the player's script engines, one per ScriptKind at most, and the router that
// gives the display layer's script hooks and input dispatch's script reads to the engine of the
// movie concerned. A movie whose engine is not installed goes to the first engine.
#pragma once

#include <memory>
#include <vector>

#include "player/input_scripts.h"
#include "player/script_engine.h"

namespace vexel {

class ScriptEngines final : public ScriptHooks, public InputScripts {
public:
    void add(std::unique_ptr<ScriptEngine> engine) { m_engines.push_back(std::move(engine)); }
    // The engine of this kind, or null.
    ScriptEngine* engine(ScriptKind kind) const;
    // The engine that runs a movie's scripts.
    ScriptEngine* engineFor(const Movie& movie) const;

    void startRoot(Movie& root);
    void levelShown(Movie& movie, Instance& levelClip);
    void runQueues();
    bool isRunning() const;
    bool fatalScriptError() const;
    void reset();

    // ScriptHooks
    void queueFrameActions(Timeline& timeline, std::span<const uint8_t> actions) override;
    void queueInitActions(Timeline& timeline, uint16_t spriteId, std::span<const uint8_t> actions) override;
    void queueClipActions(Timeline& timeline, uint32_t event, std::span<const uint8_t> actions,
                          ActionQueue queue) override;
    bool hasEventHandler(Timeline& timeline, std::string_view handlerName) override;
    void queueEventHandlerCall(Timeline& timeline, uint32_t event, std::string_view handlerName,
                               ActionQueue queue) override;
    void dropPendingActions(Timeline& timeline) override;
    bool hasPendingUnloadHandlers(Timeline& timeline) override;
    void makeScriptObject(Instance& instance) override;
    CharacterEntry* resolveClassName(Movie& movie, std::string_view className) override;
    void frameScriptsDue(Timeline& timeline) override;

    // InputScripts
    bool hasEventMethod(const Instance& clip, std::string_view name) override;
    std::optional<bool> booleanProperty(const Instance& clip, std::string_view name) override;
    std::optional<double> numberProperty(const Instance& clip, std::string_view name) override;
    int callListeners(std::string_view objectName, std::string_view method,
                      std::span<const ListenerArgument> arguments) override;

private:
    ScriptEngine* engineFor(const Timeline& timeline) const;
    // The engine of the clip's own timeline, or of its parent's.
    ScriptEngine* engineFor(const Instance& instance) const;

    std::vector<std::unique_ptr<ScriptEngine>> m_engines;
};

} // namespace vexel
