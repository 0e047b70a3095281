// ActionInputScripts: input dispatch's reads and calls in the action interpreter's scripts
// (properties and event methods of clip objects, the "_listeners" arrays of the global "Mouse"
// and "Key" objects; nothing happens while those objects or arrays do not exist).
#pragma once

#include "player/input_scripts.h"

namespace vexel {

namespace actions {
class Interpreter;
}

class ActionInputScripts final : public InputScripts {
public:
    explicit ActionInputScripts(actions::Interpreter& interpreter) : m_interpreter(interpreter) {}

    bool hasEventMethod(const Instance& clip, std::string_view name) override;
    std::optional<bool> booleanProperty(const Instance& clip, std::string_view name) override;
    std::optional<double> numberProperty(const Instance& clip, std::string_view name) override;
    int callListeners(std::string_view objectName, std::string_view method,
                      std::span<const ListenerArgument> arguments) override;

private:
    actions::Interpreter& m_interpreter;
};

} // namespace vexel
