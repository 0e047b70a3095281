// Interned names: case folding, hashing and the open-addressing table.
#include "actions/name_table.h"

#include "actions/script_string.h"

namespace vexel::actions {
namespace {

constexpr size_t kInitialCapacity = 256;

// The start slot drops the low three bits of the hash and masks the rest, so capacity must be a
// power of two; for example hash 0x1234 in 256 slots gives (0x1234 >> 3) & 255 = 0x46.
size_t startSlot(uint32_t hash, size_t capacity) {
    return (hash >> 3) & (capacity - 1);
}

} // namespace

// Characters outside the listed ranges come back unchanged, and every result is outside those
// ranges, so folding a folded text changes nothing; for example 'A' (0x41) becomes 0x61 and 0x401
// becomes 0x451.
char16_t foldCase(char16_t c) {
    if (c < 0x80) {
        return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c;
    }
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F) || (c >= 0xFF21 && c <= 0xFF3A)) {
        return static_cast<char16_t>(c + 32);
    }
    if (c >= 0x400 && c <= 0x40F) {
        return static_cast<char16_t>(c + 80);
    }
    // Latin Extended-A: upper and lower case alternate.
    if ((c >= 0x100 && c <= 0x137 && c != 0x130 && c % 2 == 0) || (c >= 0x139 && c <= 0x148 && c % 2 == 1) ||
        (c >= 0x14A && c <= 0x177 && c % 2 == 0) || (c >= 0x179 && c <= 0x17E && c % 2 == 1)) {
        return static_cast<char16_t>(c + 1);
    }
    // This capital sits inside Latin Extended-A, but its lower-case form is the Latin-1 character
    // 0xFF, so neither the alternating rule nor the +32 rule covers it.
    if (c == 0x178) {
        return 0xFF;
    }
    return c;
}

std::u16string foldCase(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        c = foldCase(c);
    }
    return out;
}

uint32_t hashText(std::u16string_view text) {
    uint32_t hash = 2166136261u;
    for (const char16_t c : text) {
        hash = (hash ^ c) * 16777619u;
    }
    // The final xor moves high bits down into the bits that startSlot keeps, so small tables still
    // spread names whose hashes differ only in high bits.
    return hash ^ (hash >> 15);
}

int64_t ScriptName::arrayIndex() const {
    // At most ten digits keeps the value well inside int64_t, so "9999999999" is accepted whole;
    // "007" and "" give -1 and "0" gives 0.
    if (m_text.empty() || m_text.size() > 10 || (m_text.size() > 1 && m_text[0] == u'0')) {
        return -1;
    }
    int64_t value = 0;
    for (const char16_t c : m_text) {
        if (c < u'0' || c > u'9') {
            return -1;
        }
        value = value * 10 + (c - u'0');
    }
    return value;
}

NameTable::NameTable(Collector& collector) : m_collector(collector) {
    m_slots.assign(kInitialCapacity, nullptr);
    // The root area covers the slot array itself, so every interned name stays reachable; grow
    // must re-point it whenever the array moves.
    m_root = std::make_unique<GcRootArea>(collector, m_slots.data(), m_slots.size() * sizeof(ScriptName*));
    // The empty name is interned first so that empty() is ready before any other call.
    m_empty = intern(std::u16string_view());
}

NameTable::~NameTable() = default;

// Since names are never removed, an empty slot ends the probe sequence: the text cannot be further
// along.
ScriptName* NameTable::find(std::u16string_view text) const {
    const uint32_t hash = hashText(text);
    const size_t mask = m_slots.size() - 1;
    size_t index = startSlot(hash, m_slots.size());
    size_t step = 7;
    for (size_t probes = 0; probes < 2 * m_slots.size(); ++probes) {
        ScriptName* name = m_slots[index];
        if (name == nullptr) {
            return nullptr;
        }
        if (name->hash() == hash && name->text() == text) {
            return name;
        }
        // The step grows by one each probe; from slot 5 the sequence goes 12, 20, 29, and so on,
        // wrapping by the mask.
        index = (index + step++) & mask;
    }
    return nullptr;
}

bool NameTable::grow() {
    // No collected allocation happens here, so the names are never unrooted while they move.
    for (size_t capacity = m_slots.size() * 2; capacity <= (size_t(1) << 40); capacity *= 2) {
        std::vector<ScriptName*> slots(capacity, nullptr);
        bool placed = true;
        for (ScriptName* name : m_slots) {
            if (name == nullptr) {
                continue;
            }
            size_t index = startSlot(name->hash(), capacity);
            size_t step = 7;
            size_t probes = 0;
            while (slots[index] != nullptr && ++probes < 2 * capacity) {
                index = (index + step++) & (capacity - 1);
            }
            if (slots[index] != nullptr) {
                placed = false; // the probe sequence missed every free slot: try a larger table
                break;
            }
            slots[index] = name;
        }
        if (placed) {
            m_slots.swap(slots);
            m_root->setRange(m_slots.data(), m_slots.size() * sizeof(ScriptName*));
            return true;
        }
    }
    return false;
}

ScriptName* NameTable::insertNew(std::u16string text, uint32_t hash) {
    // With 256 slots the table grows before the 205th name, because 5 x 205 = 1025 reaches 4 x 256
    // = 1024.
    if (5 * (m_used + 1) >= 4 * m_slots.size() && !grow()) {
        return nullptr;
    }
    ScriptName* name = m_collector.make<ScriptName>(std::move(text), hash);
    if (name == nullptr) {
        return nullptr;
    }
    const size_t mask = m_slots.size() - 1;
    size_t index = startSlot(hash, m_slots.size());
    size_t step = 7;
    for (size_t probes = 0; probes < 2 * m_slots.size(); ++probes) {
        if (m_slots[index] == nullptr) {
            m_slots[index] = name;
            ++m_used;
            return name;
        }
        index = (index + step++) & mask;
    }
    // No free slot on this probe sequence (it does not visit every slot): grow and place it.
    if (!grow()) {
        return nullptr;
    }
    index = startSlot(hash, m_slots.size());
    step = 7;
    for (size_t probes = 0; probes < 2 * m_slots.size(); ++probes) {
        if (m_slots[index] == nullptr) {
            m_slots[index] = name;
            ++m_used;
            return name;
        }
        index = (index + step++) & (m_slots.size() - 1);
    }
    return nullptr;
}

ScriptName* NameTable::intern(std::u16string_view text) {
    if (text.size() > kMaxStringLength) {
        return nullptr;
    }
    if (ScriptName* existing = find(text)) {
        return existing;
    }
    // The folded twin is interned before the name itself, so it exists when m_folded is set; since
    // folding twice changes nothing, the recursive call never recurses again. If inserting the
    // name then fails, the twin stays interned.
    std::u16string folded = foldCase(text);
    ScriptName* twin = nullptr;
    if (folded != text) {
        twin = intern(folded);
        if (twin == nullptr) {
            return nullptr;
        }
    }
    ScriptName* name = insertNew(std::u16string(text), hashText(text));
    if (name == nullptr) {
        return nullptr;
    }
    // A text that is already folded points at itself, which makes isFolded true and
    // case-insensitive matches compare the same pointer.
    name->m_folded = twin != nullptr ? twin : name;
    return name;
}

ScriptName* NameTable::intern(std::string_view movieBytes, int version) {
    return intern(decodeMovieText(movieBytes, version));
}

ScriptName* NameTable::internAscii(std::string_view text) {
    return intern(asciiToUtf16(text));
}

} // namespace vexel::actions
