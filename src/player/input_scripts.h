// InputScripts: what mouse and keyboard dispatch read from and call in the scripts: the
// properties scripts set on clips ("enabled", "trackAsMenu", "tabEnabled", "tabChildren",
// "tabIndex"), whether a clip's object has an event method, and the listener calls of the
// global "Mouse" and "Key" objects. Each script engine implements it for its movies.
//
// Properties and event methods are read as stored, without running getters or conversions of
// objects, since hit testing and the tab walk read them while walking the display tree. Listener
// calls run scripts re-entrantly, only between runs (the input entries).
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vexel {

class Instance;

// An argument of a listener call.
struct ListenerArgument {
    enum class Kind { Number, Clip } kind = Kind::Number;
    double number = 0;
    Instance* clip = nullptr;
};

class InputScripts {
public:
    virtual ~InputScripts() = default;

    // Whether the clip's object (made already) has a function under this event method name,
    // on itself or its prototypes.
    virtual bool hasEventMethod(const Instance& clip, std::string_view name) = 0;
    // A property of the clip's object as a boolean or a number; nullopt when the clip has no
    // object or the property is undefined.
    virtual std::optional<bool> booleanProperty(const Instance& clip, std::string_view name) = 0;
    virtual std::optional<double> numberProperty(const Instance& clip, std::string_view name) = 0;
    // Calls `method` on each listener of the global object `objectName` ("Mouse", "Key").
    // Returns how many were called.
    virtual int callListeners(std::string_view objectName, std::string_view method,
                              std::span<const ListenerArgument> arguments) = 0;
};

} // namespace vexel
