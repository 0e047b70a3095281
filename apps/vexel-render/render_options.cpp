// Option parsing of vexel-render.
#include "render_options.h"

#include <algorithm>
#include <array>

namespace vexel {

namespace {

struct ReservedOption {
    const char* shortName;
    const char* longName;
    bool takesValue;
};

// Names kept for rendering, tracing and sound output.
constexpr std::array<ReservedOption, 7> kReservedOptions = {{
    {"-o", "--output", true},
    {nullptr, "--frames", true},
    {nullptr, "--quality", true},
    {nullptr, "--dump-display-list", false},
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

} // namespace

RenderOptions parseRenderOptions(const std::vector<std::string>& arguments) {
    bool info = false;
    std::vector<std::string> movies;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        if (optionsEnded || argument.empty() || argument.front() != '-' || argument == "-") {
            movies.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--info") {
            info = true;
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
    if (!info) {
        return usageError("nothing to do: rendering is not yet available, use --info");
    }
    RenderOptions options;
    options.action = RenderOptions::Action::Info;
    options.movie = movies.front();
    return options;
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
           "  -h, --help                 show this text\n"
           "\n"
           "Not yet available (refused with exit code 2):\n"
           "  -o, --output PATH          write frames as PNG (%d for the frame number)\n"
           "  --frames N | A-B           frames to render\n"
           "  --quality low|medium|high|best\n"
           "  --dump-display-list        print the display list after each frame\n"
           "  --trace                    print trace output of scripts\n"
           "  --events FILE              play input events from FILE\n"
           "  --wav PATH                 write the sound output as WAV\n"
           "\n"
           "Exit codes: 0 success, 1 the movie could not be loaded, 2 usage error.\n";
}

} // namespace vexel
