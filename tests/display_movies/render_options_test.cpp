// The command line of vexel-render: actions, frame ranges and the refusals.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "render_options.h"

namespace vexel {
namespace {

// Splits on whitespace by stream extraction, so runs of spaces collapse into one break and an
// empty string yields no arguments; there is no quoting, so no single argument can contain a
// space.
std::vector<std::string> split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// One row of the table: the argument line, the action it must parse to, and the frame range
// expected when parsing succeeds.
struct OptionsCase {
    const char* arguments;
    RenderOptions::Action action;
    // Error rows carry 0 here and in lastFrame; those values are never compared.
    int64_t firstFrame;
    int64_t lastFrame;
    // Read only for UsageError rows, where it must appear somewhere in the parser's message rather
    // than match it whole.
    const char* error; // part of the message, for usage errors
};

TEST(RenderOptions, ActionsFramesAndRefusals) {
    using Action = RenderOptions::Action;
    // Without --frames the range is 1 to 1; a single number N means 1 to N (so "--frames 5" gives
    // 1 to 5), "A-B" means A to B, and a reversed range, zero, a negative value or 1000001 is
    // refused with the offending text quoted.
    const OptionsCase cases[] = {
        {"--info m.qvj", Action::Info, 1, 1, ""},
        {"-h", Action::Help, 1, 1, ""},
        {"--dump-display-list m.qvj", Action::DumpDisplayList, 1, 1, ""},
        {"--frames 5 --dump-display-list m.qvj", Action::DumpDisplayList, 1, 5, ""},
        {"--dump-display-list --frames=2-4 m.qvj", Action::DumpDisplayList, 2, 4, ""},
        {"--dump-display-list --frames 7-7 -- m.qvj", Action::DumpDisplayList, 7, 7, ""},
        {"--info --dump-display-list m.qvj", Action::UsageError, 0, 0, "cannot be combined"},
        {"--frames 1-3 m.qvj", Action::UsageError, 0, 0, "--frames needs --dump-display-list"},
        {"--frames 0 --info m.qvj", Action::UsageError, 0, 0, "found '0'"},
        {"--info --frames 2 m.qvj", Action::UsageError, 0, 0, "does not apply to --info"},
        {"--frames=3-2 m.qvj", Action::UsageError, 0, 0, "found '3-2'"},
        {"--frames 1000001 m.qvj", Action::UsageError, 0, 0, "found '1000001'"},
        {"--frames -1 m.qvj", Action::UsageError, 0, 0, "found '-1'"},
        {"--frames", Action::UsageError, 0, 0, "--frames needs a value"},
        {"m.qvj", Action::UsageError, 0, 0, "nothing to do"},
        {"-o out.png m.qvj", Action::RenderFrames, 1, 1, ""},
        {"--output=f%d.png --frames 2-3 --quality BEST m.qvj", Action::RenderFrames, 2, 3, ""},
        {"-o f.png --frames 2 m.qvj", Action::UsageError, 0, 0, "need %d"},
        {"-o f.png --quality ultra m.qvj", Action::UsageError, 0, 0, "expected low, medium, high or best"},
        {"-o f.png --dump-display-list m.qvj", Action::UsageError, 0, 0, "cannot be combined"},
        {"-o", Action::UsageError, 0, 0, "--output needs a PATH"},
        {"--quality=high m.qvj", Action::UsageError, 0, 0, "--quality applies only to --output"},
        {"--trace m.qvj", Action::Trace, 1, 1, ""},
        {"--trace --frames 3 --dump-display-list m.qvj", Action::DumpDisplayList, 1, 3, ""},
        {"--trace --info m.qvj", Action::UsageError, 0, 0, "do not apply to --info"},
        {"--trace --script-timeout 0 m.qvj", Action::UsageError, 0, 0, "expected seconds"},
        {"--events e.txt m.qvj", Action::UsageError, 0, 0, "nothing to do"},
        {"--events e.txt --trace --frames 3 m.qvj", Action::Trace, 1, 3, ""},
        {"--info --events=e.txt m.qvj", Action::UsageError, 0, 0, "--events does not apply to --info"},
        {"--trace --events m.qvj", Action::UsageError, 0, 0, "no MOVIE"},
        {"--wav o.wav m.qvj", Action::UsageError, 0, 0, "--wav is not yet available"},
        {"--info a.qvj b.qvj", Action::UsageError, 0, 0, "more than one MOVIE"},
    };
    // EXPECT rather than ASSERT lets every row run, so one bad row does not hide the failures of
    // later rows.
    for (const OptionsCase& c : cases) {
        // Tags each failure with its argument line, since all rows share one test.
        SCOPED_TRACE(c.arguments);
        RenderOptions options = parseRenderOptions(split(c.arguments));
        EXPECT_EQ(options.action, c.action);
        if (c.action == Action::UsageError) {
            // Streams the whole message on failure, so a mismatch shows what the parser actually
            // said.
            EXPECT_NE(options.error.find(c.error), std::string::npos) << options.error;
        } else if (c.action != Action::Help) {
            EXPECT_EQ(options.movie, "m.qvj");
            EXPECT_EQ(options.firstFrame, c.firstFrame);
            EXPECT_EQ(options.lastFrame, c.lastFrame);
        }
    }
}

} // namespace
} // namespace vexel
