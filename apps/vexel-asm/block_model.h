// BlockModel: a bytecode block as plain data, one field per field of the block format.
//
// The assembler fills a model from source and BlockWriter turns it into bytes; BlockReader
// fills one from bytes for the disassembler. Indices are kept as written (pool indices, method
// and class indices), so a model can hold any index, also a wrong one. Items that the source
// wrote as raw bytes keep them in `raw` and are written as they are. Method bodies keep their
// code as bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexel::assembler {

// Sections and lists whose count the source may force (to write a wrong count on purpose).
enum class BlockCount : uint8_t {
    Ints,
    Uints,
    Doubles,
    Strings,
    Namespaces,
    NamespaceSets,
    Names,
    Methods,
    Metadata,
    Classes,
    Scripts,
    Bodies,
};
inline constexpr size_t kBlockCountKinds = 12;

// The header version that the reader accepts: 46.16.
inline constexpr uint16_t kBlockMajorVersion = 46;
inline constexpr uint16_t kBlockMinorVersion = 16;

// Namespace kinds.
namespace namespace_kind {
inline constexpr uint8_t kPrivate = 5;
inline constexpr uint8_t kPublic = 8;
inline constexpr uint8_t kPackage = 22;
inline constexpr uint8_t kInternal = 23;
inline constexpr uint8_t kProtected = 24;
inline constexpr uint8_t kExplicit = 25;
inline constexpr uint8_t kStaticProtected = 26;
} // namespace namespace_kind

// Name kinds.
namespace name_kind {
inline constexpr uint8_t kQualified = 7;
inline constexpr uint8_t kQualifiedAttribute = 13;
inline constexpr uint8_t kMultiname = 9;
inline constexpr uint8_t kMultinameAttribute = 14;
inline constexpr uint8_t kRuntimeQualified = 15;
inline constexpr uint8_t kRuntimeQualifiedAttribute = 16;
inline constexpr uint8_t kRuntimeQualifiedLate = 17;
inline constexpr uint8_t kRuntimeQualifiedLateAttribute = 18;
inline constexpr uint8_t kMultinameLate = 27;
inline constexpr uint8_t kMultinameLateAttribute = 28;
inline constexpr uint8_t kTypeName = 29;
} // namespace name_kind

// Value kinds of optional parameter values and slot defaults.
namespace value_kind {
inline constexpr uint8_t kString = 1;
inline constexpr uint8_t kInt = 3;
inline constexpr uint8_t kUint = 4;
inline constexpr uint8_t kDouble = 6;
inline constexpr uint8_t kFalse = 10;
inline constexpr uint8_t kTrue = 11;
inline constexpr uint8_t kNull = 12;
} // namespace value_kind

// Trait kinds (the low four bits of the kind byte) and attribute bits.
namespace trait_kind {
inline constexpr uint8_t kSlot = 0;
inline constexpr uint8_t kMethod = 1;
inline constexpr uint8_t kGetter = 2;
inline constexpr uint8_t kSetter = 3;
inline constexpr uint8_t kClass = 4;
inline constexpr uint8_t kConst = 6;
inline constexpr uint8_t kFinal = 0x10;
inline constexpr uint8_t kOverride = 0x20;
inline constexpr uint8_t kMetadata = 0x40;
} // namespace trait_kind

// Signature flags.
namespace method_flag {
inline constexpr uint8_t kArguments = 0x01;
inline constexpr uint8_t kActivation = 0x02;
inline constexpr uint8_t kRest = 0x04;
inline constexpr uint8_t kOptional = 0x08;
inline constexpr uint8_t kIgnoreRest = 0x10;
inline constexpr uint8_t kNative = 0x20;
inline constexpr uint8_t kSetDxns = 0x40;
inline constexpr uint8_t kParamNames = 0x80;
} // namespace method_flag

// Instance flags.
namespace instance_flag {
inline constexpr uint8_t kSealed = 0x01;
inline constexpr uint8_t kFinal = 0x02;
inline constexpr uint8_t kInterface = 0x04;
inline constexpr uint8_t kProtected = 0x08;
} // namespace instance_flag

// The number of u30 fields that follow the kind byte of a name entry; -1 for unknown kinds.
constexpr int nameFieldCount(uint8_t kind) {
    switch (kind) {
    case name_kind::kQualified:
    case name_kind::kQualifiedAttribute:
    case name_kind::kMultiname:
    case name_kind::kMultinameAttribute:
        return 2;
    case name_kind::kRuntimeQualified:
    case name_kind::kRuntimeQualifiedAttribute:
    case name_kind::kMultinameLate:
    case name_kind::kMultinameLateAttribute:
        return 1;
    case name_kind::kRuntimeQualifiedLate:
    case name_kind::kRuntimeQualifiedLateAttribute:
        return 0;
    case name_kind::kTypeName:
        return 3;
    default:
        return -1;
    }
}

// The values a name of this kind takes from the operand stack at run time.
constexpr int runtimeNameParts(uint8_t kind) {
    switch (kind) {
    case name_kind::kRuntimeQualified:
    case name_kind::kRuntimeQualifiedAttribute:
    case name_kind::kMultinameLate:
    case name_kind::kMultinameLateAttribute:
        return 1;
    case name_kind::kRuntimeQualifiedLate:
    case name_kind::kRuntimeQualifiedLateAttribute:
        return 2;
    default:
        return 0;
    }
}

struct BlockNamespace {
    uint8_t kind = namespace_kind::kPackage;
    uint32_t uri = 0; // string index, 0 = none
    std::optional<std::vector<uint8_t>> raw;
    bool operator==(const BlockNamespace&) const = default;
};

struct BlockNamespaceSet {
    std::vector<uint32_t> members; // namespace indices
    std::optional<std::vector<uint8_t>> raw;
    bool operator==(const BlockNamespaceSet&) const = default;
};

// A name entry: the kind and its fields in the order of the format (a type name's fields are
// the generic's name, the parameter count and the parameter's name).
struct BlockName {
    uint8_t kind = name_kind::kQualified;
    std::array<uint32_t, 3> fields{};
    std::optional<std::vector<uint8_t>> raw;
    bool operator==(const BlockName&) const = default;
};

struct BlockValue {
    uint32_t index = 0;
    uint8_t kind = 0;
};

struct BlockMethod {
    uint32_t returnType = 0;
    std::vector<uint32_t> paramTypes;
    uint32_t name = 0;
    uint8_t flags = 0;
    std::vector<BlockValue> optional; // written when flags has kOptional
    std::vector<uint32_t> paramNames; // written when flags has kParamNames
    std::optional<std::vector<uint8_t>> raw;
};

struct BlockMetadata {
    uint32_t name = 0;
    std::vector<uint32_t> keys;
    std::vector<uint32_t> values; // as many as keys
};

struct BlockTrait {
    uint32_t name = 0;
    uint8_t kindByte = 0;
    uint32_t id = 0;     // slot id or dispatch id
    uint32_t target = 0; // slot type name, class index or method index
    BlockValue value;    // slot default (kind written only when the index is not 0)
    std::vector<uint32_t> metadata;
    // A trait written raw: the name and kind byte as above, then these bytes instead of fields.
    std::optional<std::vector<uint8_t>> rawData;
};

struct BlockTraitList {
    std::vector<BlockTrait> traits;
    std::optional<uint32_t> forcedCount;
};

struct BlockInstance {
    uint32_t name = 0;
    uint32_t base = 0;
    uint8_t flags = 0;
    uint32_t protectedNamespace = 0; // written when flags has kProtected
    std::vector<uint32_t> interfaces;
    std::optional<uint32_t> forcedInterfaceCount;
    uint32_t initializer = 0;
    BlockTraitList traits;
};

struct BlockClass {
    uint32_t initializer = 0;
    BlockTraitList traits;
};

struct BlockScript {
    uint32_t initializer = 0;
    BlockTraitList traits;
};

struct BlockException {
    uint32_t from = 0;
    uint32_t to = 0;
    uint32_t target = 0;
    uint32_t type = 0;
    uint32_t variable = 0;
};

struct BlockBody {
    uint32_t method = 0;
    uint32_t maxStack = 0;
    uint32_t localCount = 0;
    uint32_t initScopeDepth = 0;
    uint32_t maxScopeDepth = 0;
    std::optional<uint32_t> forcedCodeLength;
    std::vector<uint8_t> code;
    std::vector<BlockException> exceptions;
    std::optional<uint32_t> forcedExceptionCount;
    BlockTraitList traits;
};

struct BlockModel {
    uint16_t minorVersion = kBlockMinorVersion;
    uint16_t majorVersion = kBlockMajorVersion;
    // Pools without their implicit entry 0: element i is entry i + 1.
    std::vector<int32_t> ints;
    std::vector<uint32_t> uints;
    std::vector<uint64_t> doubles; // bit patterns
    std::vector<std::string> strings;
    std::vector<BlockNamespace> namespaces;
    std::vector<BlockNamespaceSet> namespaceSets;
    std::vector<BlockName> names;
    std::vector<BlockMethod> methods;
    std::vector<BlockMetadata> metadata;
    std::vector<BlockInstance> instances;
    std::vector<BlockClass> classes; // as many as instances
    std::vector<BlockScript> scripts;
    std::vector<BlockBody> bodies;
    std::array<std::optional<uint32_t>, kBlockCountKinds> forcedCounts{};
    // Edits of the finished bytes: overwritten ranges, then a cut, then bytes appended.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> patches;
    std::optional<uint32_t> truncateAt;
    std::vector<uint8_t> appended;

    std::optional<uint32_t>& forcedCount(BlockCount which) {
        return forcedCounts[static_cast<size_t>(which)];
    }
    const std::optional<uint32_t>& forcedCount(BlockCount which) const {
        return forcedCounts[static_cast<size_t>(which)];
    }
};

} // namespace vexel::assembler
