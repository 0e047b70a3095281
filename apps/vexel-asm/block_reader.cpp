// BlockReader: a block's bytes as a BlockModel, with bounded reads and clear errors.
#include "vexel-asm/block_reader.h"

#include <string_view>

#include "vexel-asm/block_bytes.h"

namespace vexel::assembler {
namespace {

// Reads one block front to back in a fixed section order; each read method returns false at the
// first problem. Callers stop at that point and pass the false upward, so the first message
// recorded is the one reported.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : m_in(bytes) {}

    bool failed() const { return !m_error.empty(); }
    const std::string& error() const { return m_error; }

    // Keeps only the first message, so the false that callers pass upward never overwrites it. The
    // message carries the offset at the moment of failure. It always returns false, so it fits
    // both `return fail(...)` and the `ok || fail(...)` pattern.
    bool fail(std::string_view what) {
        if (m_error.empty()) {
            m_error = "offset " + std::to_string(m_in.position()) + ": " + std::string(what);
        }
        return false;
    }

    // A varint that must lie inside the block.
    bool varint(uint32_t& value, std::string_view what) {
        // The read happens first and m_in.failed() is checked afterwards. A successful read
        // short-circuits to true; otherwise the "runs past the end" message is recorded and false
        // is returned.
        value = m_in.varint();
        return !m_in.failed() || fail(std::string(what) + " runs past the end of the block");
    }
    bool u8(uint8_t& value, std::string_view what) {
        value = m_in.u8();
        return !m_in.failed() || fail(std::string(what) + " runs past the end of the block");
    }
    // A count of items of at least `minimumBytes` bytes each, checked against the bytes left.
    bool count(uint32_t& value, std::string_view what, size_t minimumBytes = 1) {
        if (!varint(value, what)) {
            return false;
        }
        // Multiplies in 64 bits so that a huge count times minimumBytes cannot wrap. For example,
        // 1000 doubles at 8 bytes each need 8000 bytes left. This check, made before any resize,
        // is what bounds every allocation driven by a count.
        if (static_cast<uint64_t>(value) * minimumBytes > m_in.remaining()) {
            return fail(std::string(what) + " " + std::to_string(value) + " is more than the bytes left");
        }
        return true;
    }
    // A pool count: entries 1 ... count - 1 follow.
    bool poolCount(uint32_t& entries, std::string_view what, size_t minimumBytes,
                   std::optional<uint32_t>& forced) {
        uint32_t value = 0;
        if (!count(value, what, minimumBytes)) {
            return false;
        }
        // The stored count includes the unused entry 0. Counts 0 and 1 both give no entries, and a
        // count of 3 gives two entries.
        entries = value == 0 ? 0 : value - 1;
        // A count of 1 reads as an empty pool; keep it so the pool is written the same way again.
        if (value == 1) {
            // Only a count of 1 is recorded; a count of 0 leaves `forced` as it was.
            forced = value;
        }
        return true;
    }

    bool pools(BlockModel& model) {
        uint32_t n = 0;
        // The forced count is passed as a reference into the model, so poolCount can record a
        // count of 1 there. Each varint is converted to int32_t, so 0xFFFFFFFF reads as -1.
        if (!poolCount(n, "integer count", 1, model.forcedCount(BlockCount::Ints))) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t value = 0;
            if (!varint(value, "an integer")) {
                return false;
            }
            model.ints.push_back(static_cast<int32_t>(value));
        }
        if (!poolCount(n, "unsigned count", 1, model.forcedCount(BlockCount::Uints))) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t value = 0;
            if (!varint(value, "an unsigned integer")) {
                return false;
            }
            model.uints.push_back(value);
        }
        // The count was checked at 8 bytes per entry against the bytes left, so these d64 reads
        // stay inside the block without a check per read.
        if (!poolCount(n, "double count", 8, model.forcedCount(BlockCount::Doubles))) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            model.doubles.push_back(m_in.d64());
        }
        if (!poolCount(n, "string count", 1, model.forcedCount(BlockCount::Strings))) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t length = 0;
            // Checking the length at one byte each ensures it is no more than the bytes left, so
            // bytes(length) stays in range. The bytes are stored as they are, with no text check.
            if (!count(length, "string length")) {
                return false;
            }
            auto bytes = m_in.bytes(length);
            model.strings.emplace_back(bytes.begin(), bytes.end());
        }
        // The namespace and name pools follow the strings in the byte layout; the order of these
        // calls is the order of the bytes.
        return namespacePools(model) && names(model);
    }

    bool namespacePools(BlockModel& model) {
        uint32_t n = 0;
        // Each namespace is at least 2 bytes: a kind byte and a varint.
        if (!poolCount(n, "namespace count", 2, model.forcedCount(BlockCount::Namespaces))) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            BlockNamespace entry;
            if (!u8(entry.kind, "a namespace") || !varint(entry.uri, "a namespace")) {
                return false;
            }
            model.namespaces.push_back(entry);
        }
        if (!poolCount(n, "namespace set count", 1, model.forcedCount(BlockCount::NamespaceSets))) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            BlockNamespaceSet entry;
            uint32_t members = 0;
            if (!count(members, "namespace set size")) {
                return false;
            }
            // The member count was checked at one byte each before this resize.
            entry.members.resize(members);
            for (uint32_t& member : entry.members) {
                if (!varint(member, "a namespace set")) {
                    return false;
                }
            }
            model.namespaceSets.push_back(std::move(entry));
        }
        return true;
    }

    bool names(BlockModel& model) {
        uint32_t n = 0;
        if (!poolCount(n, "name count", 1, model.forcedCount(BlockCount::Names))) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            BlockName entry;
            if (!u8(entry.kind, "a name")) {
                return false;
            }
            // nameFieldCount gives how many varint fields follow for this kind. A negative result
            // stops the reading, because the size of the entry cannot be known. The entry number
            // in the message counts from 1, like pool indices.
            const int fields = nameFieldCount(entry.kind);
            if (fields < 0) {
                return fail("name " + std::to_string(i + 1) + " has the unknown kind " +
                            std::to_string(entry.kind));
            }
            for (int f = 0; f < fields; ++f) {
                if (!varint(entry.fields[static_cast<size_t>(f)], "a name")) {
                    return false;
                }
            }
            model.names.push_back(entry);
        }
        return true;
    }

    bool methods(BlockModel& model) {
        uint32_t n = 0;
        // Each method is counted as at least 4 bytes: parameter count, return type, name and
        // flags.
        if (!count(n, "method count", 4)) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            BlockMethod method;
            uint32_t params = 0;
            if (!count(params, "parameter count") || !varint(method.returnType, "a signature")) {
                return false;
            }
            method.paramTypes.resize(params);
            for (uint32_t& type : method.paramTypes) {
                if (!varint(type, "a parameter type")) {
                    return false;
                }
            }
            if (!varint(method.name, "a signature") || !u8(method.flags, "a signature")) {
                return false;
            }
            // Optional values are present only when the flag is set. Each one is an index varint
            // plus a kind byte, hence 2 bytes in the count.
            if (method.flags & method_flag::kOptional) {
                uint32_t optional = 0;
                if (!count(optional, "optional value count", 2)) {
                    return false;
                }
                method.optional.resize(optional);
                for (BlockValue& value : method.optional) {
                    if (!varint(value.index, "an optional value") || !u8(value.kind, "an optional value")) {
                        return false;
                    }
                }
            }
            if (method.flags & method_flag::kParamNames) {
                // Reuses the parameter count, which has already been bounded.
                method.paramNames.resize(params);
                for (uint32_t& name : method.paramNames) {
                    if (!varint(name, "a parameter name")) {
                        return false;
                    }
                }
            }
            model.methods.push_back(std::move(method));
        }
        return true;
    }

    bool metadata(BlockModel& model) {
        uint32_t n = 0;
        // Each entry is at least 2 bytes: the name and the item count.
        if (!count(n, "metadata count", 2)) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            BlockMetadata entry;
            uint32_t items = 0;
            if (!varint(entry.name, "a metadata entry") || !count(items, "metadata item count", 2)) {
                return false;
            }
            // The layout holds all the keys first and then all the values, not key–value pairs, so
            // both vectors are sized before the two loops.
            entry.keys.resize(items);
            entry.values.resize(items);
            for (uint32_t& key : entry.keys) {
                if (!varint(key, "a metadata key")) {
                    return false;
                }
            }
            for (uint32_t& value : entry.values) {
                if (!varint(value, "a metadata value")) {
                    return false;
                }
            }
            model.metadata.push_back(std::move(entry));
        }
        return true;
    }

    bool traits(BlockTraitList& list) {
        uint32_t n = 0;
        if (!count(n, "trait count", 3)) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            BlockTrait trait;
            if (!varint(trait.name, "a trait") || !u8(trait.kindByte, "a trait")) {
                return false;
            }
            // The low four bits hold the kind; the upper bits carry attributes such as kMetadata.
            // Kind 5 and any kind above kConst stop the reading.
            const uint8_t kind = trait.kindByte & 0x0F;
            if (kind == 5 || kind > trait_kind::kConst) {
                return fail("a trait has the unsupported kind " + std::to_string(kind));
            }
            if (!varint(trait.id, "a trait") || !varint(trait.target, "a trait")) {
                return false;
            }
            if (kind == trait_kind::kSlot || kind == trait_kind::kConst) {
                if (!varint(trait.value.index, "a slot value")) {
                    return false;
                }
                // The value's kind byte is present only for a nonzero index; index 0 leaves
                // value.kind at its default.
                if (trait.value.index != 0 && !u8(trait.value.kind, "a slot value")) {
                    return false;
                }
            }
            // The metadata bit is tested on the full kind byte, not on the masked kind.
            if (trait.kindByte & trait_kind::kMetadata) {
                uint32_t entries = 0;
                if (!count(entries, "trait metadata count")) {
                    return false;
                }
                trait.metadata.resize(entries);
                for (uint32_t& index : trait.metadata) {
                    if (!varint(index, "trait metadata")) {
                        return false;
                    }
                }
            }
            list.traits.push_back(std::move(trait));
        }
        return true;
    }

    bool classes(BlockModel& model) {
        uint32_t n = 0;
        // Each class is counted as at least 10 bytes, covering its instance part and its class
        // part together.
        if (!count(n, "class count", 10)) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            BlockInstance instance;
            uint32_t interfaces = 0;
            if (!varint(instance.name, "an instance") || !varint(instance.base, "an instance") ||
                !u8(instance.flags, "an instance")) {
                return false;
            }
            // A protected namespace is present only when that flag is set.
            if ((instance.flags & instance_flag::kProtected) &&
                !varint(instance.protectedNamespace, "a protected namespace")) {
                return false;
            }
            if (!count(interfaces, "interface count")) {
                return false;
            }
            instance.interfaces.resize(interfaces);
            for (uint32_t& name : instance.interfaces) {
                if (!varint(name, "an interface")) {
                    return false;
                }
            }
            if (!varint(instance.initializer, "an instance") || !traits(instance.traits)) {
                return false;
            }
            model.instances.push_back(std::move(instance));
        }
        // All the class parts follow all the instance parts, with the same count n, so
        // instances[i] and classes[i] belong together by index.
        for (uint32_t i = 0; i < n; ++i) {
            BlockClass entry;
            if (!varint(entry.initializer, "a class") || !traits(entry.traits)) {
                return false;
            }
            model.classes.push_back(std::move(entry));
        }
        return true;
    }

    bool scripts(BlockModel& model) {
        uint32_t n = 0;
        if (!count(n, "script count", 2)) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            BlockScript script;
            if (!varint(script.initializer, "a script") || !traits(script.traits)) {
                return false;
            }
            model.scripts.push_back(std::move(script));
        }
        return true;
    }

    bool bodies(BlockModel& model) {
        uint32_t n = 0;
        // Eight fields at least one byte each; the code may be empty (a broken body).
        if (!count(n, "body count", 8)) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            BlockBody body;
            uint32_t codeLength = 0;
            if (!varint(body.method, "a body") || !varint(body.maxStack, "a body") ||
                !varint(body.localCount, "a body") || !varint(body.initScopeDepth, "a body") ||
                !varint(body.maxScopeDepth, "a body") || !count(codeLength, "code length")) {
                return false;
            }
            // This is in range because the code length was checked against the bytes left.
            auto code = m_in.bytes(codeLength);
            body.code.assign(code.begin(), code.end());
            uint32_t exceptions = 0;
            // Each exception entry is five varints, so at least 5 bytes.
            if (!count(exceptions, "exception count", 5)) {
                return false;
            }
            body.exceptions.resize(exceptions);
            for (BlockException& entry : body.exceptions) {
                if (!varint(entry.from, "an exception") || !varint(entry.to, "an exception") ||
                    !varint(entry.target, "an exception") || !varint(entry.type, "an exception") ||
                    !varint(entry.variable, "an exception")) {
                    return false;
                }
            }
            if (!traits(body.traits)) {
                return false;
            }
            model.bodies.push_back(std::move(body));
        }
        return true;
    }

    bool header(BlockModel& model) {
        // Reading starts at position 0, so checking the total size is enough to keep the two u16
        // reads in range.
        if (m_in.size() < 4) {
            return fail("a block needs at least 4 bytes");
        }
        model.minorVersion = m_in.u16();
        model.majorVersion = m_in.u16();
        return true;
    }

    bool atEnd() {
        // Trailing bytes are an error, so a successful read consumes the whole input exactly.
        return m_in.atEnd() || fail(std::to_string(m_in.remaining()) + " bytes after the last method body");
    }

private:
    BlockByteReader m_in;
    std::string m_error;
};

} // namespace

// The && chain runs the sections in byte order and stops at the first failure. On failure the
// model keeps whatever was read so far, and error is filled only then.
BlockReadResult readBlock(std::span<const uint8_t> bytes) {
    BlockReadResult result;
    Reader reader(bytes);
    BlockModel& model = result.model;
    result.ok = reader.header(model) && reader.pools(model) && reader.methods(model) &&
                reader.metadata(model) && reader.classes(model) && reader.scripts(model) &&
                reader.bodies(model) && reader.atEnd();
    if (!result.ok) {
        result.error = reader.error();
    }
    return result;
}

} // namespace vexel::assembler
