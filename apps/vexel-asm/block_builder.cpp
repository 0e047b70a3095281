// BlockBuilder: pools shared by value, labels, and the parsing of references.
#include "vexel-asm/block_builder.h"

#include <array>
#include <cstring>
#include <utility>

#include "base/text.h"
#include "vexel-asm/assembly_context.h"

namespace vexel::assembler {
namespace {

// One row of a word table: the kind byte written into the block and the source word that names it.
struct KindWord {
    uint8_t kind;
    std::string_view word;
};

// Namespace kind words, searched in order by kindOf and wordOf; each word and each kind appears
// once, so lookups in both directions are unambiguous.
constexpr std::array kNamespaceWords = {
    KindWord{namespace_kind::kPrivate, "private"},
    KindWord{namespace_kind::kPublic, "public"},
    KindWord{namespace_kind::kPackage, "package"},
    KindWord{namespace_kind::kInternal, "internal"},
    KindWord{namespace_kind::kProtected, "protected"},
    KindWord{namespace_kind::kExplicit, "explicit"},
    KindWord{namespace_kind::kStaticProtected, "static_protected"},
};

// Name kind words, searched the same way as the namespace table.
constexpr std::array kNameWords = {
    KindWord{name_kind::kQualified, "qname"},
    KindWord{name_kind::kQualifiedAttribute, "qname_attribute"},
    KindWord{name_kind::kMultiname, "multiname"},
    KindWord{name_kind::kMultinameAttribute, "multiname_attribute"},
    KindWord{name_kind::kRuntimeQualified, "rtqname"},
    KindWord{name_kind::kRuntimeQualifiedAttribute, "rtqname_attribute"},
    KindWord{name_kind::kRuntimeQualifiedLate, "rtqname_late"},
    KindWord{name_kind::kRuntimeQualifiedLateAttribute, "rtqname_late_attribute"},
    KindWord{name_kind::kMultinameLate, "multiname_late"},
    KindWord{name_kind::kMultinameLateAttribute, "multiname_late_attribute"},
    KindWord{name_kind::kTypeName, "typename"},
};

// Linear search for a word; an unknown word yields nullopt, which the parsers turn into an
// "expected" error.
template <size_t N>
std::optional<uint8_t> kindOf(const std::array<KindWord, N>& table, std::string_view word) {
    for (const KindWord& row : table) {
        if (row.word == word) {
            return row.kind;
        }
    }
    return std::nullopt;
}

// Reverse lookup; a kind byte with no row gives an empty view.
template <size_t N> std::string_view wordOf(const std::array<KindWord, N>& table, uint8_t kind) {
    for (const KindWord& row : table) {
        if (row.kind == kind) {
            return row.word;
        }
    }
    return {};
}

// The 1-based index of a value in its pool, from a map of first entries; appends when absent.
template <class Map, class Key, class Pool, class Entry>
uint32_t shared(Map& map, const Key& key, Pool& pool, Entry&& entry) {
    // A value already in the map returns its first index without touching the pool, so writing the
    // same value twice costs one entry.
    auto at = map.find(key);
    if (at != map.end()) {
        return at->second;
    }
    pool.push_back(std::forward<Entry>(entry));
    // Indices are 1-based because the size is read after the push: with an empty pool the first
    // string "a" gets 1, "a" again gets 1, then "b" gets 2. Index 0 is left free for '*'.
    const auto index = static_cast<uint32_t>(pool.size());
    map.emplace(key, index);
    return index;
}

// Always pushes, even when the key is present. emplace does not replace an existing key, so the
// map keeps pointing at the first entry and later shared lookups still resolve there.
template <class Map, class Key, class Pool, class Entry>
uint32_t appended(Map& map, const Key& key, Pool& pool, Entry&& entry) {
    pool.push_back(std::forward<Entry>(entry));
    const auto index = static_cast<uint32_t>(pool.size());
    map.emplace(key, index);
    return index;
}

// A word token starting with '#' and at least one more character; a lone "#" is not an index.
bool isIndexToken(const Token* token) {
    return token && token->kind == TokenKind::Word && token->text.size() > 1 && token->text[0] == '#';
}

// Map key for a name: the kind and its three fields. The raw flag is not part of the key.
std::tuple<uint8_t, uint32_t, uint32_t, uint32_t> nameKey(const BlockName& entry) {
    return {entry.kind, entry.fields[0], entry.fields[1], entry.fields[2]};
}

} // namespace

std::optional<uint8_t> namespaceKindOfWord(std::string_view word) {
    return kindOf(kNamespaceWords, word);
}
std::string_view wordOfNamespaceKind(uint8_t kind) {
    return wordOf(kNamespaceWords, kind);
}
std::optional<uint8_t> nameKindOfWord(std::string_view word) {
    return kindOf(kNameWords, word);
}
std::string_view wordOfNameKind(uint8_t kind) {
    return wordOf(kNameWords, kind);
}

// Shared pool lookups: each looks up its own map, then appends to the matching model pool.
uint32_t BlockBuilder::string(const std::string& text) {
    return shared(m_strings, text, m_model.strings, text);
}
uint32_t BlockBuilder::integer(int32_t value) {
    return shared(m_ints, value, m_model.ints, value);
}
uint32_t BlockBuilder::unsignedInteger(uint32_t value) {
    return shared(m_uints, value, m_model.uints, value);
}
uint32_t BlockBuilder::doubleBits(uint64_t bits) {
    return shared(m_doubles, bits, m_model.doubles, bits);
}

uint32_t BlockBuilder::namespaceEntry(uint8_t kind, uint32_t uri) {
    BlockNamespace entry{kind, uri, std::nullopt};
    // Private namespaces are keyed by URI and the current private scope, so `private "x"` in the
    // class with scope 3 and in the class with scope 5 yields two entries, while other kinds are
    // keyed by kind and URI only.
    if (kind == namespace_kind::kPrivate) {
        return shared(m_privateNamespaces, std::pair(uri, m_privateScope), m_model.namespaces, entry);
    }
    return shared(m_namespaces, std::pair(kind, uri), m_model.namespaces, entry);
}

uint32_t BlockBuilder::namespaceSet(const std::vector<uint32_t>& members) {
    // Members are keyed in the order given, so [a, b] and [b, a] become separate entries.
    return shared(m_namespaceSets, members, m_model.namespaceSets, BlockNamespaceSet{members, std::nullopt});
}

// Names with equal kind and fields share one entry regardless of how they were written.
uint32_t BlockBuilder::name(const BlockName& entry) {
    return shared(m_names, nameKey(entry), m_model.names, entry);
}

uint32_t BlockBuilder::appendString(const std::string& text) {
    return appended(m_strings, text, m_model.strings, text);
}
uint32_t BlockBuilder::appendInteger(int32_t value) {
    return appended(m_ints, value, m_model.ints, value);
}
uint32_t BlockBuilder::appendUnsigned(uint32_t value) {
    return appended(m_uints, value, m_model.uints, value);
}
uint32_t BlockBuilder::appendDouble(uint64_t bits) {
    return appended(m_doubles, bits, m_model.doubles, bits);
}

uint32_t BlockBuilder::appendNamespace(const BlockNamespace& entry) {
    // Raw and private entries are pushed without recording a key, so no later inline value can
    // resolve to them; they are reachable only as #N.
    if (entry.raw || entry.kind == namespace_kind::kPrivate) {
        m_model.namespaces.push_back(entry);
        return static_cast<uint32_t>(m_model.namespaces.size());
    }
    return appended(m_namespaces, std::pair(entry.kind, entry.uri), m_model.namespaces, entry);
}

uint32_t BlockBuilder::appendNamespaceSet(const BlockNamespaceSet& entry) {
    // Raw sets are likewise kept out of the map.
    if (entry.raw) {
        m_model.namespaceSets.push_back(entry);
        return static_cast<uint32_t>(m_model.namespaceSets.size());
    }
    return appended(m_namespaceSets, entry.members, m_model.namespaceSets, entry);
}

uint32_t BlockBuilder::appendName(const BlockName& entry) {
    // Raw names bypass the map the same way.
    if (entry.raw) {
        m_model.names.push_back(entry);
        return static_cast<uint32_t>(m_model.names.size());
    }
    return appended(m_names, nameKey(entry), m_model.names, entry);
}

bool BlockBuilder::defineLabel(Arguments& args, std::map<std::string, uint32_t, std::less<>>& labels,
                               const std::string& label, uint32_t index, std::string_view what) {
    // Empty, '#'-prefixed and "*" labels are refused because labelRef would read the latter two as
    // an index and as index 0.
    if (label.empty() || label[0] == '#' || label == "*") {
        return args.error("'" + label + "' cannot name " + std::string(what));
    }
    // A second definition fails and leaves the first index in place.
    if (!labels.emplace(label, index).second) {
        return args.error("'" + label + "' already names " + std::string(what));
    }
    return true;
}

bool BlockBuilder::defineMethod(Arguments& args, const std::string& label, uint32_t index) {
    return defineLabel(args, m_methodLabels, label, index, "a method");
}
bool BlockBuilder::defineClass(Arguments& args, const std::string& label, uint32_t index) {
    return defineLabel(args, m_classLabels, label, index, "a class");
}
bool BlockBuilder::defineMetadata(Arguments& args, const std::string& label, uint32_t index) {
    return defineLabel(args, m_metadataLabels, label, index, "a metadata entry");
}

std::optional<uint32_t> BlockBuilder::parseIndex(Arguments& args, std::string_view what) {
    // The token is only peeked here; it is taken at the end on success, so a failed parse leaves
    // the argument position unchanged.
    const Token* token = args.peek();
    if (!isIndexToken(token)) {
        args.expected(what);
        return std::nullopt;
    }
    // Drops the '#' before parsing, so "#12" gives 12.
    auto value = parseInteger(std::string_view(token->text).substr(1));
    if (!value || *value < 0 || *value > 0xFFFFFFFF) {
        args.expected("an index from #0 to #4294967295");
        return std::nullopt;
    }
    args.take();
    return static_cast<uint32_t>(*value);
}

// Resolves a label or #N. Labels are looked up when the reference is read, so a label must be
// defined on an earlier line.
std::optional<uint32_t> BlockBuilder::labelRef(Arguments& args,
                                               const std::map<std::string, uint32_t, std::less<>>& labels,
                                               std::string_view what) {
    const Token* token = args.peek();
    if (isIndexToken(token)) {
        return parseIndex(args, what);
    }
    if (!token || token->kind != TokenKind::Word) {
        args.expected(what);
        return std::nullopt;
    }
    // Heterogeneous lookup through std::less<> on the token text.
    auto at = labels.find(token->text);
    if (at == labels.end()) {
        args.error("'" + token->text + "' does not name " + std::string(what) + " declared before");
        return std::nullopt;
    }
    args.take();
    return at->second;
}

std::optional<uint32_t> BlockBuilder::parseMethodRef(Arguments& args) {
    return labelRef(args, m_methodLabels, "a method");
}
std::optional<uint32_t> BlockBuilder::parseClassRef(Arguments& args) {
    return labelRef(args, m_classLabels, "a class");
}
std::optional<uint32_t> BlockBuilder::parseMetadataRef(Arguments& args) {
    return labelRef(args, m_metadataLabels, "a metadata entry");
}

// A string literal becomes its shared pool entry, '*' becomes 0, and anything else must be #N.
std::optional<uint32_t> BlockBuilder::parseStringRef(Arguments& args) {
    const Token* token = args.peek();
    if (token && token->kind == TokenKind::String) {
        args.take();
        return string(token->text);
    }
    if (args.takeWord("*")) {
        return 0u;
    }
    return parseIndex(args, "a string, '*' or #INDEX");
}

std::optional<BlockNamespace> BlockBuilder::parseNamespaceValue(Arguments& args) {
    const Token* token = args.peek();
    // Only a word token can name a kind; any other token leaves kind empty and falls into the
    // error below.
    auto kind = token && token->kind == TokenKind::Word ? namespaceKindOfWord(token->text) : std::nullopt;
    if (!kind) {
        args.expected(
            "a namespace kind (package, private, public, internal, protected, explicit, static_protected)");
        return std::nullopt;
    }
    args.take();
    // The URI goes through parseStringRef, so `public *` gives URI 0 and `package #3` points at
    // string entry 3.
    auto uri = parseStringRef(args);
    if (!uri) {
        return std::nullopt;
    }
    return BlockNamespace{*kind, *uri, std::nullopt};
}

std::optional<uint32_t> BlockBuilder::parseNamespaceRef(Arguments& args) {
    // Order of checks: '*' first, then #N, then an inline namespace; only the inline form is
    // deduplicated, and a private one gets the current private scope.
    if (args.takeWord("*")) {
        return 0u;
    }
    if (isIndexToken(args.peek())) {
        return parseIndex(args, "a namespace");
    }
    auto value = parseNamespaceValue(args);
    if (!value) {
        return std::nullopt;
    }
    return namespaceEntry(value->kind, value->uri);
}

std::optional<uint32_t> BlockBuilder::parseNamespaceSetRef(Arguments& args) {
    if (isIndexToken(args.peek())) {
        return parseIndex(args, "a namespace set");
    }
    // An inline set is read as a value, then shared through namespaceSet.
    auto members = parseNamespaceSetValue(args);
    if (!members) {
        return std::nullopt;
    }
    return namespaceSet(*members);
}

std::optional<std::vector<uint32_t>> BlockBuilder::parseNamespaceSetValue(Arguments& args) {
    if (!args.takePunctuation('[')) {
        args.expected("a namespace set '[NS, ...]' or #INDEX");
        return std::nullopt;
    }
    std::vector<uint32_t> members;
    // "[]" is accepted as an empty set; otherwise members are comma-separated and each may itself
    // be '*', #N or inline.
    if (!args.takePunctuation(']')) {
        do {
            auto member = parseNamespaceRef(args);
            if (!member) {
                return std::nullopt;
            }
            members.push_back(*member);
        } while (args.takePunctuation(','));
        // A member not followed by ',' must be followed by ']'.
        if (!args.takePunctuation(']')) {
            args.expected("',' or ']'");
            return std::nullopt;
        }
    }
    return members;
}

// Same order as namespace references: '*', #N, then an inline name shared through name().
std::optional<uint32_t> BlockBuilder::parseNameRef(Arguments& args) {
    if (args.takeWord("*")) {
        return 0u;
    }
    if (isIndexToken(args.peek())) {
        return parseIndex(args, "a name");
    }
    auto entry = parseNameValue(args);
    if (!entry) {
        return std::nullopt;
    }
    return name(*entry);
}

std::optional<BlockName> BlockBuilder::parseNameValue(Arguments& args) {
    const Token* token = args.peek();
    if (token && token->kind == TokenKind::String) {
        // "pkg.Local" is the qualified name of Local in the package namespace of pkg.
        args.take();
        const std::string& text = token->text;
        // Splits at the last dot: "a.b.C" gives package "a.b" and local "C"; with no dot the
        // package is "" and the whole text is the local name.
        const size_t dot = text.rfind('.');
        const std::string package = dot == std::string::npos ? std::string() : text.substr(0, dot);
        const std::string local = dot == std::string::npos ? text : text.substr(dot + 1);
        // The package namespace and both strings are shared entries, so every use of one package
        // reuses one namespace entry.
        const uint32_t ns = namespaceEntry(namespace_kind::kPackage, string(package));
        return BlockName{name_kind::kQualified, {ns, string(local), 0}, std::nullopt};
    }
    // Any other form starts with a name kind word followed by a parenthesised operand list.
    auto kind = token && token->kind == TokenKind::Word ? nameKindOfWord(token->text) : std::nullopt;
    if (!kind) {
        args.expected("a name: \"pkg.Name\", qname(NS, \"local\"), multiname(...), ..., '*' or #INDEX");
        return std::nullopt;
    }
    args.take();
    if (!args.takePunctuation('(')) {
        args.expected("'('");
        return std::nullopt;
    }
    BlockName entry{*kind, {0, 0, 0}, std::nullopt};
    std::optional<uint32_t> first;
    // second starts at 0 so kinds with one operand pass the check below; kinds with two reset it
    // to nullopt when the comma is missing.
    std::optional<uint32_t> second = 0u;
    switch (*kind) {
    case name_kind::kQualified:
    case name_kind::kQualifiedAttribute:
        first = parseNamespaceRef(args);
        // The second operand is parsed only when the first succeeded and a comma follows.
        second = first && args.takePunctuation(',') ? parseStringRef(args) : std::nullopt;
        break;
    case name_kind::kMultiname:
    case name_kind::kMultinameAttribute:
        first = parseStringRef(args);
        second = first && args.takePunctuation(',') ? parseNamespaceSetRef(args) : std::nullopt;
        break;
    case name_kind::kRuntimeQualified:
    case name_kind::kRuntimeQualifiedAttribute:
        first = parseStringRef(args);
        break;
    case name_kind::kMultinameLate:
    case name_kind::kMultinameLateAttribute:
        first = parseNamespaceSetRef(args);
        break;
    case name_kind::kTypeName:
        first = parseNameRef(args);
        second = first && args.takePunctuation(',') ? parseNameRef(args) : std::nullopt;
        break;
    // The remaining kinds take no operands, so e.g. rtqname_late() gives fields {0, 0, 0}.
    default:
        first = 0u;
        break;
    }
    if (!first || !second) {
        // If an operand parser already reported an error, that message stands; otherwise the only
        // failure left is a missing comma.
        if (!args.context().failed()) {
            args.expected("','");
        }
        return std::nullopt;
    }
    if (!args.takePunctuation(')')) {
        args.expected("')'");
        return std::nullopt;
    }
    // Type names store the base name first, a fixed 1 in the middle and the parameter name last;
    // other kinds keep their operands in the first two fields.
    if (*kind == name_kind::kTypeName) {
        entry.fields = {*first, 1, *second};
    } else {
        entry.fields = {*first, *second, 0};
    }
    return entry;
}

std::optional<uint32_t> BlockBuilder::parseIntegerRef(Arguments& args) {
    if (isIndexToken(args.peek())) {
        return parseIndex(args, "an integer");
    }
    // Accepts both signed and unsigned 32-bit spellings.
    auto value = args.integer("an integer or #INDEX", INT32_MIN, UINT32_MAX);
    if (!value) {
        return std::nullopt;
    }
    // Values above INT32_MAX wrap through uint32_t: 4294967295 is stored as -1, and "int -1"
    // shares that entry.
    return integer(static_cast<int32_t>(static_cast<uint32_t>(*value)));
}

std::optional<uint32_t> BlockBuilder::parseUnsignedRef(Arguments& args) {
    if (isIndexToken(args.peek())) {
        return parseIndex(args, "an unsigned integer");
    }
    // Unsigned values keep their own pool, separate from the signed one.
    auto value = args.integer("an unsigned integer or #INDEX", 0, UINT32_MAX);
    if (!value) {
        return std::nullopt;
    }
    return unsignedInteger(static_cast<uint32_t>(*value));
}

std::optional<uint64_t> BlockBuilder::parseDoubleValue(Arguments& args) {
    if (args.takeWord("bits")) {
        const Token* token = args.peek();
        std::optional<uint64_t> bits;
        // Only "0x" plus 1 to 16 hex digits is accepted, so the result always fits 64 bits.
        if (token && token->text.size() > 2 && token->text.size() <= 18 && token->text.rfind("0x", 0) == 0) {
            bits = 0;
            for (char c : std::string_view(token->text).substr(2)) {
                const int digit = hexDigitValue(c);
                // Once a non-hex digit is seen bits stays nullopt for the rest of the loop; e.g.
                // "0x1F" gives 31 and "0x1G" fails.
                bits = digit < 0 || !bits
                           ? std::nullopt
                           : std::optional<uint64_t>(*bits * 16 + static_cast<uint64_t>(digit));
            }
        }
        if (!bits) {
            args.expected("a bit pattern 0xHHHHHHHHHHHHHHHH");
            return std::nullopt;
        }
        args.take();
        return bits;
    }
    // The range is limited to finite doubles.
    auto value = args.decimal("a double or 'bits 0xHEX'", -1.7976931348623157e308, 1.7976931348623157e308);
    if (!value) {
        return std::nullopt;
    }
    uint64_t bits = 0;
    // The pool is keyed by bit pattern, so 0.0 and -0.0 become separate entries.
    std::memcpy(&bits, &*value, sizeof bits);
    return bits;
}

std::optional<uint32_t> BlockBuilder::parseDoubleRef(Arguments& args) {
    if (isIndexToken(args.peek())) {
        return parseIndex(args, "a double");
    }
    auto bits = parseDoubleValue(args);
    if (!bits) {
        return std::nullopt;
    }
    return doubleBits(*bits);
}

std::optional<BlockValue> BlockBuilder::parseValue(Arguments& args) {
    const Token* token = args.peek();
    if (token && token->kind == TokenKind::String) {
        // A string literal always yields an entry here, since string() cannot fail.
        auto index = parseStringRef(args);
        return BlockValue{*index, value_kind::kString};
    }
    struct Constant {
        std::string_view word;
        uint8_t kind;
    };
    for (Constant constant : {Constant{"false", value_kind::kFalse}, Constant{"true", value_kind::kTrue},
                              Constant{"null", value_kind::kNull}}) {
        if (args.takeWord(constant.word)) {
            // For true, false and null the index field is set to the kind byte as well.
            return BlockValue{constant.kind, constant.kind};
        }
    }
    std::optional<uint32_t> index;
    uint8_t kind = 0;
    if (args.takeWord("int")) {
        index = parseIntegerRef(args);
        kind = value_kind::kInt;
    } else if (args.takeWord("uint")) {
        index = parseUnsignedRef(args);
        kind = value_kind::kUint;
    } else if (args.takeWord("double")) {
        index = parseDoubleRef(args);
        kind = value_kind::kDouble;
    } else if (args.takeWord("namespace")) {
        index = parseNamespaceRef(args);
        // The namespace value must be a real entry: '*' (0), an index past the pool and raw
        // entries are refused.
        if (index &&
            (*index == 0 || *index > m_model.namespaces.size() || m_model.namespaces[*index - 1].raw)) {
            args.error("a namespace value needs a namespace entry; write 'value KIND INDEX' for others");
            return std::nullopt;
        }
        // The value's kind is the referenced namespace's own kind byte.
        kind = index ? m_model.namespaces[*index - 1].kind : 0;
    } else if (args.takeWord("value")) {
        // The escape hatch: any kind byte from 0 to 255 with an explicit #N, checked no further.
        auto raw = args.integer("a value kind byte", 0, 255);
        if (!raw) {
            return std::nullopt;
        }
        kind = static_cast<uint8_t>(*raw);
        index = parseIndex(args, "a value index #N");
    } else {
        args.expected("a value: \"text\", int N, uint N, double X, namespace NS, true, false, null or "
                      "value KIND #INDEX");
        return std::nullopt;
    }
    if (!index) {
        return std::nullopt;
    }
    return BlockValue{*index, kind};
}

} // namespace vexel::assembler
