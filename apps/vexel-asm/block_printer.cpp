// BlockPrinter: block models as source text that assembles to the same bytes.
#include "vexel-asm/block_printer.h"

#include <charconv>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "vexel-asm/arguments.h"
#include "vexel-asm/block_builder.h"
#include "vexel-asm/block_bytes.h"
#include "vexel-asm/block_instruction_decoder.h"
#include "vm/instruction_table.h"

namespace vexel::assembler {
namespace {

using vm::InstructionInfo;
using vm::OperandKind;
using vm::OperandLayout;

// Formats one byte as two lowercase hex digits, high nibble first; for example, 0xA7 becomes "a7".
std::string hexByte(uint8_t byte) {
    const char* digits = "0123456789abcdef";
    return std::string{digits[byte >> 4], digits[byte & 0x0F]};
}

// Concatenates the hex of each byte with no separator, so an empty span gives an empty string;
// used for "raw" lines, whose bytes are written verbatim.
std::string hexBytes(std::span<const uint8_t> bytes) {
    std::string out;
    for (uint8_t byte : bytes) {
        out += hexByte(byte);
    }
    return out;
}

// Fallback spelling for a pool or table reference that cannot be written by value: index 5 becomes
// "#5".
std::string indexText(uint32_t index) {
    return "#" + std::to_string(index);
}

// The first entry of each value in a pool, as the assembler's shared lookups find it.
template <class Key> class FirstEntries {
public:
    // emplace leaves an existing key untouched, so when the constructor adds entries in ascending
    // order the lowest index for each value is the one kept.
    void add(const Key& key, uint32_t index) { m_first.emplace(key, index); }
    // True only when this index is the recorded one. With strings ["a","b","a"], "a" maps to 1, so
    // isFirst("a", 3) is false and index 3 is printed as "#3" rather than as a literal.
    bool isFirst(const Key& key, uint32_t index) const {
        auto at = m_first.find(key);
        return at != m_first.end() && at->second == index;
    }

private:
    // Ordered map, so Key needs operator<; std::pair, std::tuple and std::vector provide it.
    std::map<Key, uint32_t> m_first;
};

// Walks a BlockModel once and appends source lines to m_out, choosing for every reference between
// a by-value spelling and a "#n" index so that reassembly reproduces the same indices.
class Printer {
public:
    // Pool indices are 1-based because index 0 means "none" and prints as "*"; entry i of each
    // vector therefore registers as i + 1.
    explicit Printer(const BlockModel& model) : m_model(model) {
        for (size_t i = 0; i < model.strings.size(); ++i) {
            m_strings.add(model.strings[i], static_cast<uint32_t>(i + 1));
        }
        for (size_t i = 0; i < model.ints.size(); ++i) {
            m_ints.add(model.ints[i], static_cast<uint32_t>(i + 1));
        }
        for (size_t i = 0; i < model.uints.size(); ++i) {
            m_uints.add(model.uints[i], static_cast<uint32_t>(i + 1));
        }
        for (size_t i = 0; i < model.doubles.size(); ++i) {
            m_doubles.add(model.doubles[i], static_cast<uint32_t>(i + 1));
        }
        for (size_t i = 0; i < model.namespaces.size(); ++i) {
            const BlockNamespace& entry = model.namespaces[i];
            // Raw and private namespaces are never registered, so references to them always fall
            // back to "#n".
            if (!entry.raw && entry.kind != namespace_kind::kPrivate) {
                m_namespaces.add({entry.kind, entry.uri}, static_cast<uint32_t>(i + 1));
            }
        }
        for (size_t i = 0; i < model.namespaceSets.size(); ++i) {
            m_namespaceSets.add(model.namespaceSets[i].members, static_cast<uint32_t>(i + 1));
        }
        for (size_t i = 0; i < model.names.size(); ++i) {
            const BlockName& entry = model.names[i];
            // Only names that nameValue can spell are registered; the rest are written raw by
            // pools() and referenced by index.
            if (!entry.raw && printable(entry)) {
                m_names.add({entry.kind, entry.fields[0], entry.fields[1], entry.fields[2]},
                            static_cast<uint32_t>(i + 1));
            }
        }
    }

    std::string print(std::string_view opening);

private:
    // The kind needs a known field count (nameFieldCount returns a negative value otherwise). A
    // type name qualifies only with exactly one parameter, because nameValue writes fields[0] and
    // fields[2] and treats fields[1] as that count.
    static bool printable(const BlockName& entry) {
        return nameFieldCount(entry.kind) >= 0 &&
               (entry.kind != name_kind::kTypeName || entry.fields[1] == 1);
    }

    // Every line gets m_indent spaces; callers switch m_indent among 0, 4 and 8 to nest blocks,
    // labels and instructions.
    void line(const std::string& text) { m_out += std::string(m_indent, ' ') + text + "\n"; }

    // 0 gives "*". An in-range index that is the first entry of its text gives the quoted literal.
    // Anything else, including an out-of-range index, gives "#n".
    std::string stringRef(uint32_t index) const {
        if (index == 0) {
            return "*";
        }
        if (index <= m_model.strings.size() && m_strings.isFirst(m_model.strings[index - 1], index)) {
            return quoteString(m_model.strings[index - 1]);
        }
        return indexText(index);
    }

    // The kind's word from wordOfNamespaceKind, a space, then the URI as a string reference.
    std::string namespaceValue(const BlockNamespace& entry) const {
        return std::string(wordOfNamespaceKind(entry.kind)) + " " + stringRef(entry.uri);
    }
    // Printing by value is allowed only when it resolves back to this same index: the entry must
    // be in range, not raw, not private, the first with its (kind, uri), and have a word for its
    // kind. Kinds without a word are written raw in pools().
    bool namespaceSymbolic(uint32_t index) const {
        if (index == 0 || index > m_model.namespaces.size()) {
            return false;
        }
        const BlockNamespace& entry = m_model.namespaces[index - 1];
        return !entry.raw && entry.kind != namespace_kind::kPrivate &&
               m_namespaces.isFirst({entry.kind, entry.uri}, index) &&
               !wordOfNamespaceKind(entry.kind).empty();
    }
    // Index 0 prints as "*"; any index that fails namespaceSymbolic prints as "#n".
    std::string namespaceRef(uint32_t index) const {
        if (index == 0) {
            return "*";
        }
        return namespaceSymbolic(index) ? namespaceValue(m_model.namespaces[index - 1]) : indexText(index);
    }

    // A bracketed, comma-separated list of namespace references, with each member resolved on its
    // own; an empty set gives "[]".
    std::string namespaceSetValue(const std::vector<uint32_t>& members) const {
        std::string out = "[";
        for (size_t i = 0; i < members.size(); ++i) {
            out += (i ? ", " : "") + namespaceRef(members[i]);
        }
        return out + "]";
    }
    // Written by value only for an in-range, non-raw set that is the first with its exact member
    // list. Index 0 has no special spelling here and falls through to "#0".
    std::string namespaceSetRef(uint32_t index) const {
        if (index >= 1 && index <= m_model.namespaceSets.size() && !m_model.namespaceSets[index - 1].raw &&
            m_namespaceSets.isFirst(m_model.namespaceSets[index - 1].members, index)) {
            return namespaceSetValue(m_model.namespaceSets[index - 1].members);
        }
        return indexText(index);
    }

    std::string nameValue(const BlockName& entry) const {
        // "pkg.local" when that shorthand leads back to the same entries.
        if (entry.kind == name_kind::kQualified && namespaceSymbolic(entry.fields[0])) {
            const BlockNamespace& ns = m_model.namespaces[entry.fields[0] - 1];
            const std::string local = stringRef(entry.fields[1]);
            // The shorthand needs a package namespace whose URI prints as a literal, a nonzero
            // local name that also prints as a literal, and a local name without a dot, since a
            // dot there would make the package/local split ambiguous. Package "a.b" with local "C"
            // gives "\"a.b.C\""; an empty package gives just "\"C\"".
            if (ns.kind == namespace_kind::kPackage && ns.uri != 0 && stringRef(ns.uri)[0] == '"' &&
                entry.fields[1] != 0 && local[0] == '"' &&
                m_model.strings[entry.fields[1] - 1].find('.') == std::string::npos) {
                const std::string& package = m_model.strings[ns.uri - 1];
                return quoteString(package.empty() ? m_model.strings[entry.fields[1] - 1]
                                                   : package + "." + m_model.strings[entry.fields[1] - 1]);
            }
        }
        // The general form is the kind word followed by its fields in parentheses, for example
        // word(namespace-ref, string-ref) for qualified names. Kinds matched by no case print as
        // "word()".
        std::string out = std::string(wordOfNameKind(entry.kind)) + "(";
        switch (entry.kind) {
        case name_kind::kQualified:
        case name_kind::kQualifiedAttribute:
            out += namespaceRef(entry.fields[0]) + ", " + stringRef(entry.fields[1]);
            break;
        case name_kind::kMultiname:
        case name_kind::kMultinameAttribute:
            out += stringRef(entry.fields[0]) + ", " + namespaceSetRef(entry.fields[1]);
            break;
        case name_kind::kRuntimeQualified:
        case name_kind::kRuntimeQualifiedAttribute:
            out += stringRef(entry.fields[0]);
            break;
        case name_kind::kMultinameLate:
        case name_kind::kMultinameLateAttribute:
            out += namespaceSetRef(entry.fields[0]);
            break;
        case name_kind::kTypeName:
            // The base name and its single parameter; fields[1] is the parameter count, which
            // printable() has already required to be 1.
            out += nameRef(entry.fields[0]) + ", " + nameRef(entry.fields[2]);
            break;
        default:
            break;
        }
        return out + ")";
    }
    // Same rule as the other refs: 0 is "*", and a printable first entry is spelled out through
    // nameValue, which calls back here for type-name parts.
    std::string nameRef(uint32_t index) const {
        if (index == 0) {
            return "*";
        }
        if (index <= m_model.names.size()) {
            const BlockName& entry = m_model.names[index - 1];
            if (!entry.raw && printable(entry) &&
                m_names.isFirst({entry.kind, entry.fields[0], entry.fields[1], entry.fields[2]}, index)) {
                return nameValue(entry);
            }
        }
        return indexText(index);
    }

    // Reinterprets the stored bits as a double, writes its shortest to_chars text, and keeps that
    // text only if parseDecimal reads it back bit for bit. Bits 0x3FF0000000000000 print as "1".
    // Any value whose text does not round-trip is written as "bits 0x" with all 16 hex digits
    // instead.
    static std::string doubleValue(uint64_t bits) {
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        char buffer[64];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        std::string text(buffer, end);
        auto parsed = parseDecimal(text);
        uint64_t back = 0;
        if (parsed) {
            std::memcpy(&back, &*parsed, sizeof back);
        }
        if (parsed && back == bits) {
            return text;
        }
        std::string hex = "bits 0x";
        // Most significant byte first, so the hex reads as the 64-bit integer itself.
        for (int i = 7; i >= 0; --i) {
            hex += hexByte(static_cast<uint8_t>(bits >> (8 * i)));
        }
        return hex;
    }
    // Like stringRef, but with no "*" case: index 0, out-of-range indices and later duplicates all
    // print as "#n".
    std::string intRef(uint32_t index) const {
        return index >= 1 && index <= m_model.ints.size() && m_ints.isFirst(m_model.ints[index - 1], index)
                   ? std::to_string(m_model.ints[index - 1])
                   : indexText(index);
    }
    std::string uintRef(uint32_t index) const {
        return index >= 1 && index <= m_model.uints.size() && m_uints.isFirst(m_model.uints[index - 1], index)
                   ? std::to_string(m_model.uints[index - 1])
                   : indexText(index);
    }
    std::string doubleRef(uint32_t index) const {
        return index >= 1 && index <= m_model.doubles.size() &&
                       m_doubles.isFirst(m_model.doubles[index - 1], index)
                   ? doubleValue(m_model.doubles[index - 1])
                   : indexText(index);
    }

    // raw is the fallback that keeps the kind byte and index exactly, for example "value 3 #2",
    // whenever a friendlier spelling would not reassemble to the same pair.
    std::string value(const BlockValue& value) const {
        const std::string raw = "value " + std::to_string(value.kind) + " " + indexText(value.index);
        switch (value.kind) {
        case value_kind::kString: {
            const std::string text = stringRef(value.index);
            // A string value can only be written as a literal; "*" or "#n" would not reassemble to
            // this kind and index, so those cases use raw.
            return text[0] == '"' ? text : raw;
        }
        case value_kind::kInt:
            return "int " + intRef(value.index);
        case value_kind::kUint:
            return "uint " + uintRef(value.index);
        case value_kind::kDouble:
            return "double " + doubleRef(value.index);
        case value_kind::kFalse:
        case value_kind::kTrue:
        case value_kind::kNull:
            // The keywords are used only when the index equals the kind byte, which is the pair
            // they presumably encode to; any other index is preserved through raw.
            return value.index == value.kind ? std::string(value.kind == value_kind::kFalse  ? "false"
                                                           : value.kind == value_kind::kTrue ? "true"
                                                                                             : "null")
                                             : raw;
        default:
            // For other kinds, the value is treated as a namespace constant when its index points
            // at a non-raw namespace of exactly that kind.
            if (value.index >= 1 && value.index <= m_model.namespaces.size() &&
                !m_model.namespaces[value.index - 1].raw &&
                m_model.namespaces[value.index - 1].kind == value.kind) {
                return "namespace " + namespaceRef(value.index);
            }
            return raw;
        }
    }

    // Method, class and metadata tables are 0-based, so valid indices are below count: "m3" when
    // it exists, "#7" when out of range.
    static std::string label(char prefix, uint32_t index, size_t count) {
        return index < count ? std::string(1, prefix) + std::to_string(index) : indexText(index);
    }
    std::string methodRef(uint32_t index) const { return label('m', index, m_model.methods.size()); }
    std::string classRef(uint32_t index) const { return label('c', index, m_model.instances.size()); }
    std::string metadataRef(uint32_t index) const {
        return index < m_model.metadata.size() ? "md" + std::to_string(index) : indexText(index);
    }

    // A parenthesized, comma-separated list; an empty vector gives "()".
    template <class Item, class Print> static std::string list(const std::vector<Item>& items, Print print) {
        std::string out = "(";
        for (size_t i = 0; i < items.size(); ++i) {
            out += (i ? ", " : "") + print(items[i]);
        }
        return out + ")";
    }

    void pools();
    void method(size_t index);
    void traits(const BlockTraitList& list, std::string_view prefix);
    void body(const BlockBody& body);

    const BlockModel& m_model;
    FirstEntries<std::string> m_strings;
    FirstEntries<int32_t> m_ints;
    FirstEntries<uint32_t> m_uints;
    FirstEntries<uint64_t> m_doubles;
    // Keyed by (kind, uri), so two namespaces differ if either the kind or the URI differs.
    FirstEntries<std::pair<uint8_t, uint32_t>> m_namespaces;
    FirstEntries<std::vector<uint32_t>> m_namespaceSets;
    // Kind plus all three fields, matching the tuple used in nameRef.
    FirstEntries<std::tuple<uint8_t, uint32_t, uint32_t, uint32_t>> m_names;
    // Turns one decoded operand into text. target is the branch's absolute destination; it is
    // ignored for other kinds.
    std::string operand(OperandKind kind, int64_t value, const std::set<uint32_t>& labels,
                        uint32_t target) const;

    // All output accumulates here in call order and is returned by print().
    std::string m_out;
    int m_indent = 0;
};

// Exception offsets use "L<offset>" only when the offset has a label line, otherwise the plain
// number.
std::string positionText(uint32_t offset, const std::set<uint32_t>& labels) {
    return labels.count(offset) ? "L" + std::to_string(offset) : std::to_string(offset);
}

std::string Printer::operand(OperandKind kind, int64_t value, const std::set<uint32_t>& labels,
                             uint32_t target) const {
    // Pool and table operands are treated as 32-bit indices; only the default and branch cases
    // print the full value.
    const auto index = static_cast<uint32_t>(value);
    switch (kind) {
    case OperandKind::Name:
        return nameRef(index);
    case OperandKind::String:
        return stringRef(index);
    case OperandKind::Int:
        return intRef(index);
    case OperandKind::Uint:
        return uintRef(index);
    case OperandKind::Double:
        return doubleRef(index);
    case OperandKind::Namespace:
        return namespaceRef(index);
    case OperandKind::Method:
        return methodRef(index);
    case OperandKind::Class:
        return classRef(index);
    case OperandKind::Branch:
        // A labelled destination prints as "L<target>". Otherwise the raw operand value is kept,
        // so an unlabelled branch still reassembles to the same bytes.
        return labels.count(target) ? "L" + std::to_string(target) : std::to_string(value);
    default:
        // Operand kinds without a table, such as plain numbers, print in decimal.
        return std::to_string(value);
    }
}

void Printer::body(const BlockBody& body) {
    // Decodes the bytecode into items carrying their offset, opcode info (null for an undecodable
    // byte), operands and absolute branch targets.
    const std::vector<DecodedInstruction> items = decodeCode(body.code);
    const auto length = static_cast<uint32_t>(body.code.size());
    std::set<uint32_t> starts;
    bool hasRaw = false;
    for (const DecodedInstruction& item : items) {
        starts.insert(item.offset);
        // Any item without info makes the body contain raw bytes.
        hasRaw = hasRaw || !item.info;
    }
    // Labels go where branches and exception entries point at an item or at the code's end.
    std::set<uint32_t> labels;
    // Cleared when a branch lands mid-instruction or outside the code; such a target gets no
    // label, and operand() falls back to the numeric value.
    bool targetsOk = true;
    for (const DecodedInstruction& item : items) {
        for (uint32_t target : item.targets) {
            if (starts.count(target)) {
                labels.insert(target);
            } else {
                targetsOk = false;
            }
        }
    }
    bool exceptionsOk = true;
    for (const BlockException& entry : body.exceptions) {
        for (uint32_t offset : {entry.from, entry.to, entry.target}) {
            // The code length also counts as a position, so a range may end just past the last
            // instruction.
            if (starts.count(offset) || offset == length) {
                labels.insert(offset);
            }
        }
        // A consistent entry satisfies from <= to <= target <= length, with target at an
        // instruction start. For example, from 0, to 8, target 8 with length 10 passes if an item
        // starts at 8.
        exceptionsOk = exceptionsOk && entry.from <= entry.to && entry.to <= entry.target &&
                       entry.target <= length && starts.count(entry.target);
    }
    // The assembler checks the layout of bodies without raw bytes; mark the others unchecked.
    const bool layoutOk = !items.empty() && items.front().info &&
                          items.front().info->opcode != vm::Opcode::CONSTRUCT_SUPER && items.back().info &&
                          !vm::fallsThrough(*items.back().info) && targetsOk && exceptionsOk;
    // For example: "body m0 maxstack 2 locals 1 initscope 0 maxscope 1".
    std::string header = "body " + methodRef(body.method) + " maxstack " + std::to_string(body.maxStack) +
                         " locals " + std::to_string(body.localCount) + " initscope " +
                         std::to_string(body.initScopeDepth) + " maxscope " +
                         std::to_string(body.maxScopeDepth);
    // Bodies with raw bytes never get "unchecked", since the assembler only checks bodies without
    // raw bytes.
    if (!layoutOk && !hasRaw) {
        header += " unchecked";
    }
    line(header);
    m_indent = 8;
    std::vector<uint8_t> raw;
    // Runs of undecodable bytes are collected into one "raw" line. It is flushed before every
    // label and decoded instruction, so the bytes keep their place in the stream.
    auto flushRaw = [&] {
        if (!raw.empty()) {
            line("raw " + hexBytes(raw));
            raw.clear();
        }
    };
    for (const DecodedInstruction& item : items) {
        // Labels sit at indent 4 and instructions at 8, so the indent is swapped around each label
        // line.
        if (labels.count(item.offset)) {
            flushRaw();
            m_indent = 4;
            line("L" + std::to_string(item.offset) + ":");
            m_indent = 8;
        }
        if (!item.info) {
            // Each undecodable item contributes the single byte at its offset.
            raw.push_back(body.code[item.offset]);
            continue;
        }
        flushRaw();
        std::string text(item.info->mnemonic);
        if (item.info->layout == OperandLayout::Switch) {
            // Switch operands: operands[0] is paired with targets[0]. Each further target i is
            // paired with operands[i + 1], so operands[1] is not written.
            text += " " + operand(OperandKind::Branch, item.operands[0], labels, item.targets[0]);
            for (size_t i = 1; i < item.targets.size(); ++i) {
                text += " " + operand(OperandKind::Branch, item.operands[i + 1], labels, item.targets[i]);
            }
        } else {
            const vm::OperandLayoutInfo& layout = vm::operandLayoutInfo(item.info->layout);
            size_t branch = 0;
            for (size_t i = 0; i < layout.count; ++i) {
                // Branch operands take decoded targets in order; the counter walks item.targets
                // alongside the layout.
                const uint32_t target = layout.kinds[i] == OperandKind::Branch ? item.targets[branch++] : 0;
                text += " " + operand(layout.kinds[i], item.operands[i], labels, target);
            }
        }
        line(text);
    }
    flushRaw();
    // A label at the code length must come after the last instruction, because no item starts
    // there.
    if (labels.count(length)) {
        m_indent = 4;
        line("L" + std::to_string(length) + ":");
        m_indent = 8;
    }
    // Exception entries follow the code and refer to labels. A type or variable of 0 is omitted.
    for (const BlockException& entry : body.exceptions) {
        std::string text = "exception " + positionText(entry.from, labels) + " " +
                           positionText(entry.to, labels) + " " + positionText(entry.target, labels);
        if (entry.type != 0) {
            text += " type " + nameRef(entry.type);
        }
        if (entry.variable != 0) {
            text += " var " + nameRef(entry.variable);
        }
        line(text);
    }
    // Body traits are nested at indent 8 with no prefix.
    traits(body.traits, "");
    m_indent = 4;
    line("end");
}

// Writes the constant pools. Every entry is written, duplicates included, and in stored order, so
// the i-th line of each pool reassembles to index i.
void Printer::pools() {
    const BlockModel& m = m_model;
    struct Single {
        BlockCount count;
        size_t entries;
        std::string_view word;
    };
    for (Single pool :
         {Single{BlockCount::Ints, m.ints.size(), "ints"}, Single{BlockCount::Uints, m.uints.size(), "uints"},
          Single{BlockCount::Doubles, m.doubles.size(), "doubles"},
          Single{BlockCount::Strings, m.strings.size(), "strings"},
          Single{BlockCount::Namespaces, m.namespaces.size(), "namespaces"},
          Single{BlockCount::NamespaceSets, m.namespaceSets.size(), "nssets"},
          Single{BlockCount::Names, m.names.size(), "names"}}) {
        // A pool written with count 1 is empty as one written with 0; keep the count as read.
        if (m.forcedCount(pool.count)) {
            line("count " + std::string(pool.word) + " " + std::to_string(*m.forcedCount(pool.count)));
        }
    }
    for (int32_t value : m.ints) {
        line("int " + std::to_string(value));
    }
    for (uint32_t value : m.uints) {
        line("uint " + std::to_string(value));
    }
    for (uint64_t bits : m.doubles) {
        line("double " + doubleValue(bits));
    }
    for (const std::string& text : m.strings) {
        line("string " + quoteString(text));
    }
    for (const BlockNamespace& entry : m.namespaces) {
        // Namespace kinds without a word are written as their encoded bytes: the kind byte
        // followed by the URI as a varint.
        if (wordOfNamespaceKind(entry.kind).empty()) {
            BlockByteWriter raw;
            raw.u8(entry.kind);
            raw.varint(entry.uri);
            line("namespace raw " + hexBytes(raw.bytes()));
        } else {
            line("namespace " + namespaceValue(entry));
        }
    }
    for (const BlockNamespaceSet& entry : m.namespaceSets) {
        line("nsset " + namespaceSetValue(entry.members));
    }
    for (const BlockName& entry : m.names) {
        if (printable(entry)) {
            line("name " + nameValue(entry));
            continue;
        }
        BlockByteWriter raw;
        raw.u8(entry.kind);
        // Unprintable names are written as the kind byte followed by as many varint fields as
        // nameFieldCount reports; a negative count writes no fields.
        for (int i = 0; i < nameFieldCount(entry.kind); ++i) {
            raw.varint(entry.fields[static_cast<size_t>(i)]);
        }
        line("name raw " + hexBytes(raw.bytes()));
    }
}

// One line per method signature, for example "method m2 params (#3, \"x\") returns * name \"f\"
// rest". Each part appears only when non-empty, nonzero or flagged.
void Printer::method(size_t index) {
    const BlockMethod& method = m_model.methods[index];
    std::string text = "method m" + std::to_string(index);
    if (!method.paramTypes.empty()) {
        text += " params " + list(method.paramTypes, [&](uint32_t type) { return nameRef(type); });
    }
    if (method.returnType != 0) {
        text += " returns " + nameRef(method.returnType);
    }
    if (method.name != 0) {
        text += " name " + stringRef(method.name);
    }
    // Optional values are written whenever the flag is set, even if the list is empty ("optional
    // ()"), so the flag survives reassembly.
    if (method.flags & method_flag::kOptional) {
        text += " optional " + list(method.optional, [&](const BlockValue& v) { return value(v); });
    }
    if (method.flags & method_flag::kParamNames) {
        text += " paramnames " + list(method.paramNames, [&](uint32_t name) { return stringRef(name); });
    }
    struct FlagWord {
        uint8_t flag;
        const char* word;
    };
    // Flag words are appended in this fixed order, each only when its bit is set in method.flags.
    for (FlagWord flag :
         {FlagWord{method_flag::kArguments, "arguments"}, FlagWord{method_flag::kActivation, "activation"},
          FlagWord{method_flag::kRest, "rest"}, FlagWord{method_flag::kIgnoreRest, "ignore_rest"},
          FlagWord{method_flag::kNative, "native"}, FlagWord{method_flag::kSetDxns, "set_dxns"}}) {
        if (method.flags & flag.flag) {
            text += std::string(" ") + flag.word;
        }
    }
    line(text);
}

void Printer::traits(const BlockTraitList& list, std::string_view prefix) {
    for (const BlockTrait& trait : list.traits) {
        // The low nibble selects the trait kind; the higher bits carry the final, override and
        // metadata flags.
        const uint8_t kind = trait.kindByte & 0x0F;
        std::string text(prefix);
        // The raw form writes the full kind byte in decimal and the fields as varints, in the
        // order slot/const value and then metadata, keeping the unknown bit through reassembly.
        if (trait.kindByte & 0x80) {
            // A kind byte with its unused bit set: written raw with its fields.
            BlockByteWriter raw;
            raw.varint(trait.id);
            raw.varint(trait.target);
            if (kind == trait_kind::kSlot || kind == trait_kind::kConst) {
                raw.varint(trait.value.index);
                if (trait.value.index != 0) {
                    raw.u8(trait.value.kind);
                }
            }
            if (trait.kindByte & trait_kind::kMetadata) {
                raw.varint(static_cast<uint32_t>(trait.metadata.size()));
                for (uint32_t entry : trait.metadata) {
                    raw.varint(entry);
                }
            }
            line(text + "trait " + nameRef(trait.name) + " kind " + std::to_string(trait.kindByte) + " " +
                 hexBytes(raw.bytes()));
            continue;
        }
        const bool isSlot = kind == trait_kind::kSlot || kind == trait_kind::kConst;
        // Indexed by the low-nibble kind; index 5 has an empty word.
        static const char* const kWords[] = {"slot", "method", "getter", "setter", "class", "", "const"};
        text += std::string(kWords[kind]) + " " + nameRef(trait.name);
        if (isSlot) {
            // For slots and consts, a zero id, type or value is omitted from the line.
            if (trait.id != 0) {
                text += " id " + std::to_string(trait.id);
            }
            if (trait.target != 0) {
                text += " type " + nameRef(trait.target);
            }
            if (trait.value.index != 0) {
                text += " value " + value(trait.value);
            }
        } else if (kind == trait_kind::kClass) {
            // Class traits reference the class table, and their id is printed as "id".
            text += " " + classRef(trait.target);
            if (trait.id != 0) {
                text += " id " + std::to_string(trait.id);
            }
        } else {
            // Method, getter and setter traits reference the method table, and their id is printed
            // as "disp".
            text += " " + methodRef(trait.target);
            if (trait.id != 0) {
                text += " disp " + std::to_string(trait.id);
            }
        }
        if (trait.kindByte & trait_kind::kFinal) {
            text += " final";
        }
        if (trait.kindByte & trait_kind::kOverride) {
            text += " override";
        }
        if (trait.kindByte & trait_kind::kMetadata) {
            text +=
                " meta " + Printer::list(trait.metadata, [&](uint32_t entry) { return metadataRef(entry); });
        }
        line(text);
    }
}

// Emits the opening line at indent 0 and everything else at indent 4. The order is version, pools,
// methods, metadata, classes, scripts, bodies, then a closing "end".
std::string Printer::print(std::string_view opening) {
    line(std::string(opening));
    m_indent = 4;
    // The version line is written only when the model's version differs from the default block
    // version.
    if (m_model.majorVersion != kBlockMajorVersion || m_model.minorVersion != kBlockMinorVersion) {
        line("version " + std::to_string(m_model.majorVersion) + " " + std::to_string(m_model.minorVersion));
    }
    pools();
    for (size_t i = 0; i < m_model.methods.size(); ++i) {
        method(i);
    }
    for (size_t i = 0; i < m_model.metadata.size(); ++i) {
        const BlockMetadata& entry = m_model.metadata[i];
        std::string text = "metadata md" + std::to_string(i) + " " + stringRef(entry.name);
        for (size_t item = 0; item < entry.keys.size(); ++item) {
            // A zero key prints the value alone; otherwise "key = value". values is read at the
            // same positions as keys.
            text += entry.keys[item] == 0
                        ? " " + stringRef(entry.values[item])
                        : " " + stringRef(entry.keys[item]) + " = " + stringRef(entry.values[item]);
        }
        line(text);
    }
    for (size_t i = 0; i < m_model.instances.size(); ++i) {
        const BlockInstance& instance = m_model.instances[i];
        // Class i pairs instances[i] with classes[i]: instance data goes on this line and in the
        // iinit and nested traits, class data in cinit and the static traits.
        std::string text = "class c" + std::to_string(i) + " " + nameRef(instance.name);
        if (instance.base != 0) {
            text += " base " + nameRef(instance.base);
        }
        text += instance.flags & instance_flag::kSealed ? " sealed" : "";
        text += instance.flags & instance_flag::kFinal ? " final" : "";
        text += instance.flags & instance_flag::kInterface ? " interface" : "";
        if (instance.flags & instance_flag::kProtected) {
            text += " protected " + namespaceRef(instance.protectedNamespace);
        }
        if (!instance.interfaces.empty()) {
            text += " implements " + list(instance.interfaces, [&](uint32_t name) { return nameRef(name); });
        }
        // Bits in the high nibble of the flags have no word, so they are written as a number to
        // carry them through.
        if (instance.flags & 0xF0) {
            text += " flags " + std::to_string(instance.flags & 0xF0);
        }
        line(text);
        m_indent = 8;
        line("iinit " + methodRef(instance.initializer));
        line("cinit " + methodRef(m_model.classes[i].initializer));
        traits(instance.traits, "");
        traits(m_model.classes[i].traits, "static ");
        m_indent = 4;
        line("end");
    }
    for (const BlockScript& script : m_model.scripts) {
        line("script " + methodRef(script.initializer));
        m_indent = 8;
        traits(script.traits, "");
        m_indent = 4;
        line("end");
    }
    for (const BlockBody& entry : m_model.bodies) {
        body(entry);
    }
    m_indent = 0;
    line("end");
    return m_out;
}

} // namespace

// Quote and backslash are escaped with a backslash, and bytes below 0x20 or at or above 0x7F
// become \xNN. A newline, for example, becomes \x0a.
std::string quoteString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            out += "\\x" + hexByte(byte);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Builds a fresh Printer for each call, so no output or indent state carries over between calls.
std::string printBlock(const BlockModel& model, std::string_view opening) {
    return Printer(model).print(opening);
}

} // namespace vexel::assembler
