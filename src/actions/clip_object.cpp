// Clip objects: made on first use, rooted by their instance, unbound when it goes.
#include "actions/clip_object.h"

#include <memory>

#include "actions/script_runtime.h"

namespace vexel::actions {

ClipBinding::~ClipBinding() {
    // Only a still-held object is unbound, so it stops pointing at the instance being destroyed.
    if (m_object.get() != nullptr) {
        m_object->unbindInstance();
    }
}

ScriptObject* existingClipObject(const Instance& clip) {
    // The action slot holds nothing but clip bindings.
    const auto* binding = static_cast<const ClipBinding*>(clip.scriptAttachment(ScriptKind::Actions));
    return binding != nullptr ? binding->object() : nullptr;
}

ScriptObject* clipObjectFor(ScriptRuntime& runtime, Instance& clip) {
    // Repeated calls return the object already attached instead of making another.
    if (ScriptObject* existing = existingClipObject(clip)) {
        return existing;
    }
    ScriptObject* object = runtime.newObject(ObjectClass::MovieClip);
    if (object == nullptr) {
        return nullptr;
    }
    object->bindInstance(&clip);
    // The attachment's root keeps the object alive from here until the instance drops the
    // attachment.
    clip.setScriptAttachment(ScriptKind::Actions, std::make_unique<ClipBinding>(runtime.collector(), object));
    return object;
}

ScriptValue clipValue(ScriptRuntime& runtime, Instance& clip) {
    return runtime.objectValue(clipObjectFor(runtime, clip));
}

Instance* instanceOfValue(ScriptValue value) {
    ScriptObject* object = ScriptRuntime::objectOf(value);
    // Goes through objectOf, so both clip references and plain objects work; an object bound to no
    // instance gives null.
    return object != nullptr ? object->clipInstance() : nullptr;
}

} // namespace vexel::actions
