// AsFunctionCalls: URL requests that call a script function instead of loading anything
// ("asfunction:name,argument"). The player keeps them as scripts make them and calls them after
// the scripts of the pass that made them have run, each from its requesting clip: the name is
// looked up as a variable from that clip (so paths such as "_root.f" or "/a:f" work), and the
// function is called with `this` = the clip's object and the text after the first comma as its
// one string argument (no argument without a comma). A request whose clip has gone, or whose
// name finds no function, does nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/interpreter_host.h"

namespace vexel {

namespace actions {
class Interpreter;
}

// The function name and argument of a request, decoded from the URL's bytes.
struct AsFunctionCall {
    std::u16string name;
    std::optional<std::u16string> argument;
};

class AsFunctionCalls {
public:
    // Requests kept between two passes beyond this are dropped.
    static constexpr size_t kMaxPending = 1024;

    // Whether a URL calls a function ("asfunction:" in any letter case).
    static bool matches(std::string_view url);
    // The call a URL asks for, its text decoded as movies of `version` encode it; nullopt when
    // the URL does not call a function.
    static std::optional<AsFunctionCall> parse(std::string_view url, int version);

    // Keeps a request for the next run (requests past kMaxPending are dropped).
    void add(const actions::UrlRequest& request);
    bool empty() const { return m_pending.empty(); }
    void clear() { m_pending.clear(); }
    // Calls the requests kept so far, oldest first, each one run to completion; requests that
    // these calls make wait for the next run, so a function that asks for itself cannot loop.
    // Returns how many functions were called.
    size_t run(actions::Interpreter& interpreter, int rootVersion);

private:
    std::vector<actions::UrlRequest> m_pending;
};

} // namespace vexel
