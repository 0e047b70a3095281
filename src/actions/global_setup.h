// GlobalObjects: the global object of each security domain, made when the domain first needs
// it. Each global object is the script object of a pseudo-clip at level 15999 (kept out of the
// stage's level list, so "_level15999" reaches nothing; its path prints as "_global"). Setting
// one up defines natively "_global" (itself), "ASnative", "ASconstructor", "Object" and
// "Function" (both as by ASconstructor(101, 9), "Function" gated to version 6, both inheriting
// Function.prototype; Object.prototype has no prototype, Function.prototype inherits it), "NaN"
// and "Infinity"; then runs the embedded class-library movie as version-8 code with the pseudo-
// clip as its target and `this`; then makes every property of the global object
// don't-enumerate. A bootstrap movie that does not decode leaves only the native part.
//
// The pseudo-clips belong to this object, not to the stage's tree, and never call into their
// display list once made (the player's stage goes before its interpreter). Natives that move or
// remove clips must refuse them, as they are no child of any clip of the stage.
//
// Without a display list (interpreter tests) the global object is a plain object.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string_view>

#include "actions/script_object.h"
#include "gc/gc.h"

namespace vexel {
class Instance;
}

namespace vexel::actions {

class Interpreter;
class ScriptRuntime;

// "$version" of every level's root clip.
inline constexpr std::string_view kPlayerVersionText = "WIN 10,0,45,2";

class GlobalObjects {
public:
    // Sets `domainZeroGlobal` up as domain 0's global object at once (the interpreter makes
    // that object, which its runs use).
    GlobalObjects(Interpreter& interpreter, ScriptObject* domainZeroGlobal);
    ~GlobalObjects();
    GlobalObjects(const GlobalObjects&) = delete;
    GlobalObjects& operator=(const GlobalObjects&) = delete;

    // The domain's global object, made and set up on first use; null when memory ran out.
    ScriptObject* globalFor(uint32_t domain);
    // The domain's pseudo-clip (null without a display list or before the domain was set up).
    Instance* pseudoClip(uint32_t domain) const;

    // Sets an object up as a domain's global object from the given bootstrap movie (tests hand
    // in broken ones); the constructor and globalFor use the embedded movie.
    void setUp(uint32_t domain, ScriptObject* global, std::span<const uint8_t> bootstrapMovie);

private:
    struct Domain {
        Domain(Collector& collector, ScriptObject* object) : global(collector, object) {}
        GcRoot<ScriptObject> global;
        // The pseudo-clip's own root (a parent without a parent, as the stage root is), which
        // owns the pseudo-clip at level 15999.
        std::unique_ptr<Instance> pseudoStage;
        Instance* pseudoClip = nullptr;
    };

    Interpreter& m_interpreter;
    std::map<uint32_t, std::unique_ptr<Domain>> m_domains;
};

// Gives a level's root clip object the plain variable "$version".
void defineVersionVariable(ScriptRuntime& runtime, Instance& levelRoot);

} // namespace vexel::actions
