// Command-line options of vexel-render, the headless tool that inspects and renders movies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexel {

struct RenderOptions {
    enum class Action { Info, Help, UsageError };
    Action action = Action::UsageError;
    std::string movie;
    std::string error; // UsageError: what was wrong
};

// Parses argv[1..]. Options that later versions will provide are recognised and refused as not
// yet available, so that scripts written for them fail clearly instead of doing something else.
RenderOptions parseRenderOptions(const std::vector<std::string>& arguments);

std::string renderUsage(std::string_view programName);

} // namespace vexel
