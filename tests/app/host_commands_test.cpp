// Host commands: the dispatch table, the boolean argument rule and the "TKCommand:" prefix.
#include "app/host_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "app/fake_window_controls.h"
#include "player/player.h"

namespace vexel {
namespace {

// Numbers decide by whether they are nonzero: 1e400 overflows to infinity (true), 1e-400
// underflows to zero (false), and NaN is false. Surrounding whitespace is ignored. Only "true" and
// "yes" in any case are true words. Trailing characters, hex, doubled signs, "on" and empty text
// all give false.
TEST(HostBooleanArgument, FollowsTheNumberThenWordRule) {
    struct Case {
        const char* text;
        bool expected;
    };
    const Case cases[] = {
        {"1", true},        {"0", false},      {"-1", true},        {"2.5", true},     {"0.0", false},
        {"-0", false},      {" 1 ", true},     {"\t0\n", false},    {"+3", true},      {"1e3", true},
        {"1e-400", false},  {"1e400", true},   {"nan", false},      {"NaN", false},    {"inf", true},
        {"true", true},     {"TRUE", true},    {"Yes", true},       {" yes ", true},   {"yes!", false},
        {"no", false},      {"false", false},  {"", false},         {"   ", false},    {"1 2", false},
        {"1x", false},      {"0x1", false},    {"--1", false},      {"+-1", false},    {"on", false},
        {".5", true},       {"-", false},      {"t", false},        {"truee", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hostBooleanArgument(c.text), c.expected) << "argument \"" << c.text << "\"";
    }
}

TEST(HostCommandName, NeedsThePrefixInAnyCase) {
    // The prefix must start the text and may be in any case. The result views the rest of the
    // text, even when that rest is empty.
    EXPECT_EQ(hostCommandName("TKCommand:quit"), std::optional<std::string_view>("quit"));
    EXPECT_EQ(hostCommandName("tkcommand:FullScreen"), std::optional<std::string_view>("FullScreen"));
    EXPECT_EQ(hostCommandName("TKCommand:"), std::optional<std::string_view>(""));
    EXPECT_FALSE(hostCommandName("TKCommand").has_value());
    EXPECT_FALSE(hostCommandName("http://example.com/TKCommand:quit").has_value());
    EXPECT_FALSE(hostCommandName("").has_value());
}

TEST(HostCommands, DispatchesEachCommandCaseInsensitively) {
    // Effect names the one window flag each command may change; every other flag must stay as it
    // was.
    enum class Effect { None, FullScreen, ScaleMode, TrapAllKeys, ShowMenu, Quit };
    struct Case {
        const char* name;
        const char* argument;
        bool handled;
        Effect effect;
        // The flag's value afterwards (for ScaleMode: true is showAll, false noScale).
        bool value;
    };
    const Case cases[] = {
        {"fullscreen", "1", true, Effect::FullScreen, true},
        {"FullScreen", "yes", true, Effect::FullScreen, true},
        {"FULLSCREEN", "no", true, Effect::FullScreen, false},
        {"fullscreen", "", true, Effect::FullScreen, false},
        {"allowscale", "false", true, Effect::ScaleMode, false},
        {"AllowScale", "true", true, Effect::ScaleMode, true},
        {"trapallkeys", "true", true, Effect::TrapAllKeys, true},
        {"trapAllKeys", "0", true, Effect::TrapAllKeys, false},
        {"showmenu", "false", true, Effect::ShowMenu, false},
        {"ShowMenu", "1", true, Effect::ShowMenu, true},
        {"quit", "", true, Effect::Quit, true},
        {"QUIT", "anything", true, Effect::Quit, true},
        {"quitnow", "", false, Effect::None, false},
        {"launch", "x", false, Effect::None, false},
        {"", "", false, Effect::None, false},
        {" quit", "", false, Effect::None, false},
        {"fullscreen ", "1", false, Effect::None, false},
    };
    for (const Case& c : cases) {
        // Every flag starts at the opposite of the value the command should leave.
        testing::FakeWindowControls window;
        // Each case gets a fresh window, with every flag set opposite to the value the command
        // should leave.
        window.fullScreen = !c.value;
        window.mode = c.value ? StageScaleMode::NoScale : StageScaleMode::ShowAll;
        window.trap = !c.value;
        window.menu = !c.value;
        // The copy keeps the starting flags, so the checks below can see which flags stayed
        // untouched.
        const testing::FakeWindowControls before = window;
        // An empty folder is enough here, because no case in this table runs exec.
        ExecLauncher launcher("");
        HostCommands commands(window, launcher);

        // Names match up to case only: leading or trailing spaces, or extra letters, make the
        // command unhandled. "fullscreen" with an empty argument turns full screen off, because an
        // empty argument reads as false.
        EXPECT_EQ(commands.handle(c.name, c.argument), c.handled) << c.name;
        const bool scaleShowsAll = window.mode == StageScaleMode::ShowAll;
        EXPECT_EQ(window.fullScreen, c.effect == Effect::FullScreen ? c.value : before.fullScreen) << c.name;
        // For AllowScale, true means ShowAll and false means NoScale.
        EXPECT_EQ(scaleShowsAll, c.effect == Effect::ScaleMode ? c.value : before.mode == StageScaleMode::ShowAll)
            << c.name;
        EXPECT_EQ(window.trap, c.effect == Effect::TrapAllKeys ? c.value : before.trap) << c.name;
        EXPECT_EQ(window.menu, c.effect == Effect::ShowMenu ? c.value : before.menu) << c.name;
        // quit ignores its argument and counts exactly one request.
        EXPECT_EQ(window.quitRequests, c.effect == Effect::Quit ? 1 : 0) << c.name;
    }
}

TEST(HostCommands, ExecIsHandledEvenWhenItRefusesTheName) {
    testing::FakeWindowControls window;
    ExecLauncher launcher("/nonexistent-folder-of-vexel-tests");
    HostCommands commands(window, launcher);
    // No result is recorded until the first exec.
    EXPECT_FALSE(commands.lastExecResult().has_value());
    // A refused name still counts as handled; the outcome is kept in lastExecResult, which holds
    // the latest exec only.
    EXPECT_TRUE(commands.handle("EXEC", "../bin/sh"));
    EXPECT_EQ(commands.lastExecResult(), ExecResult::RefusedName);
    EXPECT_TRUE(commands.handle("exec", "tool"));
    // With a folder that does not exist, an allowed name gives NotFound.
    EXPECT_EQ(commands.lastExecResult(), ExecResult::NotFound);
    // Nothing else in the window changed.
    EXPECT_EQ(window.quitRequests, 0);
    EXPECT_FALSE(window.fullScreen);
}

TEST(HostCommands, QuitOnlyAsksTheWindowAndNeverTearsDownHere) {
    testing::FakeWindowControls window;
    ExecLauncher launcher("");
    HostCommands commands(window, launcher);
    EXPECT_TRUE(commands.handle("quit", ""));
    EXPECT_TRUE(commands.handle("quit", ""));
    // Each request reaches the window, which leaves its loop once; nothing else happens here.
    EXPECT_EQ(window.quitRequests, 2);
    EXPECT_TRUE(window.messages.empty());
}

// A host that records the host commands the player hands it.
class CommandRecordingHost final : public Host {
public:
    struct FixedClock final : Clock {
        // The clock always reads 0, so nothing in these tests depends on time.
        double nowMilliseconds() const override { return 0.0; }
    };
    std::vector<std::pair<std::string, std::string>> commands;

    void startFrameClock(double) override {}
    void stopFrameClock() override {}
    void setMovieSize(int32_t, int32_t) override {}
    void requestRepaint() override {}
    bool askContinueScript(const std::string&) override { return true; }
    const Clock& clock() const override { return m_clock; }
    bool hostCommand(std::string_view name, std::string_view argument) override {
        commands.emplace_back(name, argument);
        // Every forwarded command is reported as handled.
        return true;
    }

private:
    FixedClock m_clock;
};

TEST(PlayerHostCommands, ReachTheHostWithoutTheirPrefix) {
    CommandRecordingHost host;
    Player player(host);
    // The prefix is stripped before the host sees the command, and the empty name after a bare
    // prefix is still forwarded.
    player.sendHostCommand("tkcommand:FullScreen", "1");
    player.sendHostCommand("TKCommand:exec", "tool");
    player.sendHostCommand("TKCommand:", "");
    // Not a host command: never reaches the host.
    player.sendHostCommand("http://example.com/TKCommand:quit", "");
    EXPECT_EQ(host.commands, (std::vector<std::pair<std::string, std::string>>{
                                 {"FullScreen", "1"}, {"exec", "tool"}, {"", ""}}));
    EXPECT_EQ(player.exitStatus(), PlayerExitStatus::Running);
    // "quit" is the player's own.
    player.sendHostCommand("TKCommand:QUIT", "");
    EXPECT_EQ(player.exitStatus(), PlayerExitStatus::Quit);
    EXPECT_EQ(host.commands.size(), 3u);
}

} // namespace
} // namespace vexel
