// The movie directives of bytecode movies (attributes, script limits, class bindings, binary data,
// sounds started by class name): the exact tags they write, and the sources they refuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "asm/assembly_errors.h"
#include "asm/parsed_movie.h"
#include "asm/temporary_directory.h"
#include "movie/tag_table.h"
#include "vexel-asm/assembler.h"

namespace vexel::assembler {
namespace {

using testing::parseMovie;

struct ExpectedTag {
    int code;
    std::vector<uint8_t> body;
};

// The tags of an assembled movie, end tag included, or a failure naming the first error.
std::vector<ExpectedTag> tagsOf(std::string_view source, const AssemblyOptions& options = {}) {
    // The options are passed through, so a base directory can resolve file names in the source.
    AssemblyResult result = assembleText(source, "test.vxa", options);
    // A failure is reported, but the tags of whatever movie came back are still collected.
    EXPECT_TRUE(result.ok) << (result.errors.empty() ? std::string() : result.errors.front());
    auto movie = parseMovie(result.movie);
    EXPECT_TRUE(movie.has_value()) << "the assembled movie does not parse";
    // Every tag is kept in order, the end tag included, so each expectation lists it too.
    std::vector<ExpectedTag> tags;
    if (movie) {
        for (const testing::ParsedTag& tag : movie->tags) {
            tags.push_back({tag.code, tag.body});
        }
    }
    return tags;
}

void expectTags(const std::vector<ExpectedTag>& actual, const std::vector<ExpectedTag>& expected) {
    // ASSERT_EQ returns from this helper only, so on a count mismatch no tag is compared, but the
    // calling test goes on to its next case.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Puts the tag index into every failure message below.
        SCOPED_TRACE("tag " + std::to_string(i));
        EXPECT_EQ(actual[i].code, expected[i].code);
        EXPECT_EQ(actual[i].body, expected[i].body);
    }
}

struct TagCase {
    const char* source;
    std::vector<ExpectedTag> tags;
};

TEST(AsmBytecodeMovie, WritesTheExactTags) {
    const std::vector<uint8_t> ballSprite = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00}; // id 3, 0 frames, end tag
    // Worked values: bytecode sets 0x08 and gpu adds 0x40, giving 0x48; direct adds 0x20 to flags
    // 0x80000001, giving 0x80000021, written little-endian as 21 00 00 80. Script limits write
    // 1000 as e8 03 and 20 as 14 00 in that order, whatever order the source uses, and key=value
    // spelling is also accepted. Binding counts and ids are 16-bit little-endian, names end with a
    // zero byte whether quoted or not, and an empty sprite has 0 frames while the one holding a
    // binding has 1.
    const TagCase cases[] = {
        // Attributes: one flags word, always the first tag, wherever the directive stands.
        {"attributes bytecode", {{tag::FileAttributes, {0x08, 0, 0, 0}}, {tag::End, {}}}},
        {"attributes", {{tag::FileAttributes, {0, 0, 0, 0}}, {tag::End, {}}}},
        {"showframe\nattributes gpu bytecode",
         {{tag::FileAttributes, {0x48, 0, 0, 0}}, {tag::ShowFrame, {}}, {tag::End, {}}}},
        {"attributes direct flags 0x80000001", {{tag::FileAttributes, {0x21, 0, 0, 0x80}}, {tag::End, {}}}},
        // Script limits: recursion depth, then the timeout in seconds.
        {"scriptlimits recursion 1000 timeout 20",
         {{tag::ScriptLimits, {0xe8, 0x03, 0x14, 0x00}}, {tag::ShowFrame, {}}, {tag::End, {}}}},
        {"scriptlimits timeout=0 recursion=65535",
         {{tag::ScriptLimits, {0xff, 0xff, 0x00, 0x00}}, {tag::ShowFrame, {}}, {tag::End, {}}}},
        // Class bindings: the count, then each id and its class name; id 0 is the main timeline.
        {"symbolclass 0 Main",
         {{tag::ClassBindings, {0x01, 0x00, 0x00, 0x00, 'M', 'a', 'i', 'n', 0}},
          {tag::ShowFrame, {}},
          {tag::End, {}}}},
        {"sprite 3\nend\nsymbolclass 0 \"M\" 3 \"p.B\"",
         {{tag::DefineSprite, ballSprite},
          {tag::ClassBindings, {0x02, 0x00, 0x00, 0x00, 'M', 0, 0x03, 0x00, 'p', '.', 'B', 0}},
          {tag::ShowFrame, {}},
          {tag::End, {}}}},
        {"symbolclass unchecked 9 X",
         {{tag::ClassBindings, {0x01, 0x00, 0x09, 0x00, 'X', 0}}, {tag::ShowFrame, {}}, {tag::End, {}}}},
        // Binary data: the id, four reserved zero bytes, then the data items.
        {"binarydata 5 0102ff",
         {{tag::DefineBinaryData, {0x05, 0x00, 0, 0, 0, 0, 0x01, 0x02, 0xff}},
          {tag::ShowFrame, {}},
          {tag::End, {}}}},
        {"binarydata 6",
         {{tag::DefineBinaryData, {0x06, 0x00, 0, 0, 0, 0}}, {tag::ShowFrame, {}}, {tag::End, {}}}},
        {"binarydata 0x102 u16 7 str \"a\"",
         {{tag::DefineBinaryData, {0x02, 0x01, 0, 0, 0, 0, 0x07, 0x00, 'a', 0}},
          {tag::ShowFrame, {}},
          {tag::End, {}}}},
        // Sounds by class name: the name, then the sound-information record (default: no options).
        {"startsoundclass \"Beep\"",
         {{tag::StartSound2, {'B', 'e', 'e', 'p', 0, 0x00}}, {tag::ShowFrame, {}}, {tag::End, {}}}},
        {"startsoundclass \"a.Ding\" info 040300",
         {{tag::StartSound2, {'a', '.', 'D', 'i', 'n', 'g', 0, 0x04, 0x03, 0x00}},
          {tag::ShowFrame, {}},
          {tag::End, {}}}},
        // Inside a sprite the timeline directives write into the sprite.
        {"sprite 2\nsymbolclass 0 S\nend",
         {{tag::DefineSprite,
           {0x02, 0x00, 0x01, 0x00, 0x06, 0x13, 0x01, 0x00, 0x00, 0x00, 'S', 0, 0x40, 0x00, 0x00, 0x00}},
          {tag::ShowFrame, {}},
          {tag::End, {}}}},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.source);
        std::string source = c.source;
        // Every source but the attribute-only ones ends its frame, so the frame is closed either way.
        if (source.rfind("attributes", 0) != 0 && source.rfind("showframe", 0) != 0) {
            source += "\nshowframe";
        }
        expectTags(tagsOf(source), c.tags);
    }
}

TEST(AsmBytecodeMovie, BinaryDataFromAFile) {
    testing::TemporaryDirectory dir;
    // The explicit length of 3 keeps the zero byte, which a string built from the char pointer
    // alone would treat as the end.
    dir.write("payload.bin", std::string("\x01\x00\xfe", 3));
    AssemblyOptions options;
    // The file name in the source is relative, so it is found only through this base directory.
    options.baseDirectory = dir.path().string();
    // After the id and the four zero bytes, the file's bytes come first and the hex item 07 after
    // them.
    expectTags(tagsOf("binarydata 4 file \"payload.bin\" 07", options),
               {{tag::DefineBinaryData, {0x04, 0x00, 0, 0, 0, 0, 0x01, 0x00, 0xfe, 0x07}},
                {tag::ShowFrame, {}},
                {tag::End, {}}});
}

struct ErrorCase {
    const char* source;
    const char* message;
};

TEST(AsmBytecodeMovie, RefusesBadSources) {
    // Each expected message is a complete line: the file name bad.vxa, the line number, the
    // directive, and the token refused; a repeated directive also names the line of its first use.
    const ErrorCase cases[] = {
        {"attributes fast",
         "bad.vxa:1: attributes: expected an attribute (bytecode, direct, gpu) or 'flags N', found 'fast'"},
        {"attributes flags 0x100000000",
         "bad.vxa:1: attributes: expected a 32-bit flags word from 0 to 4294967295, found '0x100000000'"},
        {"attributes\nattributes bytecode", "bad.vxa:2: attributes: given twice (first at line 1)"},
        {"sprite 2\nattributes bytecode\nend",
         "bad.vxa:2: 'attributes' is not allowed inside 'sprite' (only at the top level)"},
        {"scriptlimits recursion 5",
         "bad.vxa:1: scriptlimits: expected both 'recursion N' and 'timeout SECONDS'"},
        {"scriptlimits recursion 1 recursion 2 timeout 3",
         "bad.vxa:1: scriptlimits: 'recursion' is given twice"},
        {"scriptlimits recursion 65536 timeout 1",
         "bad.vxa:1: scriptlimits: expected a maximum recursion depth from 0 to 65535, found '65536'"},
        {"scriptlimits 10 20",
         "bad.vxa:1: scriptlimits: expected 'recursion N' or 'timeout SECONDS', found '10'"},
        {"symbolclass 4 X",
         "bad.vxa:1: symbolclass: character 4 is not defined (add 'unchecked' after 'symbolclass' to bind it "
         "anyway)"},
        {"symbolclass", "bad.vxa:1: symbolclass: missing pairs of a character id and a name"},
        {"symbolclass 0 \"\"", "bad.vxa:1: symbolclass: a name must be non-empty and free of zero bytes"},
        {"binarydata 0 00", "bad.vxa:1: binarydata: expected a character id from 1 to 65535, found '0'"},
        {"binarydata 1 00\nbinarydata 1 01",
         "bad.vxa:2: character 1 is already defined (as binary data at line 1)"},
        {"binarydata 3 zz",
         "bad.vxa:1: binarydata: expected hex bytes (pairs of hex digits) or a data item, found 'zz'"},
        {"startsoundclass Beep",
         "bad.vxa:1: startsoundclass: expected a sound class name in double quotes, found 'Beep'"},
        {"startsoundclass \"\"",
         "bad.vxa:1: startsoundclass: a class name must be non-empty and free of zero bytes"},
        {"startsoundclass \"A\" info",
         "bad.vxa:1: startsoundclass: missing a sound-information record as hex bytes"},
        {"startsoundclass \"A\" 00", "bad.vxa:1: startsoundclass: unexpected '00'"},
    };
    for (const ErrorCase& c : cases) {
        // The source is traced so that a failing case can be told apart from the other iterations.
        SCOPED_TRACE(c.source);
        // The helper gets only the source and the whole expected message, with no options.
        testing::expectAssemblyError(c.source, c.message);
    }
}

} // namespace
} // namespace vexel::assembler
