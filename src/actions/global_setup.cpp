// Global objects per security domain: the pseudo-clip, the natively made part and the bootstrap.
#include "actions/global_setup.h"

#include <limits>
#include <utility>

#include "actions/bootstrap_movie.h"
#include "actions/clip_object.h"
#include "actions/execution_context.h"
#include "actions/interpreter.h"
#include "actions/member_access.h"
#include "actions/native_registry.h"
#include "actions/scope_chain.h"
#include "actions/script_runtime.h"
#include "actions/target_path.h"
#include "display/display_list.h"
#include "display/instance.h"

namespace vexel::actions {
namespace {

// The version the class library is written for: its names are case-sensitive and the functions
// it defines keep version-8 rules whoever calls them.
constexpr int kBootstrapVersion = 8;

// The table and index handed to makeNativeClass for both Object and Function.
constexpr int32_t kObjectTable = 101;
constexpr int32_t kObjectConstructorIndex = 9;

// Interns the ASCII name and defines it on the object, with no flags unless some are given; when
// interning gives no name, nothing is defined.
void define(ExecutionContext& context, ScriptObject* object, const char* name, ScriptValue value,
            uint16_t flags = 0) {
    if (ScriptName* interned = context.runtime->internAscii(name)) {
        defineProperty(context, object, interned, value, flags);
    }
}

// The object held in an own property found case-sensitively, or null when the name cannot be
// interned, there is no such own property or its value gives no object. It reaches the ASnative
// and ASconstructor functions already on the global object.
ScriptObject* ownObject(ScriptRuntime& runtime, ScriptObject* object, const char* name) {
    ScriptName* interned = runtime.internAscii(name);
    const int32_t slot = interned != nullptr ? object->findOwn(interned, NameCase::Sensitive) : -1;
    return slot >= 0 ? ScriptRuntime::objectOf(object->valueAt(static_cast<uint32_t>(slot))) : nullptr;
}

// Object and Function, both made as by ASconstructor(101, 9).
void defineObjectAndFunction(ExecutionContext& context, Interpreter& interpreter, ScriptObject* global) {
    ScriptRuntime& runtime = interpreter.runtime();
    ScriptFunction* object = makeNativeClass(context, interpreter, kObjectTable, kObjectConstructorIndex);
    // When a constructor cannot be made, the rest is skipped: Object may then stand without
    // Function, and no prototype link is set.
    if (object == nullptr) {
        return;
    }
    define(context, global, "Object", runtime.objectValue(object));
    ScriptFunction* function = makeNativeClass(context, interpreter, kObjectTable, kObjectConstructorIndex);
    if (function == nullptr) {
        return;
    }
    define(context, global, "Function", runtime.objectValue(function), PropertyFlag::kVersion6);
    // Looked up only after both constructors are defined; without it, no object gets the link.
    ScriptObject* functionPrototype = functionPrototypeOf(context);
    if (functionPrototype == nullptr) {
        return;
    }
    // The constructors (and the two binding functions made before them) inherit Function's
    // prototype, as every native made from now on does.
    const ScriptValue link = runtime.objectValue(functionPrototype);
    const uint16_t hidden = PropertyFlag::kDontEnum | PropertyFlag::kDontDelete;
    // ownObject gives null for a binding function that was not defined, so each entry is checked.
    for (ScriptObject* made :
         {static_cast<ScriptObject*>(object), static_cast<ScriptObject*>(function),
          ownObject(runtime, global, "ASnative"), ownObject(runtime, global, "ASconstructor")}) {
        if (made != nullptr) {
            defineProperty(context, made, runtime.known().proto, link, hidden);
        }
    }
}

// Runs the bootstrap's action list as the body of a version-8 function whose scope is the global
// object and whose `this` is the global object (its target is then the pseudo-clip).
void runBootstrap(ExecutionContext& context, Interpreter& interpreter, ScriptObject* global,
                  std::span<const uint8_t> movie) {
    std::vector<uint8_t> actions = bootstrapActions(movie);
    if (actions.empty()) {
        return;
    }
    ScriptRuntime& runtime = interpreter.runtime();
    Collector& collector = runtime.collector();
    auto* function = collector.make<ScriptFunction>(ScriptFunction::Form::Plain);
    if (function == nullptr) {
        return;
    }
    // Roots the new function while the scope entry is allocated and the call runs, so a collection
    // in between cannot free it.
    GcRoot<ScriptFunction> keep(collector, function);
    function->setBody(std::make_shared<const std::vector<uint8_t>>(std::move(actions)));
    function->setVersion(kBootstrapVersion);
    // A one-entry scope chain holding the global object; if that allocation fails, the body is not
    // run.
    function->setScope(pushScope(collector, nullptr, global));
    if (function->scope() == nullptr) {
        return;
    }
    // The bootstrap's return value is dropped.
    ScriptValue ignored;
    interpreter.callFunction(context, runtime.objectValue(function), runtime.objectValue(global), {},
                             ignored);
}

} // namespace

// Domain 0 is set up at once from the embedded class-library movie, so the interpreter's own
// global object is ready before any run.
GlobalObjects::GlobalObjects(Interpreter& interpreter, ScriptObject* domainZeroGlobal)
    : m_interpreter(interpreter) {
    setUp(0, domainZeroGlobal, classLibraryMovie());
}

GlobalObjects::~GlobalObjects() = default;

// A domain already set up is answered from m_domains; otherwise a new global object tagged with
// the domain is made, and setUp stores it there for later calls.
ScriptObject* GlobalObjects::globalFor(uint32_t domain) {
    auto found = m_domains.find(domain);
    if (found != m_domains.end()) {
        return found->second->global.get();
    }
    ScriptObject* global = m_interpreter.runtime().newObject(ObjectClass::Global, domain);
    if (global == nullptr) {
        return nullptr;
    }
    setUp(domain, global, classLibraryMovie());
    return global;
}

// Null for a domain not yet set up, or one set up without a display list.
Instance* GlobalObjects::pseudoClip(uint32_t domain) const {
    auto found = m_domains.find(domain);
    return found != m_domains.end() ? found->second->pseudoClip : nullptr;
}

// A null global does nothing and records no domain.
void GlobalObjects::setUp(uint32_t domain, ScriptObject* global, std::span<const uint8_t> bootstrapMovie) {
    if (global == nullptr) {
        return;
    }
    ScriptRuntime& runtime = m_interpreter.runtime();
    auto record = std::make_unique<Domain>(runtime.collector(), global);
    Domain& made = *record;
    // The record goes in before any script runs, so pseudoClip(domain) already answers during the
    // bootstrap; setting a domain up again replaces its earlier record and destroys its
    // pseudo-clip.
    m_domains[domain] = std::move(record);

    // A global object that is already a clip object gets no pseudo-clip, nor does any domain
    // without a display list; context.target is then null.
    if (DisplayList* displayList = runtime.displayList(); displayList != nullptr && !global->isClipObject()) {
        made.pseudoStage = std::make_unique<Instance>(*displayList, nullptr, 0);
        // pseudoStage owns the pseudo-clip as its child at kGlobalLevel, so pseudoClip stays valid
        // as long as the record does.
        made.pseudoClip = &made.pseudoStage->insertChild(
            0, std::make_unique<Instance>(*displayList, nullptr, kGlobalLevel));
        // The binding goes both ways: the object points at its instance, and the instance's
        // actions attachment points back at the global object.
        global->bindInstance(made.pseudoClip);
        made.pseudoClip->setScriptAttachment(ScriptKind::Actions, std::make_unique<ClipBinding>(runtime.collector(), global));
    }

    ExecutionContext context;
    context.runtime = &runtime;
    // Both versions are 8, so the names defined below follow version-8 rules.
    context.version = kBootstrapVersion;
    context.rootVersion = kBootstrapVersion;
    context.global = global;
    context.domain = domain;
    context.calls = &m_interpreter;
    context.target = made.pseudoClip;

    define(context, global, "_global", runtime.objectValue(global));
    // The binding functions come before Object and Function, because defineObjectAndFunction also
    // sets the prototype link on them.
    defineNativeBindingFunctions(context, m_interpreter, global);
    defineObjectAndFunction(context, m_interpreter, global);
    define(context, global, "NaN", runtime.makeNumber(std::numeric_limits<double>::quiet_NaN()));
    define(context, global, "Infinity", runtime.makeNumber(std::numeric_limits<double>::infinity()));

    // Runs after the native part, so the bootstrap's code can use it.
    runBootstrap(context, m_interpreter, global, bootstrapMovie);

    // Runs after the bootstrap, so the properties it defined are hidden too; slots without a name
    // are skipped.
    for (uint32_t slot = 0; slot < global->slotEnd(); ++slot) {
        if (global->nameAt(slot) != nullptr) {
            global->setFlagsAt(slot, static_cast<uint16_t>(global->flagsAt(slot) | PropertyFlag::kDontEnum));
        }
    }
}

// Does nothing when the level root has no clip object or the name cannot be interned. The bare
// context sets only the runtime, and the variable gets no flags.
void defineVersionVariable(ScriptRuntime& runtime, Instance& levelRoot) {
    ScriptObject* object = clipObjectFor(runtime, levelRoot);
    ScriptName* name = runtime.internAscii("$version");
    if (object == nullptr || name == nullptr) {
        return;
    }
    ExecutionContext context;
    context.runtime = &runtime;
    defineProperty(context, object, name, runtime.makeAsciiString(kPlayerVersionText), 0);
}

} // namespace vexel::actions
