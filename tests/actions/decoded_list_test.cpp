// The decoded form of action lists against the raw reader: random and malformed lists decode,
// position by position, to exactly the records, PUSH items and look-aheads the reader gives;
// and the interpreter runs lists whose meaning depends on raw bytes (branches into a record,
// constant items without a pool, fused comparisons, rewritten memory) as the bytes say.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "actions/action_reader.h"
#include "actions/action_table.h"
#include "actions/decoded_list.h"
#include "actions/script_runtime.h"
#include "interpreter_fixture.h"

namespace vexel::actions {
namespace {

using namespace test_support;

// One PUSH item as the raw parse sees it, given that a pool is in force.
struct ReferenceItem {
    // Holds the value as the decoder should store it: a ScriptValue word for Value, the raw double
    // bits for Number, the register number for Register, or the unresolved pool index for
    // Constant.
    PushItemKind kind;
    uint64_t bits;
};

// Also tells whether a constant-pool type was met at all (even without its index): the raw parse
// then differs when no pool is in force.
std::vector<ReferenceItem> referencePush(std::span<const uint8_t> payload, NameTable& names, int version,
                                         bool& sawConstant) {
    // Parses a PUSH payload item by item, in the way the decoder is expected to. It stops at the
    // first item whose type is unknown or whose operand runs past the end, and keeps the items
    // read before that point. A cut payload therefore yields a prefix of its items rather than
    // nothing.
    std::vector<ReferenceItem> items;
    sawConstant = false;
    OperandReader operands(payload);
    while (!operands.atEnd()) {
        // atEnd was checked just above, so the type byte is always there to dereference.
        const uint8_t type = *operands.u8();
        if (type == 0) {
            // Type 0 is NUL-terminated text, interned with the version, so the same bytes give the
            // same name word the decoder gets.
            auto text = operands.string();
            if (!text) {
                break;
            }
            items.push_back({PushItemKind::Value, ScriptValue::fromName(names.intern(*text, version)).word()});
        } else if (type == 1 || type == 6) {
            std::optional<double> value;
            if (type == 1) {
                if (auto single = operands.f32()) {
                    value = *single;
                }
            } else {
                value = operands.swappedDouble();
            }
            if (!value) {
                break;
            }
            // Integral values in the 32-bit range are integer words (as makeNumber makes them).
            const bool small = *value == std::trunc(*value) && *value >= -2147483648.0 && *value < 2147483648.0;
            items.push_back(small ? ReferenceItem{PushItemKind::Value, ScriptValue::integer(static_cast<int32_t>(*value)).word()}
                                  : ReferenceItem{PushItemKind::Number, std::bit_cast<uint64_t>(*value)});
        } else if (type == 2 || type == 3) {
            // Types 2 and 3 carry no operand bytes.
            items.push_back({PushItemKind::Value, (type == 2 ? ScriptValue::null() : ScriptValue::undefined()).word()});
        } else if (type == 4 || type == 5) {
            auto byte = operands.u8();
            if (!byte) {
                break;
            }
            // Type 4 is a register number. Type 5 is a boolean byte where any nonzero value is
            // true.
            items.push_back(type == 4 ? ReferenceItem{PushItemKind::Register, *byte}
                                      : ReferenceItem{PushItemKind::Value, ScriptValue::boolean(*byte != 0).word()});
        } else if (type == 7) {
            auto value = operands.s32();
            if (!value) {
                break;
            }
            // Type 7 is a signed 32-bit integer and always fits an integer word.
            items.push_back({PushItemKind::Value, ScriptValue::integer(*value).word()});
        } else if (type == 8 || type == 9) {
            // Set before the index is read, so a constant item cut off after its type byte still
            // counts.
            sawConstant = true;
            std::optional<uint16_t> index;
            if (type == 8) {
                if (auto small = operands.u8()) {
                    index = *small;
                }
            } else {
                index = operands.u16();
            }
            if (!index) {
                break;
            }
            // Kept as an index, not resolved, because no pool is known to this parse.
            items.push_back({PushItemKind::Constant, *index});
        } else {
            // Any type above 9 ends the parse, since its operand size is unknown.
            break;
        }
    }
    return items;
}

// Random lists: well-formed records of the kinds the decoder treats specially, mixed with
// records of random codes and lengths, random bytes and a cut at a random point.
std::vector<uint8_t> randomList(std::mt19937& random) {
    // Builds 1 to 24 parts, each chosen among nine kinds. Every length-carrying record is written
    // by record() as code, then a little-endian 16-bit length, then the payload.
    std::vector<uint8_t> list;
    auto byte = [&] { return static_cast<uint8_t>(random() & 0xFF); };
    // The length written is the payload's real size, so each record built here is well-formed even
    // when the PUSH items inside it are cut short.
    auto record = [&](uint8_t code, std::vector<uint8_t> payload) {
        list.push_back(code);
        list.push_back(static_cast<uint8_t>(payload.size()));
        list.push_back(static_cast<uint8_t>(payload.size() >> 8));
        list.insert(list.end(), payload.begin(), payload.end());
    };
    const int count = 1 + static_cast<int>(random() % 24);
    for (int i = 0; i < count; ++i) {
        switch (random() % 9) {
        case 0: { // PUSH with random typed items, sometimes broken
            std::vector<uint8_t> payload;
            const int items = static_cast<int>(random() % 5);
            for (int k = 0; k < items; ++k) {
                const uint8_t type = static_cast<uint8_t>(random() % 11);
                payload.push_back(type);
                // Operand sizes per type, matching referencePush: 4 for float, 8 for double, 4 for
                // integer, 1 or 2 for constant indexes. Type 10 has none and is an unknown type
                // that ends the parse.
                const int sizes[] = {0, 4, 0, 0, 1, 1, 8, 4, 1, 2, 0};
                if (type == 0) {
                    // Short texts over three letters, so equal strings recur and intern to the
                    // same names.
                    const int length = static_cast<int>(random() % 4);
                    for (int c = 0; c < length; ++c) {
                        payload.push_back(static_cast<uint8_t>('a' + random() % 3));
                    }
                    payload.push_back(0);
                } else {
                    for (int b = 0; b < sizes[type]; ++b) {
                        payload.push_back(byte());
                    }
                }
            }
            // A quarter of nonempty payloads are cut at a random point, leaving the last item
            // running past the record.
            if (!payload.empty() && random() % 4 == 0) {
                payload.resize(random() % payload.size());
            }
            record(0x96, payload);
            if (random() % 3 == 0) { // an arithmetic record the PUSH may run with
                const uint8_t arithmetic[] = {0x0A, 0x0B, 0x0C, 0x3F, 0x47, 0x50, 0x51};
                list.push_back(arithmetic[random() % std::size(arithmetic)]);
                if (random() % 2 == 0) {
                    // A STORE_REGISTER with no operand byte must not join the arithmetic, which
                    // this case exercises.
                    record(0x87, random() % 4 == 0 ? std::vector<uint8_t>{} : std::vector<uint8_t>{byte()});
                    if (random() % 2 == 0) {
                        list.push_back(0x17); // POP
                    }
                }
            }
            break;
        }
        case 1:
            record(0x87, random() % 3 == 0 ? std::vector<uint8_t>{} : std::vector<uint8_t>{byte()});
            if (random() % 2 == 0) {
                list.push_back(0x17); // POP
            }
            break;
        case 2:
        case 3: {
            // The low byte is random and the high byte is 0 or 0xFF, so targets land near the
            // record, both after it and before it. A one-byte payload leaves an offset that cannot
            // be read as 16 bits.
            std::vector<uint8_t> offset = {byte(), static_cast<uint8_t>(random() % 2 == 0 ? 0 : 0xFF)};
            if (random() % 5 == 0) {
                offset.resize(1);
            }
            record(random() % 2 == 0 ? 0x99 : 0x9D, offset);
            break;
        }
        case 4: { // a comparison, NOTs and perhaps an IF
            const uint8_t comparisons[] = {0x0E, 0x0F, 0x10, 0x11, 0x13, 0x29, 0x48, 0x49, 0x54, 0x66, 0x67, 0x68};
            list.push_back(comparisons[random() % std::size(comparisons)]);
            // Up to three NOTs, one more than the decoder joins, so the cut-off at two is reached.
            const int nots = static_cast<int>(random() % 4);
            for (int k = 0; k < nots; ++k) {
                list.push_back(0x12);
            }
            if (random() % 2 == 0) {
                // One IF in four has a single-byte payload, so its offset does not read and it
                // must not join.
                record(0x9D, random() % 4 == 0 ? std::vector<uint8_t>{byte()} : std::vector<uint8_t>{byte(), 0});
            }
            break;
        }
        case 5:
            // Codes below 0x80 are written here as single bytes with no length.
            list.push_back(static_cast<uint8_t>(1 + random() % 0x7F));
            break;
        case 6: {
            std::vector<uint8_t> payload(random() % 6);
            for (uint8_t& b : payload) {
                b = byte();
            }
            // Codes with the high bit set get a length and 0 to 5 random payload bytes.
            record(static_cast<uint8_t>(0x80 | (random() & 0x7F)), payload);
            break;
        }
        case 7:
            // A random byte; if its high bit is set, the following bytes are read as its length.
            list.push_back(byte());
            break;
        default:
            // A zero byte, which ends the list.
            list.push_back(0);
            break;
        }
    }
    // Cuts a third of the lists at a random point, so the last record may be truncated.
    if (random() % 3 == 0 && !list.empty()) {
        list.resize(random() % list.size());
    }
    return list;
}

// For each random list, every position, including two past the end, is looked up in a shuffled
// order. find must report a record exactly where the reader reads one and must give the same index
// when asked twice. The decoded record, its PUSH items and its fused look-aheads must equal what
// the reader gives when walked by hand. Versions alternate between 8 and 5 because string items
// are interned by version.
TEST(DecodedList, AgreesWithTheReaderOnRandomLists) {
    Collector collector;
    ScriptRuntime runtime(collector);
    // A fixed seed makes a failing round repeat on every run.
    std::mt19937 random(20261213);
    for (int round = 0; round < 2000; ++round) {
        const std::vector<uint8_t> bytes = randomList(random);
        const int version = round % 2 == 0 ? 8 : 5;
        DecodedList list(std::make_shared<const std::vector<uint8_t>>(bytes), runtime.names(), version);
        const ActionReader reader(bytes);
        // Positions in a shuffled order, so records decode in any order; past the end too.
        std::vector<uint32_t> positions(bytes.size() + 2);
        for (uint32_t p = 0; p < positions.size(); ++p) {
            positions[p] = p;
        }
        std::shuffle(positions.begin(), positions.end(), random);
        for (uint32_t position : positions) {
            SCOPED_TRACE("round " + std::to_string(round) + " position " + std::to_string(position));
            ActionRecord expected;
            const bool isRecord = reader.read(position, expected) == ReadStatus::Record;
            const int32_t index = list.find(position);
            ASSERT_EQ(index >= 0, isRecord);
            // Asking again must return the same index, not a second decoded copy.
            EXPECT_EQ(list.find(position), index); // found again, not decoded twice
            if (!isRecord) {
                continue;
            }
            const DecodedAction& action = list.action(index);
            EXPECT_EQ(action.record.offset, expected.offset);
            EXPECT_EQ(action.record.code, expected.code);
            EXPECT_EQ(action.record.payloadStart, expected.payloadStart);
            EXPECT_EQ(action.record.payloadEnd, expected.payloadEnd);
            EXPECT_EQ(action.record.next, expected.next);
            const std::span<const uint8_t> payload = reader.payload(expected);
            OperandReader operands(payload);
            ActionRecord next;
            switch (static_cast<ActionCode>(expected.code)) {
            case ActionCode::PUSH: {
                bool constants = false;
                const std::vector<ReferenceItem> items = referencePush(payload, runtime.names(), version, constants);
                // ASSERT rather than EXPECT, since the loop below would index items past the
                // decoded ones on a count mismatch.
                ASSERT_EQ(action.itemCount, items.size());
                for (size_t k = 0; k < items.size(); ++k) {
                    const PushItem& item = list.item(action.firstItem + static_cast<uint32_t>(k));
                    EXPECT_EQ(item.kind, items[k].kind) << "item " << k;
                    switch (item.kind) {
                    case PushItemKind::Register:
                        EXPECT_EQ(item.reg, items[k].bits);
                        break;
                    case PushItemKind::Constant:
                        EXPECT_EQ(item.constant, items[k].bits);
                        break;
                    default:
                        EXPECT_EQ(item.bits, items[k].bits) << "item " << k;
                        break;
                    }
                }
                // kHasConstants must be set whenever a constant type was met, even if its index
                // byte was missing.
                EXPECT_EQ((action.flags & DecodedAction::kHasConstants) != 0, constants);
                // The integer arithmetic or comparison that follows, with a comparison's NOTs
                // and IF.
                const uint8_t fusable[] = {0x0A, 0x0B, 0x0C, 0x3F, 0x47, 0x50, 0x51,
                                           0x0E, 0x0F, 0x48, 0x49, 0x66, 0x67};
                const bool follows =
                    reader.read(expected.next, next) == ReadStatus::Record &&
                    std::find(std::begin(fusable), std::end(fusable), next.code) != std::end(fusable);
                // fusedCode is the following record's code when that code is fusable, and 0
                // otherwise; nothing further is checked when it is 0.
                ASSERT_EQ(action.fusedCode, follows ? next.code : 0);
                if (!follows) {
                    break;
                }
                // at follows the end of the last record joined so far and must finish equal to
                // action.after.
                uint32_t at = next.next;
                if (next.code == 0x0E || next.code == 0x0F || next.code == 0x48 || next.code == 0x49 ||
                    next.code == 0x66 || next.code == 0x67) {
                    // At most two NOT records join; a third is left to run as a record of its own.
                    int nots = 0;
                    while (nots < 2 && reader.read(at, next) == ReadStatus::Record && next.code == 0x12) {
                        ++nots;
                        at = next.next;
                    }
                    EXPECT_EQ(action.notCount, nots);
                    bool withIf = false;
                    // An IF joins only when its 16-bit offset reads. The target is counted from
                    // the IF's end: an IF ending at 40 with offset -10 targets 30.
                    if (reader.read(at, next) == ReadStatus::Record && next.code == 0x9D) {
                        OperandReader ifOperands(reader.payload(next));
                        if (auto offset = ifOperands.s16()) {
                            withIf = true;
                            at = next.next;
                            EXPECT_EQ(action.target, int64_t{next.next} + *offset);
                        }
                    }
                    EXPECT_EQ((action.flags & DecodedAction::kIfFollows) != 0, withIf);
                } else {
                    // Arithmetic: a STORE_REGISTER with its operand, and a POP after it, join in.
                    bool store = false;
                    bool pop = false;
                    // The store joins only when its register byte reads, and a POP joins only
                    // after a joined store.
                    if (reader.read(at, next) == ReadStatus::Record && next.code == 0x87) {
                        OperandReader storeOperands(reader.payload(next));
                        if (auto number = storeOperands.u8()) {
                            store = true;
                            at = next.next;
                            EXPECT_EQ(action.reg, *number);
                            if (reader.read(at, next) == ReadStatus::Record && next.code == 0x17) {
                                pop = true;
                                at = next.next;
                            }
                        }
                    }
                    EXPECT_EQ((action.flags & DecodedAction::kStoreFollows) != 0, store);
                    EXPECT_EQ((action.flags & DecodedAction::kStorePops) != 0, pop);
                }
                EXPECT_EQ(action.after, at);
                break;
            }
            // kHasOperand follows whether the register byte reads. A POP right after a readable
            // store is flagged and moves after past it.
            case ActionCode::STORE_REGISTER: {
                auto number = operands.u8();
                ASSERT_EQ((action.flags & DecodedAction::kHasOperand) != 0, number.has_value());
                if (!number) {
                    break;
                }
                EXPECT_EQ(action.reg, *number);
                const bool pop = reader.read(expected.next, next) == ReadStatus::Record && next.code == 0x17;
                ASSERT_EQ((action.flags & DecodedAction::kPopFollows) != 0, pop);
                if (pop) {
                    EXPECT_EQ(action.after, next.next);
                }
                break;
            }
            case ActionCode::JUMP:
            // Both branch kinds record target as the end of the record plus the signed offset, and
            // do so only when the offset reads.
            case ActionCode::IF: {
                auto offset = operands.s16();
                ASSERT_EQ((action.flags & DecodedAction::kHasOperand) != 0, offset.has_value());
                if (offset) {
                    EXPECT_EQ(action.target, int64_t{expected.next} + *offset);
                }
                break;
            }
            case ActionCode::LESS:
            case ActionCode::EQUALS_NUM:
            case ActionCode::LESS_NUM:
            case ActionCode::AND:
            case ActionCode::OR:
            case ActionCode::STRING_EQUALS:
            case ActionCode::STRING_LESS:
            case ActionCode::EQUALS:
            case ActionCode::INSTANCE_OF:
            case ActionCode::STRICT_EQUALS:
            case ActionCode::GREATER:
            case ActionCode::STRING_GREATER: {
                // A comparison that does not follow a PUSH joins NOTs and an IF by the same rules.
                // after lies past the IF when one joins, and otherwise past the NOTs.
                uint32_t at = expected.next;
                int nots = 0;
                while (nots < 2 && reader.read(at, next) == ReadStatus::Record && next.code == 0x12) {
                    ++nots;
                    at = next.next;
                }
                EXPECT_EQ(action.notCount, nots);
                bool fused = false;
                if (reader.read(at, next) == ReadStatus::Record && next.code == 0x9D) {
                    OperandReader ifOperands(reader.payload(next));
                    if (auto offset = ifOperands.s16()) {
                        fused = true;
                        EXPECT_EQ(action.after, next.next);
                        EXPECT_EQ(action.target, int64_t{next.next} + *offset);
                    }
                }
                ASSERT_EQ((action.flags & DecodedAction::kIfFollows) != 0, fused);
                if (!fused) {
                    EXPECT_EQ(action.after, at);
                }
                break;
            }
            default:
                break;
            }
            // Successors learned in any order answer as find() does.
            const uint32_t elsewhere = static_cast<uint32_t>(random() % (bytes.size() + 1));
            // successor must answer as find does for the natural next position and for another
            // one. Asking for the first again afterwards checks that remembering one successor
            // does not hide an earlier one.
            EXPECT_EQ(list.successor(index, expected.next), list.find(expected.next));
            EXPECT_EQ(list.successor(index, elsewhere), list.find(elsewhere));
            EXPECT_EQ(list.successor(index, expected.next), list.find(expected.next));
        }
    }
}

// lookup returns the same list for the same memory, bytes and version. It returns a new list when
// only the version differs, or when the bytes at the same address change.
TEST(DecodedListCache, FindsListsByIdentityAndBytes) {
    Collector collector;
    ScriptRuntime runtime(collector);
    DecodedListCache cache(runtime.names());
    // A PUSH of one boolean item whose byte is nonzero, followed by two more bytes; code[4] is the
    // boolean byte.
    std::vector<uint8_t> code = {0x96, 0x02, 0x00, 0x05, 0x01, 0x26, 0x00};
    const auto first = cache.lookup(code, nullptr, 8);
    EXPECT_EQ(cache.lookup(code, nullptr, 8), first);
    // Another version decodes its own list; rewritten bytes at the same address too.
    EXPECT_NE(cache.lookup(code, nullptr, 5), first);
    // Rewrites the boolean byte in place, so the address stays the same but the content differs.
    code[4] = 0x00;
    const auto rewritten = cache.lookup(code, nullptr, 8);
    EXPECT_NE(rewritten, first);
    ASSERT_GE(rewritten->find(0), 0);
    // The record at offset 0 is the PUSH, and its first item must now be false, decoded from the
    // new bytes.
    EXPECT_EQ(rewritten->item(rewritten->action(rewritten->find(0)).firstItem).bits, ScriptValue::boolean(false).word());
    // The decoded list keeps its own copy: the movie's bytes may go away.
    EXPECT_NE(rewritten->bytes()->data(), code.data());
    EXPECT_EQ(*rewritten->bytes(), code);
}

// One interpreter run: a name for the test, assembler source, and the texts the TRACE actions
// give, in order.
struct RunCase {
    const char* name;
    const char* source;
    // Each TRACE takes the stack top, so items pushed together trace last first: push "one" "two"
    // gives "two" then "one".
    std::vector<std::string> trace;
};

class DecodedRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(DecodedRun, RunsAsTheBytesSay) {
    // Runs the assembled source in a version-8 fixture. A frame count of 0 afterwards shows that
    // every frame, including those of function2 bodies, was left when the run ended.
    Fixture fixture(8, GcHeapChecks::kOff);
    EXPECT_EQ(fixture.run(assembleActions(GetParam().source)), GetParam().trace);
    EXPECT_EQ(fixture.interpreter->frameCount(), 0u);
}

// In ConstantItemsWithAPool the bytes read as constant 7, boolean false and empty text, traced in
// reverse; index 7 lies outside the one-entry pool and traces as undefined. In FusedComparisons, 3
// greater 2 stores true in register 1, and the jump lands on a NOT whose EQUALS never ran, so it
// negates the pushed false. In StoreThenPop, the taken IF reaches the POP, which removes "gone"
// while register 3 stays unset. TruncatedRecord declares 9 payload bytes but only 5 follow.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodedRun,
    ::testing::Values(
        // The jump lands on the text of the string item: "&&" are two TRACE codes, and its NUL
        // ends the list.
        RunCase{"BranchIntoARecord", R"(
            push "one" "two"
            jump 4
            push "&&"
            push "not reached"
            trace
        )", {"two", "one"}},
        // Without a pool a constant item pushes nothing and its index byte is read as the next
        // type (7: an integer); with one, the same bytes are three other items.
        RunCase{"ConstantItemsWithoutAPool", R"(
            action 0x96 08 07 05 00 00 00
            trace
        )", {"5"}},
        RunCase{"ConstantItemsWithAPool", R"(
            constant_pool "a"
            action 0x96 08 07 05 00 00 00
            trace
            trace
            trace
        )", {"", "false", "undefined"}},
        // Integer and non-integer comparisons fused with NOTs and IF, and a branch onto the NOT
        // that follows a comparison (which then runs as an action of its own).
        RunCase{"FusedComparisons", R"(
            push 1 2
            less
            not
            not
            if yes
            push "no"
            trace
        yes:
            push 1.5 2
            less
            not
            if no2
            push "fused"
            trace
        no2:
            push 3 2
            greater
            store_register 1
            pop
            push false
            jump flip
            push 7 7
            equals
        flip:
            not
            trace
            push reg 1
            trace
        )", {"fused", "true", "true"}},
        // STORE_REGISTER then POP is one step; a branch straight to the POP still pops.
        RunCase{"StoreThenPop", R"(
            push "kept" 5
            store_register 2
            pop
            push "gone" 1
            if skip
            store_register 3
        skip:
            pop
            trace
            push reg 2
            trace
        )", {"kept", "5"}},
        // A branch past the end ends the list; a truncated record ends it too.
        RunCase{"BranchOutAndTruncation", R"(
            push "a"
            trace
            push true
            if 1000
            push "b"
            trace
        )", {"a"}},
        RunCase{"TruncatedRecord", R"(
            push "a"
            trace
            raw 96 09 00 07 01 00 00 00
        )", {"a"}},
        // Integer arithmetic overflowing 32 bits, and integer and double operands mixed.
        RunCase{"IntegerEdges", R"(
            push 2147483647
            increment
            trace
            push -2147483648 1
            subtract
            trace
            push 65536 65536
            multiply
            trace
            push -7 2
            modulo
            trace
            push 7 0
            modulo
            trace
            push 0 -5
            multiply
            trace
            push 1 0.5
            add
            trace
            push "1" 2
            add
            trace
        )", {"2147483648", "-2147483649", "4294967296", "-1", "NaN", "0", "1.5", "12"}},
        // A PUSH and the arithmetic or comparison after it: operands from items, registers and
        // the stack top, items pushed before them, and every operand that is not an integer
        // (a string, a double, a missing register, a constant) running both records as they are.
        RunCase{"FusedPushOperations", R"(
            push "f"
            function2 "" registers 4
                push 6
                store_register 1
                pop
                push "x"
                store_register 2
                pop
                push "below" reg 1 7
                multiply
                trace
                trace
                push 10
                push reg 1
                subtract
                trace
                push reg 2 1
                add
                trace
                push 2.5 reg 1
                add
                trace
                push reg 3 1
                add
                trace
                push reg 1
                decrement
                trace
                push reg 2
                increment
                trace
                push reg 9 reg 1
                less
                trace
                push -2147483648 -1
                modulo
                trace
                push 9 reg 1
                greater
                not
                not
                if big
                push "small"
                trace
            big:
                push reg 1 6
                equals
                not
                if unequal
                push "equal"
                trace
            unequal:
                push 5
                jump add
                push 100
            add:
                push 1
                add
                trace
                push 5 3
                jump op
                push 100 100
            op:
                add
                trace
                push reg 1 2
                multiply
                store_register 3
                pop
                push reg 3
                trace
                push reg 3
                increment
                store_register 3
                trace
                push reg 3
                trace
                push 40 2
                jump store
                push reg 1 1
                add
            store:
                store_register 3
                pop
                push reg 3
                trace
            end
            set_variable
            push 0 "f"
            call_function
            pop
        )", {"42", "below", "4", "x1", "8.5", "NaN", "5", "NaN", "undefined", "0", "equal", "6", "8",
            "12", "13", "13", "2"}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(DecodedRun, RewrittenListRunsItsNewBytes) {
    // The same memory is queued twice with other bytes in it: the second run must not use what
    // was decoded from the first.
    Fixture fixture(8, GcHeapChecks::kOff);
    std::vector<uint8_t> code = assembleActions("push \"first\"\ntrace\n");
    const std::vector<uint8_t> second = assembleActions("push \"other\"\ntrace\n");
    // Equal sizes let memcpy rewrite the same memory, so only the content differs between the
    // runs.
    ASSERT_EQ(code.size(), second.size());
    EXPECT_EQ(fixture.run(code), (std::vector<std::string>{"first"}));
    std::memcpy(code.data(), second.data(), code.size());
    // The fixture keeps its trace across runs, so the second result holds the first run's text
    // before the new one.
    EXPECT_EQ(fixture.run(code), (std::vector<std::string>{"first", "other"}));
}

} // namespace
} // namespace vexel::actions
