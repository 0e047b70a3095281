// The action directives (doaction, initaction): action lists assembled and then read back with
// the disassembler of the action table, so operands, labels and block sizes are checked against
// the same table the interpreter dispatches on; and the messages for bad uses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "actions/action_table.h"
#include "actions/disassembler.h"
#include "asm/parsed_movie.h"
#include "vexel-asm/assembler.h"

namespace vexel::assembler {
namespace {

using testing::ParsedTag;
using testing::parseMovie;

// The body of the first tag with this code in the assembled source.
std::vector<uint8_t> tagBody(const std::string& source, int code) {
    // Assembles under the name test.vxa, which is the file prefix the Errors test expects at the
    // start of its messages.
    AssemblyResult result = assembleText(source, "test.vxa");
    // On failure the first assembler error is printed so a broken fixture shows its cause, but the
    // helper still goes on to parse whatever movie came back.
    EXPECT_TRUE(result.ok) << (result.errors.empty() ? std::string() : result.errors.front());
    auto movie = parseMovie(result.movie);
    EXPECT_TRUE(movie.has_value());
    // Only the first tag with the code is returned, so a source that writes two such tags is
    // checked by its first one alone.
    if (movie) {
        for (const ParsedTag& tag : movie->tags) {
            if (tag.code == code) {
                return tag.body;
            }
        }
    }
    // Reaching here fails the test but still returns an empty body, so callers compare against the
    // reading of nothing instead of stopping.
    ADD_FAILURE() << "no tag " << code;
    return {};
}

std::string disassembled(const std::string& actions) {
    // Wraps the lines in a doaction block and reads back tag 12; every expected listing ends with
    // an end action at the last offset, which the assembler appends after the given lines.
    return vexel::actions::disassembleActions(tagBody("doaction\n" + actions + "end\n", 12));
}

// Expects the source to fail; with no error text it returns an empty string, so the caller's
// substring search fails as well.
std::string firstError(const std::string& source) {
    AssemblyResult result = assembleText(source, "test.vxa");
    EXPECT_FALSE(result.ok);
    return result.errors.empty() ? std::string() : result.errors.front();
}

// Worked offsets: the constant pool is 1 code byte, 2 length bytes, a 2-byte count, then "a\0" and
// "b\0", so 9 bytes and push starts at 0009. The push items cost 59 bytes (string 4, each int 5,
// each double 9, f32 5, each boolean 2, null and undefined 1, reg 2, pool 2, pool16 3); with its
// 3-byte header the push ends at 9 + 62 = 0x47. Integers past the 32-bit range and nan become
// doubles, and pool "b" becomes index 1 of the latest pool.
TEST(AsmActions, PushItemsAndPools) {
    EXPECT_EQ(disassembled("constant_pool \"a\" \"b\"\n"
                           "push \"s\\x01\" 7 -2147483648 2147483648 2.5 f32 0.5 true false null undefined reg 3 "
                           "pool \"b\" pool16 2 nan\n"),
              "0000: constant_pool \"a\" \"b\"\n"
              "0009: push \"s\\x01\" 7 -2147483648 double 2147483648 double 2.5 f32 0.5 true false null undefined "
              "reg 3 pool 1 pool16 2 double nan\n"
              "0047: end\n");
}

// Branch offsets count from the end of the 5-byte branch record: if at 0005 ends at 000A and done
// is 000F, so +5; jump top ends at 000F, so -15 reaches 0000; a numeric operand is kept as
// written, so jump -3 ending at 0014 lands on 0011.
TEST(AsmActions, LabelsResolveForwardAndBackward) {
    EXPECT_EQ(disassembled("top:\n"
                           "push true\n"
                           "if done\n"
                           "jump top\n"
                           "done:\n"
                           "jump -3\n"),
              "0000: push true\n"
              "0005: if +5 (to 000F)\n"
              "000A: jump -15 (to 0000)\n"
              "000F: jump -3 (to 0011)\n"
              "0014: end\n");
}

// A size is the byte count of the nested actions, without the closing end line: f holds push 1 (8
// bytes) and return (1), so size 9. reg 2 x puts x in register 2, while y, given no register, gets
// 0. The first try, with a name, a catch and a finally, gets flags 3 and sizes 1, 1 and 2; the
// second, with a register and no other parts, gets flags 4 and zero-sized catch and finally.
TEST(AsmActions, FunctionsTryAndWithBlocksGetTheirSizes) {
    EXPECT_EQ(disassembled("function \"f\" a b\n"
                           "    push 1\n"
                           "    return\n"
                           "end\n"
                           "function2 \"g\" registers 3 preload_this suppress_super reg 2 x y\n"
                           "    push reg 2\n"
                           "end\n"
                           "try name \"e\"\n"
                           "    throw\n"
                           "catch\n"
                           "    pop\n"
                           "finally\n"
                           "    stop\n"
                           "    play\n"
                           "end\n"
                           "try reg 1\n"
                           "    throw\n"
                           "end\n"
                           "push 0\n"
                           "with\n"
                           "    next_frame\n"
                           "end\n"),
              "0000: define_function \"f\" (\"a\", \"b\") size 9\n"
              "000D: push 1\n"
              "0015: return\n"
              "0016: define_function_2 \"g\" registers 3 flags 0x21 (2 \"x\", 0 \"y\") size 5\n"
              "0028: push reg 2\n"
              "002D: try flags 3 try 1 catch 1 finally 2 name \"e\"\n"
              "0039: throw\n"
              "003A: pop\n"
              "003B: stop\n"
              "003C: play\n"
              "003D: try flags 4 try 1 catch 0 finally 0 reg 1\n"
              "0048: throw\n"
              "0049: push 0\n"
              "0051: with size 1\n"
              "0056: next_frame\n"
              "0057: end\n");
}

// The expected listing is built from the action table itself, so any operand-free action added to
// the table is checked without changing this test.
TEST(AsmActions, EveryMnemonicWithoutOperandsRoundTrips) {
    std::string source;
    std::string expected;
    uint32_t offset = 0;
    char line[64];
    for (const vexel::actions::ActionInfo& info : vexel::actions::kActionInfos) {
        if (info.layout != vexel::actions::OperandLayout::None) {
            continue;
        }
        source += std::string(info.mnemonic) + "\n";
        // The disassembler prints each offset as four uppercase hex digits followed by a colon and
        // a space.
        std::snprintf(line, sizeof line, "%04X: ", offset);
        expected += line + std::string(info.mnemonic) + "\n";
        // Codes of 0x80 and above carry a 2-byte length even when it is zero, so they take 3
        // bytes; lower codes take one byte.
        offset += static_cast<uint8_t>(info.code) >= 0x80 ? 3 : 1;
    }
    // The appended end action sits at the offset just past the last mnemonic.
    std::snprintf(line, sizeof line, "%04X: end\n", offset);
    expected += line;
    EXPECT_EQ(disassembled(source), expected);
}

// Each record here is 3 header bytes plus its operands: get_url is 3 + 15 bytes for
// "TKCommand:quit" and its zero + 1 byte for the empty string = 19, so store_register starts at
// 0x05 + 0x13 = 0x18. play together with bias is read back as flags 3, with the bias after it.
TEST(AsmActions, OperandsOfTheOtherActions) {
    EXPECT_EQ(disassembled("goto_frame 4\n"
                           "get_url \"TKCommand:quit\" \"\"\n"
                           "store_register 2\n"
                           "strict_mode 1\n"
                           "wait_for_frame 9 skip 2\n"
                           "set_target \"/a\"\n"
                           "goto_label \"loop\"\n"
                           "wait_for_frame_dyn skip 1\n"
                           "get_url_2 flags 0x42\n"
                           "goto_frame_dyn play bias 3\n"),
              "0000: goto_frame 4\n"
              "0005: get_url \"TKCommand:quit\" \"\"\n"
              "0018: store_register 2\n"
              "001C: strict_mode 1\n"
              "0020: wait_for_frame 9 skip 2\n"
              "0026: set_target \"/a\"\n"
              "002C: goto_label \"loop\"\n"
              "0034: wait_for_frame_dyn skip 1\n"
              "0038: get_url_2 flags 0x42\n"
              "003C: goto_frame_dyn flags 3 bias 3\n"
              "0042: end\n");
}

TEST(AsmActions, RawRecordsForBrokenLists) {
    // noend leaves out the closing end action, and a declared length of 9 with only two data bytes
    // runs past the body, so the listing stops after that first record.
    EXPECT_EQ(vexel::actions::disassembleActions(tagBody("doaction noend\n"
                                                          "action 0x96 length 9 07 01\n"
                                                          "end\n",
                                                          12)),
              "0000: <truncated record>\n");
    // Without length, a record's length is that of the bytes given: push gets 2 bytes, so the
    // value of type 7 is cut. Code 0x70 is below 0x80, so it is one byte and shown by number. raw
    // writes 99 01 00 ff exactly: a jump with a 1-byte operand, shown as malformed, spanning 0006
    // to 000A.
    EXPECT_EQ(disassembled("action 0x96 07 01\naction 0x70\nraw 99 01 00 ff\n"),
              "0000: push <cut> <malformed>\n"
              "0005: action 0x70\n"
              "0006: jump <malformed>\n"
              "000A: end\n");
}

TEST(AsmActions, InitActionTagCarriesTheSprite) {
    // The sprite is defined before the initaction that names it.
    std::vector<uint8_t> body = tagBody("sprite 5\nshowframe\nend\ninitaction 5\nplay\nend\nshowframe\n", 59);
    // The body is the sprite id 5 as two little-endian bytes, then play (0x06) and the end action
    // (0x00).
    ASSERT_EQ(body.size(), 4u);
    EXPECT_EQ(body[0], 5);
    EXPECT_EQ(body[1], 0);
    EXPECT_EQ(body[2], 0x06);
    EXPECT_EQ(body[3], 0x00);
}

TEST(AsmActions, Errors) {
    struct Case {
        const char* source;
        const char* message;
    };
    // Messages are matched as substrings; the first two carry the file name and line, so they also
    // check which line is reported.
    const Case cases[] = {
        {"doaction\njump nowhere\nend\n", "test.vxa:2: no label 'nowhere'"},
        {"doaction\nx:\nx:\nend\n", "test.vxa:3: 'x' is already a label"},
        {"doaction\npush\nend\n", "expected at least one value"},
        {"doaction\npush pool \"q\"\nend\n", "not in the latest constant pool"},
        {"doaction\nstore_register 256\nend\n", "expected a register number"},
        {"doaction\ntry\ncatch\ncatch\nend\nend\n", "one catch"},
        {"doaction\nfrobnicate\nend\n", "unknown directive 'frobnicate'"},
        {"doaction\naction 0x10 01\nend\n", "codes below 0x80 have no length"},
        {"doaction\npush \"a\\0b\"\nend\n", "zero byte"},
    };
    for (const Case& c : cases) {
        // firstError already expects the assembly to fail; only the first message is then
        // searched.
        const std::string error = firstError(c.source);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.source << "\n" << error;
    }
}

} // namespace
} // namespace vexel::assembler
