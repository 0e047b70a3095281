// Sources that must not assemble, with the message and line each must report.
#include <gtest/gtest.h>

#include "asm/temporary_directory.h"
#include "vexel-asm/assembler.h"

namespace vexel::assembler {
namespace {

// Pairs a source text with the only error it may produce, written in full with the "bad.vxa:LINE:"
// prefix that assembleText puts on messages.
struct ErrorCase {
    const char* source;
    const char* message;
};

// Each source fails at one point, and the test checks both the wording and the line number of the
// single message it gets back.
TEST(AsmErrors, ReportTheLineAndTheProblem) {
    const ErrorCase cases[] = {
        // Lexing.
        {"label \"open", "bad.vxa:1: unterminated string"},
        {"showframe\nlabel \"a\\qb\"", "bad.vxa:2: unknown escape '\\q' in a string"},
        {"label \"\\x4\"", "bad.vxa:1: expected two hex digits after \\x in a string"},
        {"label \"\\u{D800}\"", "bad.vxa:1: \\u{...} is not a Unicode scalar value"},
        {"tag 5 01 \\ 02", "bad.vxa:1: a line-continuing '\\' must be the last thing on its line"},
        {"showframe\ntag 5 01 \\", "bad.vxa:2: the last line ends with '\\' but no line follows"},
        // A continued statement reports the line where it starts.
        {"\ntag 5 01 \\\n  zz",
         "bad.vxa:2: tag: expected hex bytes (pairs of hex digits) or a data item, found 'zz'"},
        // Directives and their arguments.
        {"versoin 10", "bad.vxa:1: unknown directive 'versoin'"},
        {"12 showframe", "bad.vxa:1: expected a directive, found '12'"},
        {"version 0", "bad.vxa:1: version: expected a movie version from 1 to 255, found '0'"},
        {"version 256", "bad.vxa:1: version: expected a movie version from 1 to 255, found '256'"},
        {"version", "bad.vxa:1: version: missing a movie version from 1 to 255"},
        {"version 8\nversion 9", "bad.vxa:2: version: given twice (first at line 1)"},
        {"rate fast", "bad.vxa:1: rate: expected a frame rate from 0 to 255.99609375, found 'fast'"},
        {"rate 256", "bad.vxa:1: rate: expected a frame rate from 0 to 255.99609375, found '256'"},
        {"stage 550", "bad.vxa:1: stage: expected WIDTH HEIGHT or XMIN XMAX YMIN YMAX"},
        {"stage -1 10",
         "bad.vxa:1: stage: expected a stage size (pixels, or twips with 'tw') from 0 to 1073741823 "
         "twips, found '-1'"},
        {"stage 10 1.5tw",
         "bad.vxa:1: stage: expected a stage size (pixels, or twips with 'tw') from 0 to 1073741823 "
         "twips, found '1.5tw'"},
        {"frames 65536", "bad.vxa:1: frames: expected a frame count from 0 to 65535, found '65536'"},
        {"compress maybe", "bad.vxa:1: compress: expected compression (on or off), found 'maybe'"},
        {"background #12345", "bad.vxa:1: background: expected a colour as #RRGGBB, found '#12345'"},
        {"background #11223344", "bad.vxa:1: background: expected a colour as #RRGGBB, found '#11223344'"},
        {"showframe 0", "bad.vxa:1: showframe: expected a number of frames from 1 to 65535, found '0'"},
        {"showframe 1 2", "bad.vxa:1: showframe: unexpected '2'"},
        {"showframe 65535\nshowframe", "bad.vxa:2: showframe: the timeline has more than 65535 frames"},
        {"showframe 65535\nlabel x", "bad.vxa:2: the movie has more than 65535 frames"},
        {"label", "bad.vxa:1: label: missing a label name"},
        {"label \"Go\"\nshowframe\nlabel \"go\"",
         "bad.vxa:3: label: 'go' is already a label of this timeline (line 1)"},
        {"label \"a\\0b\"", "bad.vxa:1: label: a label name cannot contain a zero byte"},
        {"label x y", "bad.vxa:1: label: unexpected 'y'"},
        {"tag 1024", "bad.vxa:1: tag: expected a tag code from 0 to 1023, found '1024'"},
        {"tag -1", "bad.vxa:1: tag: expected a tag code from 0 to 1023, found '-1'"},
        {"tag 9 fff", "bad.vxa:1: tag: expected hex bytes (pairs of hex digits) or a data item, found 'fff'"},
        {"tag 9 \"text\"", "bad.vxa:1: tag: expected hex bytes or a data item, found \"text\""},
        {"tag 9 u8 256", "bad.vxa:1: tag: expected an 8-bit integer from -128 to 255, found '256'"},
        {"tag 9 u16", "bad.vxa:1: tag: missing a 16-bit integer from -32768 to 65535"},
        {"tag 9 var -1",
         "bad.vxa:1: tag: expected a variable-length integer from 0 to 4294967295, found '-1'"},
        {"tag 9 str abc", "bad.vxa:1: tag: expected a string in double quotes, found 'abc'"},
        {"tag 9 f32 1e39", "bad.vxa:1: tag: expected a floating-point number from -3.4028234663852886e+38 to "
                           "3.4028234663852886e+38, "
                           "found '1e39'"},
        // Blocks.
        {"showframe\nend", "bad.vxa:2: 'end' without an open block"},
        {"showframe\nscenes\n  scene 0 a",
         "bad.vxa:2: 'scenes' block is not closed by 'end' before the end of bad.vxa"},
        {"scenes\n  showframe\nend", "bad.vxa:2: 'showframe' is not allowed inside 'scenes'"},
        {"scenes\nend sprite", "bad.vxa:2: 'end sprite' closes the 'scenes' block opened at line 1"},
        {"scenes\nend scenes x", "bad.vxa:2: end: unexpected 'x'"},
        {"scenes\n  scene 5 a\n  scene 5 b\nend",
         "bad.vxa:3: scene: scenes must start at increasing frames (the "
         "previous one starts at 5)"},
        {"scenes\n  framelabel x y\nend",
         "bad.vxa:2: framelabel: expected a frame number from 0 to 4294967295, "
         "found 'x'"},
        {"scenes\nend\nscenes\nend", "bad.vxa:3: scenes: given twice (first at line 1)"},
        // Files.
        {"include \"no-such-file.vxi\"", "bad.vxa:1: include: cannot read 'no-such-file.vxi': no such file"},
        {"include no-quotes.vxi",
         "bad.vxa:1: include: expected a file name in double quotes, found 'no-quotes.vxi'"},
        {"tag 21 file \"no-such.bin\"", "bad.vxa:1: cannot read 'no-such.bin': no such file"},
        {"tag 21 file \".\"", "bad.vxa:1: cannot read '.': is not a regular file"},
    };
    // The temporary directory starts empty, so each include or file argument below names something
    // that does not exist. The exception is ".", which is the directory itself and so fails as not
    // a regular file.
    testing::TemporaryDirectory dir;
    AssemblyOptions options;
    // Relative names in include and file arguments are looked up under this directory, so the
    // failure messages do not depend on the working directory the tests run in.
    options.baseDirectory = dir.path().string();
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.source);
        AssemblyResult result = assembleText(c.source, "bad.vxa", options);
        EXPECT_FALSE(result.ok);
        // A failed assembly must hand back no movie bytes at all, rather than a partly written
        // image.
        EXPECT_TRUE(result.movie.empty());
        // Every source must yield exactly one message, so no follow-on errors may appear. ASSERT
        // ends the test before errors[0] is read from a vector of the wrong size.
        ASSERT_EQ(result.errors.size(), 1u);
        EXPECT_EQ(result.errors[0], c.message);
    }
}

// Errors that come from included files carry the path of the included file and that file's own
// line, never the line of the include statement.
TEST(AsmErrors, IncludedFilesReportTheirOwnNameAndLine) {
    testing::TemporaryDirectory dir;
    std::string part = dir.write("part.vxi", "showframe\n\nrate x\n");
    // cycle.vxi includes itself, so reading it starts a second read of the same file.
    std::string cycle = dir.write("cycle.vxi", "include \"cycle.vxi\"\n");
    std::string opens = dir.write("opens.vxi", "scenes\n");
    std::string closes = dir.write("closes.vxi", "end\n");
    std::string main = dir.write("main.vxa", "include \"part.vxi\"\n");
    AssemblyOptions options;
    options.baseDirectory = dir.path().string();

    // assembleFile gets no options here, yet part.vxi is still found next to main.vxa.
    AssemblyResult result = assembleFile(main);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0], part + ":3: rate: expected a frame rate from 0 to 255.99609375, found 'x'");

    result = assembleText("include \"cycle.vxi\"", "main.vxa", options);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0], cycle + ":1: include: 'cycle.vxi' is already being read (an include cycle)");

    // Blocks do not cross the boundary of a file.
    result = assembleText("include \"opens.vxi\"\nend", "main.vxa", options);
    ASSERT_EQ(result.errors.size(), 1u);
    // The 'end' in main.vxa may not close the block opened in opens.vxi. The open block is
    // reported against opens.vxi, at the line where the block was opened.
    EXPECT_EQ(result.errors[0],
              opens + ":1: 'scenes' block is not closed by 'end' before the end of " + opens);
    // The reverse case: closes.vxi may not close the scenes block that main.vxa opened before the
    // include.
    result = assembleText("scenes\ninclude \"closes.vxi\"\nend", "main.vxa", options);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0], closes + ":1: 'end' would close the 'scenes' block opened outside this file");

    // A top-level file that cannot be read has no line to report, so only its path comes before
    // the colon.
    result = assembleFile(dir.file("missing.vxa"));
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0], dir.file("missing.vxa") + ": cannot read the source: no such file");
}

} // namespace
} // namespace vexel::assembler
