// The bounded record reader: records never reach past the list, operands never past their
// payload, strings need their zero byte inside the payload; and the action table's lookups.
#include <gtest/gtest.h>

#include <vector>

#include "actions/action_reader.h"
#include "actions/action_table.h"

namespace vexel::actions {
namespace {

TEST(ActionReader, RecordsStayInsideTheList) {
    struct Case {
        std::vector<uint8_t> list;
        uint32_t position;
        ReadStatus status;
        uint32_t next;
    };
    const Case cases[] = {
        {{0x06, 0x00}, 0, ReadStatus::Record, 1},
        {{0x06, 0x00}, 1, ReadStatus::EndCode, 0},
        {{0x06}, 1, ReadStatus::EndOfList, 0},
        {{0x06}, 7, ReadStatus::EndOfList, 0},
        {{0x96}, 0, ReadStatus::Truncated, 0},                   // no length field
        {{0x96, 0x01}, 0, ReadStatus::Truncated, 0},             // half a length field
        {{0x96, 0x03, 0x00, 0x07, 0x01}, 0, ReadStatus::Truncated, 0}, // payload past the end
        {{0x96, 0x02, 0x00, 0x05, 0x01, 0x00}, 0, ReadStatus::Record, 5},
        {{0x9E, 0x00, 0x00}, 0, ReadStatus::Record, 3},          // a long code with no payload
        {{0x96, 0xFF, 0xFF}, 0, ReadStatus::Truncated, 0},
    };
    for (const Case& c : cases) {
        ActionReader reader(c.list);
        ActionRecord record;
        EXPECT_EQ(reader.read(c.position, record), c.status) << "list of " << c.list.size();
        if (c.status == ReadStatus::Record) {
            EXPECT_EQ(record.next, c.next);
            EXPECT_LE(record.payloadEnd, c.list.size());
        }
    }
}

TEST(OperandReader, ReadsFailAtThePayloadEndAndStayFailed) {
    const std::vector<uint8_t> bytes = {0x34, 0x12, 'a', 'b', 0x00, 'c', 'd'};
    OperandReader operands(bytes);
    EXPECT_EQ(operands.u16(), 0x1234);
    EXPECT_EQ(operands.string(), "ab");
    EXPECT_EQ(operands.string(), std::nullopt); // "cd" has no zero byte before the end
    EXPECT_TRUE(operands.failed());
    EXPECT_EQ(operands.u8(), std::nullopt); // failed readers stay failed

    const std::vector<uint8_t> shortDouble = {0, 0, 0xF0, 0x3F, 0, 0, 0};
    OperandReader cut(shortDouble);
    EXPECT_EQ(cut.swappedDouble(), std::nullopt);

    const std::vector<uint8_t> one = {0x00, 0x00, 0xF0, 0x3F, 0x00, 0x00, 0x00, 0x00};
    OperandReader swapped(one);
    EXPECT_EQ(swapped.swappedDouble(), 1.0); // high word first
    EXPECT_TRUE(swapped.atEnd());

    const std::vector<uint8_t> negative = {0xFE, 0xFF};
    OperandReader branch(negative);
    EXPECT_EQ(branch.s16(), -2);
}

TEST(ActionTable, LookupsByCodeAndMnemonic) {
    ASSERT_NE(findActionInfo(0x96), nullptr);
    EXPECT_EQ(findActionInfo(0x96)->name, "PUSH");
    EXPECT_EQ(findActionInfo(0x96)->layout, OperandLayout::Push);
    EXPECT_EQ(findActionInfo(0x00), nullptr);
    EXPECT_EQ(findActionInfo(0x16), nullptr); // a gap in the codes
    EXPECT_EQ(findActionInfo(0xFF), nullptr);
    ASSERT_NE(findActionByMnemonic("shift_right_unsigned"), nullptr);
    EXPECT_EQ(findActionByMnemonic("shift_right_unsigned")->code, ActionCode::SHIFT_RIGHT_UNSIGNED);
    EXPECT_EQ(findActionByMnemonic("SHIFT_RIGHT_UNSIGNED"), nullptr);
    for (const ActionInfo& info : kActionInfos) {
        EXPECT_EQ(findActionInfo(static_cast<uint8_t>(info.code)), &info);
        EXPECT_EQ(findActionByMnemonic(info.mnemonic), &info);
    }
}

} // namespace
} // namespace vexel::actions
