// BlockWriter: a BlockModel as bytes, in the order of the block format.
#include "vexel-asm/block_writer.h"

#include <algorithm>

#include "vexel-asm/block_bytes.h"

namespace vexel::assembler {
namespace {

// A pool count: the entries plus the implicit entry 0 (an empty pool is written as 0).
uint32_t poolCount(const BlockModel& model, BlockCount which, size_t entries) {
    // A forced count is written as it stands, in place of the computed one. All the entries that
    // follow are still written, so the count and the list can disagree.
    const auto& forced = model.forcedCount(which);
    if (forced) {
        return *forced;
    }
    // A non-empty pool's count includes the implicit entry 0, which is never written: 3 strings
    // give 4. An empty pool gives 0, not 1.
    return entries == 0 ? 0 : static_cast<uint32_t>(entries + 1);
}

// Lists have no implicit entry, so the count equals the entries: 3 methods give 3, unless a forced
// count replaces it.
uint32_t listCount(const BlockModel& model, BlockCount which, size_t entries) {
    const auto& forced = model.forcedCount(which);
    return forced ? *forced : static_cast<uint32_t>(entries);
}

void writeTraits(BlockByteWriter& out, const BlockTraitList& list) {
    // The trait count, forced or counted, comes first, and every trait in the list is written
    // after it regardless.
    out.varint(list.forcedCount.value_or(static_cast<uint32_t>(list.traits.size())));
    for (const BlockTrait& trait : list.traits) {
        out.varint(trait.name);
        out.u8(trait.kindByte);
        // Raw bytes stand for everything after the kind byte, metadata included, because the
        // continue also skips the metadata step below.
        if (trait.rawData) {
            out.append(*trait.rawData);
            continue;
        }
        // Only the low four bits choose the data layout. The high bits carry flags such as
        // kMetadata, which is tested separately below.
        switch (trait.kindByte & 0x0F) {
        case trait_kind::kSlot:
        case trait_kind::kConst:
            out.varint(trait.id);
            out.varint(trait.target);
            out.varint(trait.value.index);
            // The value kind byte follows only a nonzero value index; index 0 is written alone.
            if (trait.value.index != 0) {
                out.u8(trait.value.kind);
            }
            break;
        default:
            out.varint(trait.id);
            out.varint(trait.target);
            break;
        }
        // Metadata indices and their count are written only when the kind byte has the metadata
        // flag. Otherwise trait.metadata is not written at all.
        if (trait.kindByte & trait_kind::kMetadata) {
            out.varint(static_cast<uint32_t>(trait.metadata.size()));
            for (uint32_t index : trait.metadata) {
                out.varint(index);
            }
        }
    }
}

void writeMethod(BlockByteWriter& out, const BlockMethod& method) {
    // A raw method replaces the whole entry, from the parameter count on.
    if (method.raw) {
        out.append(*method.raw);
        return;
    }
    // The parameter count comes before the return type, and the parameter types follow it.
    out.varint(static_cast<uint32_t>(method.paramTypes.size()));
    out.varint(method.returnType);
    for (uint32_t type : method.paramTypes) {
        out.varint(type);
    }
    out.varint(method.name);
    out.u8(method.flags);
    // Optional values, each an index then a kind byte, appear only when the optional flag is set.
    if (method.flags & method_flag::kOptional) {
        out.varint(static_cast<uint32_t>(method.optional.size()));
        for (const BlockValue& value : method.optional) {
            out.varint(value.index);
            out.u8(value.kind);
        }
    }
    // Parameter names carry no count of their own here. There is one varint per entry of
    // paramNames, and only under the flag.
    if (method.flags & method_flag::kParamNames) {
        for (uint32_t name : method.paramNames) {
            out.varint(name);
        }
    }
}

void writeInstance(BlockByteWriter& out, const BlockInstance& instance) {
    out.varint(instance.name);
    out.varint(instance.base);
    out.u8(instance.flags);
    // The protected namespace field is present only when the instance flag says so.
    if (instance.flags & instance_flag::kProtected) {
        out.varint(instance.protectedNamespace);
    }
    out.varint(instance.forcedInterfaceCount.value_or(static_cast<uint32_t>(instance.interfaces.size())));
    for (uint32_t name : instance.interfaces) {
        out.varint(name);
    }
    out.varint(instance.initializer);
    writeTraits(out, instance.traits);
}

void writeBody(BlockByteWriter& out, const BlockBody& body) {
    out.varint(body.method);
    out.varint(body.maxStack);
    out.varint(body.localCount);
    out.varint(body.initScopeDepth);
    out.varint(body.maxScopeDepth);
    // A forced code length is written in place of the real one, but the full code bytes still
    // follow. The exception count below works the same way.
    out.varint(body.forcedCodeLength.value_or(static_cast<uint32_t>(body.code.size())));
    out.append(body.code);
    out.varint(body.forcedExceptionCount.value_or(static_cast<uint32_t>(body.exceptions.size())));
    for (const BlockException& entry : body.exceptions) {
        out.varint(entry.from);
        out.varint(entry.to);
        out.varint(entry.target);
        out.varint(entry.type);
        out.varint(entry.variable);
    }
    writeTraits(out, body.traits);
}

void writePools(BlockByteWriter& out, const BlockModel& model) {
    out.varint(poolCount(model, BlockCount::Ints, model.ints.size()));
    for (int32_t value : model.ints) {
        // Signed ints go through uint32_t, so -1 is handed to varint as 0xFFFFFFFF.
        out.varint(static_cast<uint32_t>(value));
    }
    out.varint(poolCount(model, BlockCount::Uints, model.uints.size()));
    for (uint32_t value : model.uints) {
        out.varint(value);
    }
    out.varint(poolCount(model, BlockCount::Doubles, model.doubles.size()));
    // Doubles are kept as their 64-bit patterns and written as such by d64.
    for (uint64_t bits : model.doubles) {
        out.d64(bits);
    }
    out.varint(poolCount(model, BlockCount::Strings, model.strings.size()));
    for (const std::string& text : model.strings) {
        out.string(text);
    }
    out.varint(poolCount(model, BlockCount::Namespaces, model.namespaces.size()));
    for (const BlockNamespace& entry : model.namespaces) {
        if (entry.raw) {
            out.append(*entry.raw);
            continue;
        }
        out.u8(entry.kind);
        out.varint(entry.uri);
    }
    out.varint(poolCount(model, BlockCount::NamespaceSets, model.namespaceSets.size()));
    for (const BlockNamespaceSet& entry : model.namespaceSets) {
        if (entry.raw) {
            out.append(*entry.raw);
            continue;
        }
        out.varint(static_cast<uint32_t>(entry.members.size()));
        for (uint32_t member : entry.members) {
            out.varint(member);
        }
    }
    out.varint(poolCount(model, BlockCount::Names, model.names.size()));
    for (const BlockName& entry : model.names) {
        if (entry.raw) {
            out.append(*entry.raw);
            continue;
        }
        out.u8(entry.kind);
        // The name kind decides how many of the fields are written; the rest of the fields array
        // is not written.
        const int fields = nameFieldCount(entry.kind);
        for (int i = 0; i < fields; ++i) {
            out.varint(entry.fields[static_cast<size_t>(i)]);
        }
    }
}

} // namespace

std::vector<uint8_t> writeBlock(const BlockModel& model) {
    BlockByteWriter out;
    // The minor version comes before the major, each as u16. Then come the pools in a fixed order:
    // ints, uints, doubles, strings, namespaces, namespace sets, names.
    out.u16(model.minorVersion);
    out.u16(model.majorVersion);
    writePools(out, model);
    out.varint(listCount(model, BlockCount::Methods, model.methods.size()));
    for (const BlockMethod& method : model.methods) {
        writeMethod(out, method);
    }
    out.varint(listCount(model, BlockCount::Metadata, model.metadata.size()));
    for (const BlockMetadata& entry : model.metadata) {
        out.varint(entry.name);
        out.varint(static_cast<uint32_t>(entry.keys.size()));
        for (uint32_t key : entry.keys) {
            out.varint(key);
        }
        for (uint32_t value : entry.values) {
            out.varint(value);
        }
    }
    // The class count is taken from the instances. The class-side entries below follow all
    // instances with no count of their own, so the two lists pair by position.
    out.varint(listCount(model, BlockCount::Classes, model.instances.size()));
    for (const BlockInstance& instance : model.instances) {
        writeInstance(out, instance);
    }
    for (const BlockClass& entry : model.classes) {
        out.varint(entry.initializer);
        writeTraits(out, entry.traits);
    }
    out.varint(listCount(model, BlockCount::Scripts, model.scripts.size()));
    for (const BlockScript& script : model.scripts) {
        out.varint(script.initializer);
        writeTraits(out, script.traits);
    }
    out.varint(listCount(model, BlockCount::Bodies, model.bodies.size()));
    for (const BlockBody& body : model.bodies) {
        writeBody(out, body);
    }

    std::vector<uint8_t>& bytes = out.bytes();
    // Each patch overwrites the written bytes at its offset. A patch reaching past the end first
    // grows the block with zero bytes. Example: a 10-byte block and a 4-byte patch at offset 8
    // give 12 bytes, with bytes 8 to 11 from the patch.
    for (const auto& [offset, patch] : model.patches) {
        if (bytes.size() < offset + patch.size()) {
            bytes.resize(offset + patch.size());
        }
        std::copy(patch.begin(), patch.end(), bytes.begin() + offset);
    }
    // The cut comes after the patches, so it can remove patched bytes. A cut at or past the end
    // does nothing.
    if (model.truncateAt && *model.truncateAt < bytes.size()) {
        bytes.resize(*model.truncateAt);
    }
    // Appended bytes are added after the cut, so they always end up at the very end.
    bytes.insert(bytes.end(), model.appended.begin(), model.appended.end());
    return std::move(bytes);
}

} // namespace vexel::assembler
