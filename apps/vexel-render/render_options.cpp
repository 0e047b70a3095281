// Option parsing of vexel-render.
#include "render_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

namespace vexel {

namespace {

struct ReservedOption {
    const char* shortName;
    const char* longName;
    bool takesValue;
};

// Names kept for rendering, tracing and sound output.
constexpr std::array<ReservedOption, 5> kReservedOptions = {{
    {"-o", "--output", true},
    {nullptr, "--quality", true},
    {nullptr, "--trace", false},
    {nullptr, "--events", true},
    {nullptr, "--wav", true},
}};

const ReservedOption* findReserved(std::string_view argument) {
    for (const ReservedOption& option : kReservedOptions) {
        std::string_view longName = option.longName;
        if ((option.shortName != nullptr && argument == option.shortName) || argument == longName ||
            (option.takesValue && argument.size() > longName.size() &&
             argument.substr(0, longName.size()) == longName && argument[longName.size()] == '=')) {
            return &option;
        }
    }
    return nullptr;
}

RenderOptions usageError(std::string message) {
    RenderOptions options;
    options.action = RenderOptions::Action::UsageError;
    options.error = std::move(message);
    return options;
}

std::optional<int64_t> parseFrameNumber(std::string_view text) {
    int64_t value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < 1 ||
        value > RenderOptions::kMaxFrames) {
        return std::nullopt;
    }
    return value;
}

// "N" (frames 1 to N) or "A-B" (frames A to B).
bool parseFrames(std::string_view text, RenderOptions& options) {
    size_t dash = text.find('-');
    std::optional<int64_t> first =
        parseFrameNumber(dash == std::string_view::npos ? "1" : text.substr(0, dash));
    std::optional<int64_t> last =
        parseFrameNumber(dash == std::string_view::npos ? text : text.substr(dash + 1));
    if (!first || !last || *first > *last) {
        return false;
    }
    options.firstFrame = *first;
    options.lastFrame = *last;
    return true;
}

} // namespace

RenderOptions parseRenderOptions(const std::vector<std::string>& arguments) {
    bool info = false;
    bool dump = false;
    bool framesGiven = false;
    RenderOptions parsed;
    std::vector<std::string> movies;
    bool optionsEnded = false;
    for (size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (optionsEnded || argument.empty() || argument.front() != '-' || argument == "-") {
            movies.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--info") {
            info = true;
        } else if (argument == "--dump-display-list") {
            dump = true;
        } else if (argument == "--frames" || argument.rfind("--frames=", 0) == 0) {
            std::string value;
            if (argument == "--frames") {
                if (index + 1 >= arguments.size()) {
                    return usageError("--frames needs a value: N or A-B");
                }
                value = arguments[++index];
            } else {
                value = argument.substr(std::string_view("--frames=").size());
            }
            if (!parseFrames(value, parsed)) {
                return usageError("--frames: expected N or A-B with 1 <= A <= B <= " +
                                  std::to_string(RenderOptions::kMaxFrames) + ", found '" + value + "'");
            }
            framesGiven = true;
        } else if (argument == "-h" || argument == "--help") {
            RenderOptions options;
            options.action = RenderOptions::Action::Help;
            return options;
        } else if (const ReservedOption* reserved = findReserved(argument)) {
            return usageError(std::string(reserved->longName) + " is not yet available");
        } else {
            return usageError("unknown option " + argument);
        }
    }
    if (movies.size() != 1) {
        return usageError(movies.empty() ? "no MOVIE given" : "more than one MOVIE given");
    }
    if (info && dump) {
        return usageError("--info and --dump-display-list cannot be combined");
    }
    if (info && framesGiven) {
        return usageError("--frames does not apply to --info");
    }
    if (!info && !dump) {
        return usageError(framesGiven
                              ? "--frames needs --dump-display-list (writing PNG files is not yet available)"
                              : "nothing to do: use --info or --dump-display-list");
    }
    parsed.action = info ? RenderOptions::Action::Info : RenderOptions::Action::DumpDisplayList;
    parsed.movie = movies.front();
    return parsed;
}

std::string renderUsage(std::string_view programName) {
    std::string name(programName);
    return "Usage: " + name +
           " [options] MOVIE\n"
           "\n"
           "Loads MOVIE (a .qvj movie, an image, or a projector, whose appended movie is used)\n"
           "in the headless player.\n"
           "\n"
           "  --info                     print the header and a count of tags by code\n"
           "  --dump-display-list        print the display list after each frame: a line\n"
           "                             'frame K', then one line per instance\n"
           "  --frames N | A-B           frames 1 to N, or A to B (default 1); the movie\n"
           "                             always plays from frame 1\n"
           "  -h, --help                 show this text\n"
           "\n"
           "Not yet available (refused with exit code 2):\n"
           "  -o, --output PATH          write frames as PNG (%d for the frame number)\n"
           "  --quality low|medium|high|best\n"
           "  --trace                    print trace output of scripts\n"
           "  --events FILE              play input events from FILE\n"
           "  --wav PATH                 write the sound output as WAV\n"
           "\n"
           "Exit codes: 0 success, 1 the movie could not be loaded (or malformed data made the\n"
           "player quit), 2 usage error.\n";
}

} // namespace vexel
