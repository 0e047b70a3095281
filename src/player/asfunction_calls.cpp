/*
 * Recognises "asfunction:" URLs, splits them into a function name and an optional argument, and
 * calls the named function once the interpreter is idle. add keeps at most kMaxPending requests
 * and drops any beyond that. run takes every pending request out of the list before calling any of
 * them, so requests made by the called functions wait for the next run.
 */
#include "player/asfunction_calls.h"

#include <span>

#include "actions/clip_object.h"
#include "actions/execution_context.h"
#include "actions/interpreter.h"
#include "actions/script_runtime.h"
#include "actions/script_string.h"
#include "actions/variables.h"
#include "base/text.h"
#include "display/instance.h"

namespace vexel {
namespace {

constexpr std::string_view kPrefix = "asfunction:";

// Calls one request's function; false when nothing was called.
bool callOne(actions::Interpreter& interpreter, const actions::UrlRequest& request, int rootVersion) {
    // parse fails for a URL that does not match, and both the requesting clip and its object must
    // still exist.
    const std::optional<AsFunctionCall> call = AsFunctionCalls::parse(request.url, request.version);
    Instance* clip = request.clip.instance();
    actions::ScriptObject* clipObject = request.clip.object();
    // Every movie shares one security domain today, so every requester may call scripts; the
    // check of the requester's domain goes here when movies get domains of their own.
    if (!call || clip == nullptr || clipObject == nullptr) {
        return false;
    }
    actions::ScriptRuntime& runtime = interpreter.runtime();
    actions::ExecutionContext context;
    context.runtime = &runtime;
    context.version = request.version;
    context.rootVersion = rootVersion;
    context.target = clip;
    context.global = interpreter.globalObject();
    context.calls = &interpreter;
    const actions::StringOrigin origin = actions::originForVersion(request.version);
    // The name is looked up as a variable with the requesting clip as the target, and the clip's
    // object is passed as this.
    const actions::ScriptValue function = actions::getVariable(context, runtime.makeString(call->name, origin));
    // Values on the native stack, where the collector finds them.
    const actions::ScriptValue argument =
        call->argument ? runtime.makeString(*call->argument, origin) : actions::ScriptValue::undefined();
    // There is one string argument when the URL had a comma, and none otherwise.
    const std::span<const actions::ScriptValue> arguments =
        call->argument ? std::span<const actions::ScriptValue>(&argument, 1) : std::span<const actions::ScriptValue>();
    actions::ScriptValue ignored;
    return interpreter.callFunction(context, function, runtime.objectValue(clipObject), arguments, ignored);
}

} // namespace

bool AsFunctionCalls::matches(std::string_view url) { return startsWithIgnoringAsciiCase(url, kPrefix); }

// The prefix match ignores ASCII case, and the rest is decoded for the request's version. Only the
// first comma splits: "asfunction:show,a,b" gives the name "show" and the argument "a,b", while
// "asfunction:show," gives an empty argument.
std::optional<AsFunctionCall> AsFunctionCalls::parse(std::string_view url, int version) {
    if (!matches(url)) {
        return std::nullopt;
    }
    const std::u16string text = actions::decodeMovieText(url.substr(kPrefix.size()), version);
    AsFunctionCall call;
    const size_t comma = text.find(u',');
    call.name = text.substr(0, comma);
    if (comma != std::u16string::npos) {
        call.argument = text.substr(comma + 1);
    }
    return call;
}

void AsFunctionCalls::add(const actions::UrlRequest& request) {
    if (m_pending.size() < kMaxPending) {
        m_pending.push_back(request);
    }
}

size_t AsFunctionCalls::run(actions::Interpreter& interpreter, int rootVersion) {
    // Calls wait for the running scripts to finish.
    if (interpreter.isRunning()) {
        return 0;
    }
    // Moving out and clearing leaves m_pending empty and usable for the requests the calls
    // themselves add.
    std::vector<actions::UrlRequest> requests = std::move(m_pending);
    m_pending.clear();
    size_t called = 0;
    for (const actions::UrlRequest& request : requests) {
        if (callOne(interpreter, request, rootVersion)) {
            ++called;
        }
    }
    return called;
}

} // namespace vexel
