// GET_VARIABLE and SET_VARIABLE through the search list.
#include "actions/variables.h"

#include "actions/clip_object.h"
#include "actions/conversions.h"
#include "actions/member_access.h"
#include "actions/scope_chain.h"
#include "actions/script_runtime.h"
#include "actions/target_path.h"

namespace vexel::actions {
namespace {

bool endsWith(std::u16string_view text, std::u16string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The object a (path, variable) pair reads or writes from one search-list object.
ScriptObject* baseFor(ExecutionContext& context, ScriptObject* object, bool hasPath,
                      std::u16string_view path) {
    return hasPath ? resolveTarget(context, object, path) : object;
}

} // namespace

// Splits at the last ':' or '.': "a.b.c" gives path "a.b" and variable "c". In version-4 mode dots
// split only names ending in ".scroll" or ".maxscroll", so "a.scroll" gives "a" and "scroll". With
// no separator the path is empty, the whole name is the variable and the result is false.
bool splitVariablePath(std::u16string_view name, bool version4Mode, std::u16string_view& path,
                       std::u16string_view& variable) {
    const bool dotSeparates = !version4Mode || endsWith(name, u".scroll") || endsWith(name, u".maxscroll");
    for (size_t i = name.size(); i-- > 0;) {
        if (name[i] == u':' || (name[i] == u'.' && dotSeparates)) {
            path = name.substr(0, i);
            variable = name.substr(i + 1);
            return true;
        }
    }
    path = {};
    variable = name;
    return false;
}

ScriptValue getVariable(ExecutionContext& context, ScriptValue nameValue) {
    if (context.runtime == nullptr) {
        return ScriptValue::undefined();
    }
    ScriptRuntime& runtime = *context.runtime;
    // Names and strings are read in place: most lookups allocate nothing.
    std::u16string converted;
    // Non-text values are converted once into converted, which must stay alive for as long as text
    // points into it.
    std::u16string_view text = textOf(nameValue);
    if (!nameValue.isText()) {
        converted = toText(context, nameValue);
        text = converted;
    }
    // Outside version 4, text with '/' but no '.' or ':' is tried first as a clip path. If that
    // gives no clip object, the text has no separator, so it is then looked up whole as a variable
    // name.
    if (!context.version4Mode && text.find(u'/') != std::u16string_view::npos &&
        text.find(u'.') == std::u16string_view::npos && text.find(u':') == std::u16string_view::npos &&
        context.target != nullptr) {
        // A pure target path names a clip.
        ScriptObject* object = resolveTarget(context, clipObjectFor(runtime, *context.target), text);
        if (object != nullptr && object->isClipObject()) {
            return runtime.objectValue(object);
        }
    }
    std::u16string_view path;
    std::u16string_view variable;
    const bool hasPath = splitVariablePath(text, context.version4Mode, path, variable);
    // A name value with no path is used as it is, without interning again.
    ScriptName* name = nameValue.isName() && !hasPath ? nameValue.asName() : runtime.intern(variable);
    if (name == nullptr) {
        return ScriptValue::undefined();
    }
    const SearchList list = buildSearchList(context);
    // The first entry whose base has the member wins. An abort request also returns at once, with
    // whatever getMember produced.
    for (size_t i = 0; i < list.count; ++i) {
        ScriptObject* base = baseFor(context, list.objects[i], hasPath, path);
        if (base == nullptr) {
            continue;
        }
        bool found = false;
        const ScriptValue value = getMember(context, base, name, &found);
        if (found || runtime.abortRequested()) {
            return value;
        }
    }
    return ScriptValue::undefined();
}

void setVariable(ExecutionContext& context, ScriptValue nameValue, ScriptValue value) {
    if (context.runtime == nullptr) {
        return;
    }
    ScriptRuntime& runtime = *context.runtime;
    // The whole value is turned into a name first; its text is then split into path and variable.
    ScriptName* fullName = toName(context, nameValue);
    if (fullName == nullptr) {
        return;
    }
    std::u16string_view path;
    std::u16string_view variable;
    const bool hasPath = splitVariablePath(fullName->text(), context.version4Mode, path, variable);
    ScriptName* name = hasPath ? runtime.intern(variable) : fullName;
    if (name == nullptr) {
        return;
    }
    const SearchList list = buildSearchList(context);
    for (size_t i = 0; i < list.count; ++i) {
        ScriptObject* base = baseFor(context, list.objects[i], hasPath, path);
        // Entries with no base, or with one the context may not access, are skipped, and the value
        // goes to a later entry.
        if (base == nullptr || !canAccess(context, base)) {
            continue;
        }
        // Outside version 4, a name beginning with '_' that clipProperties finds by index is set
        // as that clip property, and the write ends there.
        if (!context.version4Mode && base->isClipObject() && base->clipInstance() != nullptr &&
            runtime.clipProperties() != nullptr && !name->text().empty() && name->text()[0] == u'_') {
            const int index = runtime.clipProperties()->indexOf(name, context.nameCase());
            if (index >= 0) {
                runtime.clipProperties()->set(context, *base->clipInstance(), index, value);
                return;
            }
        }
        // The clip level (next-to-last) and the global object always take the value; entries
        // above them only when they have it already or inherit a setter for it.
        const bool alwaysReceives = list.count <= 2 || i + 2 >= list.count;
        if (!alwaysReceives && findVisibleOwn(context, *base, name) < 0 &&
            !hasInheritedSetter(context, base, name)) {
            // An abort is checked only when an entry is skipped.
            if (runtime.abortRequested()) {
                return;
            }
            continue;
        }
        setMember(context, base, name, value);
        return;
    }
}

} // namespace vexel::actions
