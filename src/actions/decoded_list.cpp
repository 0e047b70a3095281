// DecodedList: lazy decoding of records; DecodedListCache: lookup and bound.
#include "actions/decoded_list.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "actions/action_function.h"
#include "actions/action_table.h"
#include "actions/name_table.h"

namespace vexel::actions {
namespace {

// A negative sentinel for a dense slot that has not been decoded yet; stored indices count from 0,
// so they never equal it.
constexpr int32_t kUnknown = INT32_MIN;

// A double as the value makeNumber would give when that needs no box.
bool readyNumber(double value, ScriptValue& out) {
    // Example: 3.0 becomes integer 3, while 2.5, 2147483648.0 and NaN all fail the test and are
    // kept as doubles.
    if (value == std::trunc(value) && value >= -2147483648.0 && value < 2147483648.0) {
        out = ScriptValue::integer(static_cast<int32_t>(value));
        return true;
    }
    return false;
}

// Comparisons get the NOT/IF look-ahead, whether they stand alone in decodeAt or come fused after
// a PUSH.
bool isComparison(uint8_t code) {
    switch (static_cast<ActionCode>(code)) {
    case ActionCode::EQUALS_NUM:
    case ActionCode::LESS_NUM:
    case ActionCode::AND:
    case ActionCode::OR:
    case ActionCode::STRING_EQUALS:
    case ActionCode::STRING_LESS:
    case ActionCode::STRING_GREATER:
    case ActionCode::LESS:
    case ActionCode::GREATER:
    case ActionCode::EQUALS:
    case ActionCode::STRICT_EQUALS:
    case ActionCode::INSTANCE_OF:
        return true;
    default:
        return false;
    }
}

// The records the loop may run straight after a PUSH when their operands are integers.
bool isFusable(uint8_t code) {
    // Fusable comparisons take the comparison look-ahead in decodeFusedRecord; the other fusable
    // records may absorb a following STORE_REGISTER instead.
    switch (static_cast<ActionCode>(code)) {
    case ActionCode::ADD:
    case ActionCode::ADD_NUM:
    case ActionCode::SUBTRACT:
    case ActionCode::MULTIPLY:
    case ActionCode::MODULO:
    case ActionCode::INCREMENT:
    case ActionCode::DECREMENT:
    case ActionCode::LESS:
    case ActionCode::LESS_NUM:
    case ActionCode::GREATER:
    case ActionCode::EQUALS:
    case ActionCode::EQUALS_NUM:
    case ActionCode::STRICT_EQUALS:
        return true;
    default:
        return false;
    }
}

} // namespace

DecodedList::DecodedList(std::shared_ptr<const std::vector<uint8_t>> bytes, NameTable& names, int version)
    : m_bytes(std::move(bytes)), m_names(names), m_version(version) {
    // Small bodies get a slot for each byte position; larger bodies use the sparse map, so memory
    // grows only with the positions actually reached.
    if (m_bytes->size() <= kDenseLimit) {
        m_dense.assign(m_bytes->size(), kUnknown);
    }
}

// Each position is decoded at most once, and a failed decode (kEnd) is cached too; positions past
// the end return kEnd without being cached.
int32_t DecodedList::find(uint32_t position) {
    if (position >= m_bytes->size()) {
        return kEnd;
    }
    if (!m_dense.empty()) {
        if (m_dense[position] == kUnknown) {
            m_dense[position] = decodeAt(position);
        }
        return m_dense[position];
    }
    auto found = m_sparse.find(position);
    if (found != m_sparse.end()) {
        return found->second;
    }
    const int32_t index = decodeAt(position);
    m_sparse.emplace(position, index);
    return index;
}

// Once both slots are filled, slot 1 is overwritten by each new successor while slot 0 keeps the
// first one.
int32_t DecodedList::learnSuccessor(int32_t index, uint32_t position) {
    const int32_t found = find(position);
    DecodedAction& action = m_actions[static_cast<size_t>(index)];
    // The first slot keeps the first successor seen (usually the next record); the second
    // follows whatever else comes.
    const int slot = action.successorPosition[0] == DecodedAction::kNoPosition ? 0 : 1;
    action.successorPosition[slot] = position;
    action.successorIndex[slot] = found;
    return found;
}

// The action is appended to m_actions and its position there is its index, so indices already
// handed out stay valid as the list grows.
int32_t DecodedList::decodeAt(uint32_t position) {
    const ActionReader reader(*m_bytes);
    DecodedAction action;
    if (reader.read(position, action.record) != ReadStatus::Record) {
        return kEnd;
    }
    const std::span<const uint8_t> payload = reader.payload(action.record);
    switch (static_cast<ActionCode>(action.record.code)) {
    case ActionCode::PUSH:
        decodePush(action, payload, action.record.payloadStart);
        decodeFusedRecord(reader, action);
        break;
    case ActionCode::STORE_REGISTER: {
        OperandReader operands(payload);
        if (auto number = operands.u8()) {
            action.flags |= DecodedAction::kHasOperand;
            action.reg = *number;
            ActionRecord next;
            // When a POP follows the STORE_REGISTER, `after` skips past the POP as well.
            if (reader.read(action.record.next, next) == ReadStatus::Record &&
                next.code == static_cast<uint8_t>(ActionCode::POP)) {
                action.flags |= DecodedAction::kPopFollows;
                action.after = next.next;
            }
        }
        break;
    }
    case ActionCode::JUMP:
    case ActionCode::IF: {
        OperandReader operands(payload);
        if (auto offset = operands.s16()) {
            action.flags |= DecodedAction::kHasOperand;
            // The target is relative to the next record: next 20 with offset -8 gives 12. Using
            // int64 keeps negative or out-of-range targets from wrapping.
            action.target = int64_t{action.record.next} + *offset;
        }
        break;
    }
    default:
        if (isComparison(action.record.code)) {
            decodeLookAhead(reader, action);
        }
        break;
    }
    // The cap keeps every index within int32.
    if (m_actions.size() >= static_cast<size_t>(INT32_MAX)) {
        return kEnd;
    }
    m_actions.push_back(action);
    return static_cast<int32_t>(m_actions.size() - 1);
}

// The items in order, up to the first one that cannot be read (the raw PUSH stops there too).
// Constant-pool items are read as they are when a pool is in force; without one the raw path
// runs instead, since it then reads the index bytes as further items.
void DecodedList::decodePush(DecodedAction& action, std::span<const uint8_t> payload, uint32_t payloadStart) {
    // The items of one PUSH are stored together in the shared m_items, starting at firstItem and
    // running for itemCount items.
    action.firstItem = static_cast<uint32_t>(m_items.size());
    OperandReader operands(payload);
    while (!operands.atEnd()) {
        PushItem item;
        // atEnd was checked just before, so a type byte is there to read.
        const uint8_t type = *operands.u8();
        switch (static_cast<PushType>(type)) {
        case PushType::String: {
            const size_t start = operands.position();
            auto text = operands.string();
            if (!text) {
                return;
            }
            // When the name is not interned, the item records the string's byte offset within the
            // whole body and its length, so the text can be read from there later.
            if (ScriptName* name = m_names.intern(*text, m_version)) {
                item.bits = ScriptValue::fromName(name).word();
            } else {
                item.kind = PushItemKind::Text;
                item.bits = payloadStart + start;
                item.textLength = static_cast<uint32_t>(text->size());
            }
            break;
        }
        case PushType::Float:
        case PushType::Double: {
            std::optional<double> value;
            if (type == static_cast<uint8_t>(PushType::Float)) {
                if (auto single = operands.f32()) {
                    value = *single;
                }
            } else {
                value = operands.swappedDouble();
            }
            if (!value) {
                return;
            }
            ScriptValue ready;
            // An integral value is stored ready as an integer value; any other double keeps its
            // raw bits.
            if (readyNumber(*value, ready)) {
                item.bits = ready.word();
            } else {
                item.kind = PushItemKind::Number;
                item.bits = std::bit_cast<uint64_t>(*value);
            }
            break;
        }
        case PushType::Null:
            item.bits = ScriptValue::null().word();
            break;
        case PushType::Undefined:
            item.bits = ScriptValue::undefined().word();
            break;
        case PushType::Register: {
            auto number = operands.u8();
            if (!number) {
                return;
            }
            item.kind = PushItemKind::Register;
            item.reg = *number;
            break;
        }
        case PushType::Boolean: {
            auto value = operands.u8();
            if (!value) {
                return;
            }
            item.bits = ScriptValue::boolean(*value != 0).word();
            break;
        }
        case PushType::Integer: {
            auto value = operands.s32();
            if (!value) {
                return;
            }
            item.bits = ScriptValue::integer(*value).word();
            break;
        }
        case PushType::Constant8:
        case PushType::Constant16: {
            // The flag is set even when the index that follows cannot be read.
            action.flags |= DecodedAction::kHasConstants;
            std::optional<uint16_t> index;
            if (type == static_cast<uint8_t>(PushType::Constant8)) {
                if (auto small = operands.u8()) {
                    index = *small;
                }
            } else {
                index = operands.u16();
            }
            if (!index) {
                return;
            }
            item.kind = PushItemKind::Constant;
            item.constant = *index;
            break;
        }
        default:
            // Items read before this point stay, and itemCount counts only those items.
            return; // an unknown type ends the PUSH
        }
        m_items.push_back(item);
        ++action.itemCount;
    }
}

// The NOT/IF look-ahead of a comparison, as the raw path does it after the comparison.
void DecodedList::decodeLookAhead(const ActionReader& reader, DecodedAction& action) {
    uint32_t position = action.record.next;
    ActionRecord next;
    // At most two NOTs are counted; a third is left as a record of its own, and `after` points
    // past the NOTs that were counted.
    for (int nots = 0; nots < 2; ++nots) {
        if (reader.read(position, next) != ReadStatus::Record || next.code != static_cast<uint8_t>(ActionCode::NOT)) {
            break;
        }
        ++action.notCount;
        position = next.next;
    }
    action.after = position;
    // The IF's offset is relative to the record after the IF, and `after` then skips the IF as
    // well.
    if (reader.read(position, next) == ReadStatus::Record && next.code == static_cast<uint8_t>(ActionCode::IF)) {
        OperandReader operands(reader.payload(next));
        if (auto offset = operands.s16()) {
            action.flags |= DecodedAction::kIfFollows;
            action.after = next.next;
            action.target = int64_t{next.next} + *offset;
        }
    }
}

// The arithmetic or comparison record right after a PUSH, with a comparison's look-ahead.
void DecodedList::decodeFusedRecord(const ActionReader& reader, DecodedAction& action) {
    ActionRecord next;
    // Only the record directly after the PUSH is checked.
    if (reader.read(action.record.next, next) != ReadStatus::Record || !isFusable(next.code)) {
        return;
    }
    action.fusedCode = next.code;
    action.after = next.next;
    if (isComparison(next.code)) {
        // A temporary action reuses decodeLookAhead; only its NOT count, `after`, target and IF
        // flag are copied onto the PUSH.
        DecodedAction comparison;
        comparison.record = next;
        decodeLookAhead(reader, comparison);
        action.notCount = comparison.notCount;
        action.after = comparison.after;
        action.target = comparison.target;
        action.flags |= comparison.flags & DecodedAction::kIfFollows;
        return;
    }
    // Arithmetic whose result goes to a register: the STORE_REGISTER (and a POP) join in.
    ActionRecord store;
    // The STORE_REGISTER must come directly after the arithmetic record.
    if (reader.read(next.next, store) != ReadStatus::Record ||
        store.code != static_cast<uint8_t>(ActionCode::STORE_REGISTER)) {
        return;
    }
    OperandReader operands(reader.payload(store));
    auto number = operands.u8();
    if (!number) {
        return;
    }
    action.flags |= DecodedAction::kStoreFollows;
    action.reg = *number;
    action.after = store.next;
    ActionRecord pop;
    if (reader.read(store.next, pop) == ReadStatus::Record &&
        pop.code == static_cast<uint8_t>(ActionCode::POP)) {
        action.flags |= DecodedAction::kStorePops;
        action.after = pop.next;
    }
}

std::shared_ptr<DecodedList> DecodedListCache::lookup(std::span<const uint8_t> code, const ScriptFunction* function,
                                                      int version) {
    // The key is address, size and version; m_last gives a fast path for repeated lookups of the
    // same code.
    const Key key{code.data(), code.size(), version};
    const std::vector<uint8_t>* body = nullptr;
    // A function's shared body is used only when the span is exactly that body, the same start and
    // size.
    if (function != nullptr && function->sharedBody() && function->body().data() == code.data() &&
        function->body().size() == code.size()) {
        body = function->sharedBody().get();
    }
    // A function's list is the one made from its very body; a movie's list must match byte for
    // byte (the address may have been reused by other code).
    auto matches = [&](const DecodedList& list) {
        if (body != nullptr) {
            return list.bytes().get() == body;
        }
        return list.bytes()->size() == code.size() &&
               (code.empty() || std::memcmp(list.bytes()->data(), code.data(), code.size()) == 0);
    };
    if (m_last && m_lastKey == key && matches(*m_last)) {
        return m_last;
    }
    auto found = m_lists.find(key);
    if (found != m_lists.end()) {
        if (matches(*found->second)) {
            m_lastKey = key;
            m_last = found->second;
            return m_last;
        }
        // Other code now lives at that address.
        m_codeBytes -= found->second->size();
        m_lists.erase(found);
    }
    // A function's body is shared rather than copied; a movie's code is copied into a new vector.
    auto bytes = body != nullptr ? function->sharedBody()
                                 : std::make_shared<const std::vector<uint8_t>>(code.begin(), code.end());
    auto list = std::make_shared<DecodedList>(std::move(bytes), m_names, version);
    // When adding would pass a limit, the whole cache is emptied rather than only the oldest
    // entries.
    if (m_codeBytes + code.size() > kMaxCodeBytes || m_lists.size() >= kMaxLists) {
        clear();
    }
    // Code larger than the limit is never stored, yet it is still returned and kept as m_last.
    if (code.size() <= kMaxCodeBytes) {
        m_lists.emplace(key, list);
        m_codeBytes += code.size();
    }
    m_lastKey = key;
    m_last = list;
    return list;
}

// Callers that already hold a list keep it through their own shared pointer; only the cache lets
// it go.
void DecodedListCache::clear() {
    m_lists.clear();
    m_codeBytes = 0;
    m_last.reset();
    m_lastKey = Key{nullptr, 0, 0};
}

} // namespace vexel::actions
