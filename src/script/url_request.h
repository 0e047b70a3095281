// UrlRequest: a request for a URL that a script made, after its engine worked out the target
// and the method, as the player receives it: host commands ("TKCommand:..."), loads into levels
// and clips, and loads of variables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vexel {
class Instance;
}

namespace vexel::script {

// The clip whose code made a request, as its engine holds it: instance() reads null once the
// clip has gone, so a request kept past its clip never points at a dead one.
class RequestOrigin {
public:
    virtual ~RequestOrigin() = default;
    virtual Instance* instance() const = 0;
};

struct UrlRequest {
    enum class Method : uint8_t { None = 0, Get = 1, Post = 2 };

    std::string url;
    std::string target;
    Method method = Method::None;
    bool loadIntoClip = false;
    bool loadVariables = false;
    std::string postBody; // POST: the encoded variables
    // The requesting clip (may be null) and the version of the requesting code, which tells how
    // the URL's bytes are encoded (the legacy code page before 6, UTF-8 from 6).
    std::shared_ptr<const RequestOrigin> origin;
    int version = 0;

    Instance* clip() const { return origin != nullptr ? origin->instance() : nullptr; }
};

} // namespace vexel::script
