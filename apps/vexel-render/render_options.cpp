// Option parsing of vexel-render.
#include "render_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

namespace vexel {

namespace {

// A name that is recognised only to be refused. `takesValue` also lets the "--long=VALUE" spelling
// be caught.
struct ReservedOption {
    const char* shortName;
    const char* longName;
    bool takesValue;
};

// Names kept for sound output.
constexpr std::array<ReservedOption, 1> kReservedOptions = {{
    {nullptr, "--wav", true},
}};

// Matches the exact short or long name, or, for an option taking a value, the long name followed
// by '=' and anything, as in "--wav=out.wav". A separate value such as "--wav out.wav" is never
// reached, because parsing stops at the refusal.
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

// Starts from fresh options, so nothing parsed before the error leaks into the result. Only
// `action` and `error` carry meaning.
RenderOptions usageError(std::string message) {
    RenderOptions options;
    options.action = RenderOptions::Action::UsageError;
    options.error = std::move(message);
    return options;
}

// from_chars must consume the whole text, so "", "3x", " 3" and "+3" are refused, and the value
// must lie from 1 to kMaxFrames.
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
    // Only the first dash splits the text. "2-5" gives 2 to 5 and "7" gives 1 to 7. "5-2" fails
    // the order check, "-3" fails on its empty first part, and "2-3-4" fails on "3-4".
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

// The value of an option given as "NAME VALUE" or "--long=VALUE"; false when it is missing.
bool optionValue(const std::vector<std::string>& arguments, size_t& index, std::string_view longName,
                 std::string& value) {
    // "--long=VALUE" takes its value from the same argument. Otherwise the next argument is
    // consumed whatever it looks like, so "--output --trace" takes "--trace" as the path.
    // "--events=" yields an empty value, which the callers refuse.
    const std::string& argument = arguments[index];
    if (argument.size() > longName.size() && argument.compare(0, longName.size(), longName) == 0 &&
        argument[longName.size()] == '=') {
        value = argument.substr(longName.size() + 1);
        return true;
    }
    // `index` moves only when a value exists, so an option as the last argument fails without
    // running past the end.
    if (index + 1 >= arguments.size()) {
        return false;
    }
    value = arguments[++index];
    return true;
}

// Seconds from 0.001 to 60, as a decimal.
bool parseSeconds(const std::string& text, double& seconds) {
    auto result = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // NaN fails both comparisons and infinity exceeds 60, so neither gets through even when
    // from_chars parses it.
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && seconds >= 0.001 && seconds <= 60;
}

bool isQualityName(std::string_view name) {
    // Letters are lowered in ASCII only, so "HIGH" and "High" pass. The value is stored as typed,
    // not lowered.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::string_view known : {"low", "medium", "high", "best"}) {
        if (name.size() == known.size() &&
            std::equal(name.begin(), name.end(), known.begin(), [&](char a, char b) { return lower(a) == b; })) {
            return true;
        }
    }
    return false;
}

} // namespace

// A single pass records flags and values, and the combinations are checked after the loop, so the
// order of options does not matter. A repeated --frames, --output, --quality or --events replaces
// the earlier value. The first error returns at once, and --help returns as soon as it is reached,
// ignoring later arguments.
RenderOptions parseRenderOptions(const std::vector<std::string>& arguments) {
    bool info = false;
    bool dump = false;
    bool framesGiven = false;
    bool qualityGiven = false;
    RenderOptions parsed;
    std::vector<std::string> movies;
    bool optionsEnded = false;
    for (size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // After "--", and for "-", an empty argument or anything not starting with '-', the
        // argument counts as a MOVIE, which the single-movie check below then enforces.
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
        } else if (argument == "--trace") {
            parsed.trace = true;
        } else if (argument == "--gc-stress") {
            parsed.gcStress = true;
        } else if (argument == "--script-timeout" || argument.rfind("--script-timeout=", 0) == 0) {
            std::string value;
            double seconds = 0;
            if (!optionValue(arguments, index, "--script-timeout", value) || !parseSeconds(value, seconds)) {
                return usageError("--script-timeout: expected seconds from 0.001 to 60");
            }
            // Rounds to the nearest millisecond, e.g. 2.5 s becomes 2500.5 and then 2500. The
            // smallest valid value, 0.001 s, still gives 1, so a parsed timeout is never 0, the
            // value the --info check below treats as not given.
            parsed.scriptTimeoutMilliseconds = static_cast<uint32_t>(seconds * 1000.0 + 0.5);
        } else if (argument == "--frames" || argument.rfind("--frames=", 0) == 0) {
            std::string value;
            if (argument == "--frames") {
                if (index + 1 >= arguments.size()) {
                    return usageError("--frames needs a value: N or A-B");
                }
                value = arguments[++index];
            } else {
                // "--frames=" with nothing after it leaves an empty value, which parseFrames
                // refuses.
                value = argument.substr(std::string_view("--frames=").size());
            }
            if (!parseFrames(value, parsed)) {
                return usageError("--frames: expected N or A-B with 1 <= A <= B <= " +
                                  std::to_string(RenderOptions::kMaxFrames) + ", found '" + value + "'");
            }
            framesGiven = true;
        } else if (argument == "-o" || argument == "--output" || argument.rfind("--output=", 0) == 0) {
            // An empty path is refused because the render mode below is inferred from `output`
            // being non-empty.
            if (!optionValue(arguments, index, "--output", parsed.output) || parsed.output.empty()) {
                return usageError("--output needs a PATH for the PNG files");
            }
        } else if (argument == "--quality" || argument.rfind("--quality=", 0) == 0) {
            if (!optionValue(arguments, index, "--quality", parsed.quality) || !isQualityName(parsed.quality)) {
                return usageError("--quality: expected low, medium, high or best");
            }
            qualityGiven = true;
        } else if (argument == "--events" || argument.rfind("--events=", 0) == 0) {
            if (!optionValue(arguments, index, "--events", parsed.events) || parsed.events.empty()) {
                return usageError("--events needs a FILE of input events");
            }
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
    // --output has no separate flag; a non-empty path is what selects rendering.
    const bool render = !parsed.output.empty();
    // At most one of the three modes may be chosen. --trace is not counted, so it may accompany
    // --dump-display-list or --output.
    if (static_cast<int>(info) + static_cast<int>(dump) + static_cast<int>(render) > 1) {
        return usageError("--info, --dump-display-list and --output cannot be combined");
    }
    // A nonzero timeout counts as given, which the rounding above guarantees for any accepted
    // value.
    if (info && (parsed.trace || parsed.scriptTimeoutMilliseconds != 0)) {
        return usageError("--trace and --script-timeout do not apply to --info");
    }
    if (info && !parsed.events.empty()) {
        return usageError("--events does not apply to --info");
    }
    if (info && framesGiven) {
        return usageError("--frames does not apply to --info");
    }
    if (qualityGiven && !render) {
        return usageError("--quality applies only to --output");
    }
    // --trace alone is a mode of its own. --events or --gc-stress without a mode falls to the
    // generic message.
    if (!info && !dump && !render && !parsed.trace) {
        return usageError(framesGiven ? "--frames needs --dump-display-list, --output or --trace"
                                      : "nothing to do: use --info, --dump-display-list, --output or --trace");
    }
    // A single frame may use a fixed path. Several frames need "%d", since framePngPath would
    // otherwise give every frame the same file; for example, "--frames 3 -o out.png" is refused.
    if (render && parsed.firstFrame != parsed.lastFrame && parsed.output.find("%d") == std::string::npos) {
        return usageError("--output: several frames need %d in the PATH for the frame number");
    }
    // The checks above leave at most one of info, dump and render set, so this precedence only
    // picks Trace when none is.
    parsed.action = info ? RenderOptions::Action::Info
                         : dump   ? RenderOptions::Action::DumpDisplayList
                         : render ? RenderOptions::Action::RenderFrames
                                  : RenderOptions::Action::Trace;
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
           "  -o, --output PATH          write the stage of each frame as a PNG file at its\n"
           "                             pixel size; %d in PATH stands for the frame number\n"
           "                             (needed when several frames are written)\n"
           "  --quality low|medium|high|best\n"
           "                             anti-aliasing of --output (default high)\n"
           "  --frames N | A-B           frames 1 to N, or A to B (default 1); the movie\n"
           "                             always plays from frame 1\n"
           "  --trace                    print what scripts trace, one line per value, on\n"
           "                             standard output (alone, or with the two above)\n"
           "  --script-timeout SECONDS   stop scripts that run longer than this (wall-clock\n"
           "                             time; default the movie's limit, 15 s unless set)\n"
           "  --events FILE              replay timed input from FILE, one event a line:\n"
           "                             'at N' (events before frame N; 'N: EVENT' for one\n"
           "                             line), 'move X Y' (stage pixels), 'down', 'up',\n"
           "                             'click X Y', 'wheel LINES', 'leave', 'keydown KEY',\n"
           "                             'keyup KEY', 'press KEY', 'char 'c''; KEY is a name\n"
           "                             (Enter, Tab, Left, F1 ...) or 'c', with an optional\n"
           "                             shift+ or ctrl+; '#' and ';' start comments (see\n"
           "                             docs/events.md)\n"
           "  --gc-stress                collect the script heap at every allocation and check\n"
           "                             it before and after (slow; finds missing roots)\n"
           "  -h, --help                 show this text\n"
           "\n"
           "Not yet available (refused with exit code 2):\n"
           "  --wav PATH                 write the sound output as WAV\n"
           "\n"
           "Exit codes: 0 success, 1 the movie could not be loaded (or malformed data made the\n"
           "player quit), 2 usage error.\n";
}

} // namespace vexel
