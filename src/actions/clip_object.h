// The script object of a movie clip. Each clip instance gets one when first needed (the player's
// ScriptHooks::makeScriptObject calls clipObjectFor for every new sprite instance); the
// instance roots it through its attachment for as long as it lives, and unbinds it when it goes,
// so clip references to it resolve to nothing from then on.
#pragma once

#include "actions/script_object.h"
#include "actions/script_value.h"
#include "display/instance.h"
#include "gc/gc.h"

namespace vexel::actions {

class ScriptRuntime;

// Roots a clip's object from its instance; unbinds it when the instance is destroyed.
class ClipBinding final : public InstanceAttachment {
public:
    ClipBinding(Collector& collector, ScriptObject* object) : m_object(collector, object) {}
    ~ClipBinding() override;
    ScriptObject* object() const { return m_object.get(); }

private:
    GcRoot<ScriptObject> m_object;
};

// The clip's object, made on first use (class MovieClip, in security domain 0, the one domain there is);
// null when memory runs out.
ScriptObject* clipObjectFor(ScriptRuntime& runtime, Instance& clip);
// The object if it was made already.
ScriptObject* existingClipObject(const Instance& clip);
// The clip as a value (a clip reference); undefined when memory runs out.
ScriptValue clipValue(ScriptRuntime& runtime, Instance& clip);
// The instance behind a value (a live clip reference, or an object bound to a clip), or null.
Instance* instanceOfValue(ScriptValue value);

} // namespace vexel::actions
