// BlockBuilder: the assembler's side of a bytecode block being built.
//
// It owns the BlockModel and the symbols of the source: method, class and metadata labels, and
// the constant pools built from the values the source writes. A value written in the source
// (a string, a name, an integer ...) takes the first pool entry that holds it, or a new entry
// at the end of its pool; explicit pool lines append an entry always, so a block can hold the
// same value twice. Private namespaces are never shared between classes: `private "x"` written
// inside a class (or in a body of one of its methods) is that class's own entry. `#N` stands
// for index N of whatever the position refers to, and `*` for index 0.
//
// The parse functions read one reference from the statement's arguments; each reports its
// error through the arguments and returns nothing on failure.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "vexel-asm/arguments.h"
#include "vexel-asm/block_model.h"

namespace vexel::assembler {

class BlockBuilder {
public:
    BlockModel& model() { return m_model; }

    // Pool entries for values, shared (first entry that holds the value) or appended.
    uint32_t string(const std::string& text);
    uint32_t integer(int32_t value);
    uint32_t unsignedInteger(uint32_t value);
    uint32_t doubleBits(uint64_t bits);
    uint32_t namespaceEntry(uint8_t kind, uint32_t uri);
    uint32_t namespaceSet(const std::vector<uint32_t>& members);
    uint32_t name(const BlockName& entry);

    // Explicit pool lines: always a new entry, which later values may share (private
    // namespaces excepted: those are reached by index only).
    uint32_t appendString(const std::string& text);
    uint32_t appendInteger(int32_t value);
    uint32_t appendUnsigned(uint32_t value);
    uint32_t appendDouble(uint64_t bits);
    uint32_t appendNamespace(const BlockNamespace& entry);
    uint32_t appendNamespaceSet(const BlockNamespaceSet& entry);
    uint32_t appendName(const BlockName& entry);

    // The class whose private namespaces `private "x"` means now; -1 for the block's own.
    void setPrivateScope(int64_t scope) { m_privateScope = scope; }
    int64_t privateScope() const { return m_privateScope; }
    // The class that binds a method (initialiser or trait), for the private scope of its body.
    void setMethodOwner(uint32_t method, int64_t owner) { m_methodOwners.emplace(method, owner); }
    int64_t methodOwner(uint32_t method) const {
        auto at = m_methodOwners.find(method);
        return at == m_methodOwners.end() ? -1 : at->second;
    }

    // Labels. define* report a label given twice; the references accept a label or #N.
    bool defineMethod(Arguments& args, const std::string& label, uint32_t index);
    bool defineClass(Arguments& args, const std::string& label, uint32_t index);
    bool defineMetadata(Arguments& args, const std::string& label, uint32_t index);

    std::optional<uint32_t> parseIndex(Arguments& args, std::string_view what);
    std::optional<uint32_t> parseStringRef(Arguments& args);
    std::optional<uint32_t> parseNamespaceRef(Arguments& args);
    std::optional<uint32_t> parseNamespaceSetRef(Arguments& args);
    std::optional<uint32_t> parseNameRef(Arguments& args);
    std::optional<BlockValue> parseValue(Arguments& args);
    std::optional<uint32_t> parseIntegerRef(Arguments& args);
    std::optional<uint32_t> parseUnsignedRef(Arguments& args);
    std::optional<uint32_t> parseDoubleRef(Arguments& args);
    std::optional<uint32_t> parseMethodRef(Arguments& args);
    std::optional<uint32_t> parseClassRef(Arguments& args);
    std::optional<uint32_t> parseMetadataRef(Arguments& args);
    // A parenthesised, comma-separated list: "(" ITEM, ... ")", possibly empty.
    template <class Parse> bool parseList(Arguments& args, std::vector<uint32_t>& out, Parse parse);

    // Entries as values, for explicit pool lines.
    std::optional<BlockName> parseNameValue(Arguments& args);
    std::optional<std::vector<uint32_t>> parseNamespaceSetValue(Arguments& args);
    // The namespace set entries as values (the contents of `[NS, ...]`).
    std::optional<BlockNamespace> parseNamespaceValue(Arguments& args);
    // A double written as a decimal or as `bits 0xHEX`.
    std::optional<uint64_t> parseDoubleValue(Arguments& args);

private:
    std::optional<uint32_t> labelRef(Arguments& args,
                                     const std::map<std::string, uint32_t, std::less<>>& labels,
                                     std::string_view what);
    bool defineLabel(Arguments& args, std::map<std::string, uint32_t, std::less<>>& labels,
                     const std::string& label, uint32_t index, std::string_view what);

    BlockModel m_model;
    std::unordered_map<std::string, uint32_t> m_strings;
    std::map<int32_t, uint32_t> m_ints;
    std::map<uint32_t, uint32_t> m_uints;
    std::map<uint64_t, uint32_t> m_doubles;
    std::map<std::pair<uint8_t, uint32_t>, uint32_t> m_namespaces;
    std::map<std::pair<uint32_t, int64_t>, uint32_t> m_privateNamespaces;
    std::map<std::vector<uint32_t>, uint32_t> m_namespaceSets;
    std::map<std::tuple<uint8_t, uint32_t, uint32_t, uint32_t>, uint32_t> m_names;
    std::map<std::string, uint32_t, std::less<>> m_methodLabels;
    std::map<std::string, uint32_t, std::less<>> m_classLabels;
    std::map<std::string, uint32_t, std::less<>> m_metadataLabels;
    std::map<uint32_t, int64_t> m_methodOwners;
    int64_t m_privateScope = -1;
};

template <class Parse>
bool BlockBuilder::parseList(Arguments& args, std::vector<uint32_t>& out, Parse parse) {
    if (!args.takePunctuation('(')) {
        return args.expected("'('");
    }
    if (args.takePunctuation(')')) {
        return true;
    }
    do {
        auto item = parse(args);
        if (!item) {
            return false;
        }
        out.push_back(*item);
    } while (args.takePunctuation(','));
    return args.takePunctuation(')') || args.expected("',' or ')'");
}

// The namespace kind of a word ("package" -> 22); nullopt for other words.
std::optional<uint8_t> namespaceKindOfWord(std::string_view word);
std::string_view wordOfNamespaceKind(uint8_t kind);
// The name kind of a word ("qname" -> 7) and back.
std::optional<uint8_t> nameKindOfWord(std::string_view word);
std::string_view wordOfNameKind(uint8_t kind);

} // namespace vexel::assembler
