// RecentMovies: shift rules and the settings file.
#include "app/recent_movies.h"

#include <fcntl.h>
#include <unistd.h>

#include <span>

#include "app/atomic_file.h"
#include "app/xdg_paths.h"

namespace vexel {

namespace {

// Each line written is this prefix, then the slot number 1 to 9, then "=".
constexpr const char* kKeyPrefix = "RecentMovie";
// A list of nine paths is far below this; a bigger file is not ours.
constexpr size_t kMaxFileBytes = 1 << 20;

// Backslashes are doubled and line breaks become "\n", so every path fits on one line of the file.
std::string escape(const std::string& text) {
    std::string result;
    for (char c : text) {
        if (c == '\\') {
            result += "\\\\";
        } else if (c == '\n') {
            result += "\\n";
        } else {
            result += c;
        }
    }
    return result;
}

std::string unescape(std::string_view text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash before any other character yields that character, so "\\" gives a backslash.
        // A lone backslash at the end is kept literally.
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            result += text[i] == 'n' ? '\n' : text[i];
        } else {
            result += text[i];
        }
    }
    return result;
}

} // namespace

uint32_t RecentMovies::add(const std::string& path) {
    if (path.empty()) {
        return 0;
    }
    // Bit n of the result is set when slot n + 1 received a new value.
    uint32_t rewritten = 0;
    std::string carried = path;
    // For example, slots [A, B, C] with C added: slot 1 becomes C (carry A), slot 2 becomes A
    // (carry B), and slot 3 becomes B. Slot 3's old value equals C, so the loop stops and the
    // result is 7.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        std::optional<std::string> old = m_slots[slot];
        if (old != carried) {
            m_slots[slot] = carried;
            rewritten |= 1u << slot;
        }
        // The loop also stops at an absent or empty slot. When A is added to [A, B], slot 1
        // already equals A, nothing is rewritten, and the result is 0.
        if (!old || old->empty() || *old == path) {
            break;
        }
        carried = std::move(*old);
    }
    return rewritten;
}

std::vector<std::string> RecentMovies::entries() const {
    std::vector<std::string> result;
    for (const std::optional<std::string>& slot : m_slots) {
        // Slots after the first gap are not listed, even when they hold paths.
        if (!slot || slot->empty()) {
            break;
        }
        result.push_back(*slot);
    }
    return result;
}

std::string RecentMovies::serialize() const {
    std::string text = "# Recently opened movies of vexelplayer, newest first.\n";
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // Absent slots are omitted, so a parse of this text restores the same layout.
        if (m_slots[slot]) {
            text += kKeyPrefix + std::to_string(slot + 1) + "=" + escape(*m_slots[slot]) + "\n";
        }
    }
    return text;
}

RecentMovies RecentMovies::parse(const std::string& text) {
    RecentMovies result;
    std::string_view rest = text;
    std::string_view prefix = kKeyPrefix;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line without a newline is still parsed.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // "RecentMovieN=" with N a single digit from 1 to 9.
        if (line.size() < prefix.size() + 2 || line.substr(0, prefix.size()) != prefix ||
            line[prefix.size() + 1] != '=') {
            continue;
        }
        char digit = line[prefix.size()];
        if (digit < '1' || digit > '9') {
            continue;
        }
        std::string value = unescape(line.substr(prefix.size() + 2));
        if (!value.empty()) {
            // Slot digits 1 to 9 map to indexes 0 to 8. A repeated key overwrites the earlier one,
            // and an empty value leaves the slot absent.
            result.m_slots[digit - '1'] = std::move(value);
        }
    }
    return result;
}

std::optional<std::string> RecentMovies::defaultFile() {
    std::optional<std::string> folder = vexelFolder(XdgFolder::Config);
    if (!folder) {
        return std::nullopt;
    }
    return *folder + "/recent-movies";
}

RecentMovies RecentMovies::load(const std::string& file) {
    int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return RecentMovies();
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t count = read(descriptor, buffer, sizeof buffer);
        // A read error, end of file, or a chunk that would pass 1 MiB stops reading. Whatever text
        // was held before that point is still parsed.
        if (count <= 0 || text.size() + static_cast<size_t>(count) > kMaxFileBytes) {
            break;
        }
        text.append(buffer, static_cast<size_t>(count));
    }
    close(descriptor);
    return parse(text);
}

bool RecentMovies::save(const std::string& file) const {
    size_t slash = file.rfind('/');
    // A slash at position 0 means a file directly under the root, where no folder needs creating.
    if (slash != std::string::npos && slash > 0 && !createFolders(file.substr(0, slash))) {
        return false;
    }
    // Mode 0600 limits the file to its owner. commit's result tells whether the list was stored.
    AtomicFile output(file, 0600);
    std::string text = serialize();
    output.write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return output.commit();
}

} // namespace vexel
