// Host commands: the command table, the boolean argument rule and the dispatch.
#include "app/host_commands.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/text.h"

namespace vexel {
namespace {

// hostCommandName matches this prefix ignoring ASCII case, so "tkcommand:quit" gives "quit"; the
// name itself is matched separately by findHostCommand.
constexpr std::string_view kPrefix = "TKCommand:";

// Searched linearly from the top, and the names are distinct, so their order does not matter. A
// new command needs the array size raised, a HostCommand value and a case in HostCommands::handle.
constexpr std::array<std::pair<std::string_view, HostCommand>, 6> kCommands{{
    {"quit", HostCommand::Quit},
    {"fullscreen", HostCommand::FullScreen},
    {"allowscale", HostCommand::AllowScale},
    {"exec", HostCommand::Exec},
    {"showmenu", HostCommand::ShowMenu},
    {"trapallkeys", HostCommand::TrapAllKeys},
}};

// The same six characters isspace accepts in the "C" locale, with no dependence on the current
// locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The whole text as a decimal number (an optional sign, digits with an optional fraction and
// exponent, or "inf"/"nan"); nullopt when any of it is something else.
std::optional<double> wholeNumber(std::string_view text) {
    // from_chars accepts no leading '+', so the sign is taken off here and put back on the
    // magnitude: "-2.5" gives -2.5. A second sign, as in "+-1" or "--1", is refused.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        const bool negative = text.front() == '-';
        text.remove_prefix(1);
        if (text.empty() || text.front() == '+' || text.front() == '-') {
            return std::nullopt;
        }
        std::optional<double> magnitude = wholeNumber(text);
        if (!magnitude) {
            return std::nullopt;
        }
        return negative ? -*magnitude : *magnitude;
    }
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Empty text is refused, and so is any leftover text: "1x" and "0x1" stop before their end, so
    // they are not numbers and hostBooleanArgument goes on to its word check.
    if (text.empty() || stop != end || (error != std::errc() && error != std::errc::result_out_of_range)) {
        return std::nullopt;
    }
    // For example, "1e400" comes back as infinity and counts as true; an underflow that strtod
    // turns into zero counts as false.
    if (error == std::errc::result_out_of_range) {
        // Still a number: strtod tells an overflow (infinity) from an underflow (zero or tiny).
        const std::string copy(text);
        return std::strtod(copy.c_str(), nullptr);
    }
    return value;
}

} // namespace

std::optional<HostCommand> findHostCommand(std::string_view name) {
    for (const auto& [commandName, command] : kCommands) {
        if (equalsIgnoringAsciiCase(name, commandName)) {
            return command;
        }
    }
    return std::nullopt;
}

// "TKCommand:FullScreen" gives "FullScreen". "TKCommand:" alone gives an empty name, which no
// table entry matches.
std::optional<std::string_view> hostCommandName(std::string_view requestText) {
    if (!startsWithIgnoringAsciiCase(requestText, kPrefix)) {
        return std::nullopt;
    }
    return requestText.substr(kPrefix.size());
}

// Worked cases: " 0.0 " is false, "2" and "-1" are true, "nan" is false, "True" and "YES" are
// true, while "on" and "" are false.
bool hostBooleanArgument(std::string_view argument) {
    const std::string_view text = trimmed(argument);
    if (std::optional<double> number = wholeNumber(text)) {
        return !std::isnan(*number) && *number != 0.0;
    }
    return equalsIgnoringAsciiCase(text, "true") || equalsIgnoringAsciiCase(text, "yes");
}

bool HostCommands::handle(std::string_view name, std::string_view argument) {
    const std::optional<HostCommand> command = findHostCommand(name);
    if (!command) {
        return false;
    }
    switch (*command) {
    case HostCommand::Quit:
        m_window.requestQuit();
        break;
    case HostCommand::FullScreen:
        m_window.setFullScreen(hostBooleanArgument(argument));
        break;
    case HostCommand::AllowScale:
        // True shows the whole stage scaled (ShowAll); false keeps it unscaled (NoScale).
        m_window.setScaleMode(hostBooleanArgument(argument) ? StageScaleMode::ShowAll : StageScaleMode::NoScale);
        break;
    case HostCommand::Exec:
        // The argument goes to the launcher untrimmed, so " app" is refused by the name rule. The
        // outcome is recorded even when the launcher refuses the name.
        m_lastExec = m_launcher.run(argument);
        break;
    case HostCommand::ShowMenu:
        m_window.setShowMenu(hostBooleanArgument(argument));
        break;
    case HostCommand::TrapAllKeys:
        m_window.setTrapAllKeys(hostBooleanArgument(argument));
        break;
    }
    return true;
}

} // namespace vexel
