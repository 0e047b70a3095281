// The broken bytecode blocks of tests/vm/blocks/: one source per error of the block reader, listed
// in errors.txt with the error its block must raise. Until the reader runs them, this checks that
// the table covers every reader error once and that each source assembles into a movie with one
// block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vexel-asm/assembler.h"
#include "vexel-asm/movie_blocks.h"

namespace vexel {
namespace {

// The errors the block reader raises.
const std::set<int> kReaderErrors = {1014, 1022, 1027, 1032, 1033, 1042, 1043, 1045, 1046,
                                     1047, 1053, 1057, 1059, 1060, 1067, 1071, 1079, 1080,
                                     1102, 1103, 1107, 1110, 1111, 1121, 1122};

struct BlockCase {
    std::string file;
    int error = 0;
    std::string description;
    int line = 0;
};

std::filesystem::path blocksDirectory() {
    const char* sourceDir = std::getenv("VEXEL_SOURCE_DIR");
    return std::filesystem::path(sourceDir ? sourceDir : VEXEL_TEST_SOURCE_DIR) / "tests" / "vm" /
           "blocks";
}

// The rows of errors.txt: "FILE ERROR DESCRIPTION", blank lines and '#' comments skipped. A row
// that does not parse is a test failure.
std::vector<BlockCase> readTable() {
    std::ifstream in(blocksDirectory() / "errors.txt");
    EXPECT_TRUE(in) << "cannot read errors.txt";
    std::vector<BlockCase> cases;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        if (text.empty() || text[0] == '#') {
            continue;
        }
        std::istringstream fields(text);
        BlockCase row;
        row.line = line;
        fields >> row.file >> row.error;
        std::getline(fields >> std::ws, row.description);
        EXPECT_FALSE(row.description.empty()) << "errors.txt:" << line << ": no description";
        cases.push_back(row);
    }
    return cases;
}

TEST(VmBlockSources, TableListsEveryReaderErrorOnceAndEverySource) {
    const std::vector<BlockCase> cases = readTable();
    std::multiset<int> errors;
    std::set<std::string> files;
    for (const BlockCase& row : cases) {
        SCOPED_TRACE("errors.txt:" + std::to_string(row.line));
        EXPECT_TRUE(kReaderErrors.count(row.error)) << row.error << " is not an error of the block reader";
        errors.insert(row.error);
        EXPECT_TRUE(files.insert(row.file).second) << row.file << " is listed twice";
    }
    for (int error : kReaderErrors) {
        EXPECT_EQ(errors.count(error), 1u) << "error " << error;
    }
    for (const auto& entry : std::filesystem::directory_iterator(blocksDirectory())) {
        if (entry.path().extension() == ".vxa") {
            EXPECT_TRUE(files.count(entry.path().filename().string()))
                << entry.path().filename() << " is not listed in errors.txt";
        }
    }
}

TEST(VmBlockSources, EachSourceAssemblesIntoOneBlock) {
    const std::vector<BlockCase> cases = readTable();
    ASSERT_EQ(cases.size(), kReaderErrors.size());
    for (const BlockCase& row : cases) {
        SCOPED_TRACE(row.file);
        assembler::AssemblyResult result = assembler::assembleFile((blocksDirectory() / row.file).string());
        ASSERT_TRUE(result.ok) << (result.errors.empty() ? std::string() : result.errors.front());
        std::string problem;
        auto blocks = assembler::findMovieBlocks(result.movie, problem);
        ASSERT_TRUE(blocks.has_value()) << problem;
        EXPECT_EQ(blocks->size(), 1u);
    }
}

} // namespace
} // namespace vexel
