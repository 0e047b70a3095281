// Projector trailer validation, payload streaming and the projector writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>

#include "app/projector.h"
#include "app/test_files.h"
#include "platform/headless/headless_host.h"

namespace vexel {
namespace {

using testing::appendLittleU32;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Builds the 8-byte trailer as two little-endian 32-bit words, magic first and then the payload
// length, in the order projectorBytes appends them.
std::array<uint8_t, 8> trailer(uint32_t magic, uint32_t length) {
    std::vector<uint8_t> bytes;
    appendLittleU32(bytes, magic);
    appendLittleU32(bytes, length);
    std::array<uint8_t, 8> result{};
    std::copy(bytes.begin(), bytes.end(), result.begin());
    return result;
}

// Filler that is deterministic and differs by seed. The (i >> 8) term shifts the i * 7 sequence
// every 256 bytes, so a block copied to the wrong place still fails a comparison.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    }
    return bytes;
}

// A movie-like image: "JVQ", a version, the declared length, then filler.
std::vector<uint8_t> fakeImage(size_t size, uint8_t seed) {
    // The filler comes first and the header then overwrites the first 8 bytes, so size must be at
    // least 8.
    std::vector<uint8_t> bytes = pattern(size, seed);
    bytes[0] = 'J';
    bytes[1] = 'V';
    bytes[2] = 'Q';
    // Byte 3 is the version that peekPayloadVersion is expected to report as 10.
    bytes[3] = 10;
    for (int i = 0; i < 4; ++i) {
        // Bytes 4 to 7 hold size in little-endian order. For example, 2500 = 0x09C4 is stored as
        // C4 09 00 00.
        bytes[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    }
    return bytes;
}

// Builds the layout of a projector: executable bytes, then the image, then a trailer carrying the
// image length. It serves both to make inputs and as the exact expected output of writeProjector.
std::vector<uint8_t> projectorBytes(const std::vector<uint8_t>& executable,
                                    const std::vector<uint8_t>& image) {
    std::vector<uint8_t> bytes = executable;
    bytes.insert(bytes.end(), image.begin(), image.end());
    appendLittleU32(bytes, kProjectorMagic);
    appendLittleU32(bytes, static_cast<uint32_t>(image.size()));
    return bytes;
}

// Records every PayloadSink callback, so tests can check the declared length, the chunk
// boundaries, the bytes received, and that finishLoad comes once after endOfData.
class RecordingSink final : public PayloadSink {
public:
    void setExpectedLength(int64_t length) override { expectedLength = length; }
    void pushData(std::span<const uint8_t> bytes) override {
        chunkSizes.push_back(bytes.size());
        received.insert(received.end(), bytes.begin(), bytes.end());
    }
    void endOfData() override { ++endCalls; }
    void finishLoad(Status finished) override {
        ++finishCalls;
        status = finished;
        // This is true only if exactly one endOfData call came before finishLoad.
        finishedAfterEnd = endCalls == 1;
    }

    int64_t expectedLength = -1;
    std::vector<size_t> chunkSizes;
    std::vector<uint8_t> received;
    int endCalls = 0;
    int finishCalls = 0;
    bool finishedAfterEnd = false;
    // Stays Incomplete until finishLoad reports a status.
    Status status = Status::Incomplete;
};

// Each case runs payloadFromTrailer for a file of fileSize bytes. The payload must fit in the S-8
// bytes before the trailer and be at least 8 bytes long. Its offset is S-8-length, for example
// 1000-8-100 = 892. The largest u32 length shows the offset does not wrap round.
TEST(ProjectorTrailer, AcceptsOnlyLengthsThatFit) {
    struct Case {
        const char* name;
        uint32_t magic;
        uint32_t length;
        int64_t fileSize;
        std::optional<ProjectorPayload> expected;
    };
    const Case cases[] = {
        {"valid", kProjectorMagic, 100, 1000, ProjectorPayload{892, 100}},
        {"bad magic", 0xFA123457, 100, 1000, std::nullopt},
        {"magic byte-swapped", 0x563412FA, 100, 1000, std::nullopt},
        {"exactly S-8: payload from offset 0", kProjectorMagic, 992, 1000, ProjectorPayload{0, 992}},
        {"one more than S-8", kProjectorMagic, 993, 1000, std::nullopt},
        {"largest u32 length", kProjectorMagic, 0xFFFFFFFF, 1000, std::nullopt},
        {"length 8 (a bare header)", kProjectorMagic, 8, 16, ProjectorPayload{0, 8}},
        {"length below 8", kProjectorMagic, 7, 1000, std::nullopt},
        {"length 0", kProjectorMagic, 0, 1000, std::nullopt},
        {"file holds only the trailer", kProjectorMagic, 8, 8, std::nullopt},
    };
    // Only the 8 trailer bytes and the file size are passed, so this check never reads a file.
    for (const Case& c : cases) {
        EXPECT_EQ(payloadFromTrailer(trailer(c.magic, c.length), c.fileSize), c.expected) << c.name;
    }
}

// The executable part is 777 bytes, so that is where the 2500-byte payload is expected to start.
TEST(ProjectorPayloadReading, StreamsExactlyThePayloadInChunks) {
    TempDir dir;
    const std::vector<uint8_t> image = fakeImage(2500, 3);
    writeFile(dir.file("projector"), projectorBytes(pattern(777, 1), image));
    HeadlessHost host;
    std::unique_ptr<HostFile> file = host.openFile(dir.file("projector"));
    ASSERT_TRUE(file);
    std::optional<ProjectorPayload> payload = findProjectorPayload(*file);
    ASSERT_EQ(payload, (ProjectorPayload{777, 2500}));
    // The version is read back from byte 3 of the image, which fakeImage set to 10.
    EXPECT_EQ(peekPayloadVersion(*file, *payload), 10);

    RecordingSink sink;
    EXPECT_EQ(streamProjectorPayload(*file, *payload, sink), 2500);
    EXPECT_EQ(sink.expectedLength, 2500);
    EXPECT_EQ(sink.received, image); // no trailer byte reached the sink
    // Chunks are at most 1024 bytes: 2500 = 1024 + 1024 + 452.
    EXPECT_EQ(sink.chunkSizes, (std::vector<size_t>{1024, 1024, 452}));
    EXPECT_EQ(sink.finishCalls, 1);
    EXPECT_TRUE(sink.finishedAfterEnd);
    EXPECT_EQ(sink.status, PayloadSink::Status::Complete);
}

TEST(ProjectorPayloadReading, ShortReadFinishesIncomplete) {
    TempDir dir;
    writeFile(dir.file("projector"), projectorBytes(pattern(100, 1), fakeImage(3000, 5)));
    HeadlessHost host;
    // The payload starts at 100; the disk is damaged 1500 bytes into it.
    host.failReadingRange(dir.file("projector"), 100 + 1500, 100 + 1600);
    std::unique_ptr<HostFile> file = host.openFile(dir.file("projector"));
    ASSERT_TRUE(file);
    std::optional<ProjectorPayload> payload = findProjectorPayload(*file);
    ASSERT_TRUE(payload);
    RecordingSink sink;
    EXPECT_EQ(streamProjectorPayload(*file, *payload, sink), 1500);
    EXPECT_EQ(sink.received.size(), 1500u);
    // Even after a short read, endOfData and finishLoad are each called once, and the status is
    // Incomplete.
    EXPECT_EQ(sink.endCalls, 1);
    EXPECT_EQ(sink.finishCalls, 1);
    EXPECT_EQ(sink.status, PayloadSink::Status::Incomplete);
}

TEST(ProjectorPayloadReading, FilesWithoutPayload) {
    TempDir dir;
    // Fifty bytes are followed by a trailer claiming 51. Since S-8 = 50 < 51, the length does not
    // fit.
    std::vector<uint8_t> lying = pattern(50, 9);
    appendLittleU32(lying, kProjectorMagic);
    appendLittleU32(lying, 51); // one byte more than precedes the trailer
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> files = {
        {"empty", {}},
        {"shorter than a trailer", {0x56, 0x34, 0x12, 0xFA}},
        {"no magic", pattern(4000, 2)},
        {"length beyond the file", lying},
    };
    HeadlessHost host;
    // The same file name is overwritten for each case, and a fresh HostFile is opened on it every
    // time.
    for (const auto& [name, bytes] : files) {
        writeFile(dir.file("f"), bytes);
        std::unique_ptr<HostFile> file = host.openFile(dir.file("f"));
        ASSERT_TRUE(file) << name;
        EXPECT_FALSE(findProjectorPayload(*file)) << name;
    }
}

TEST(ProjectorWriter, WritesRewritesAndPlaysBack) {
    TempDir dir;
    const std::vector<uint8_t> executable = pattern(70000, 11); // more than one copy buffer
    const std::vector<uint8_t> first = fakeImage(5000, 21);
    const std::vector<uint8_t> second = fakeImage(1200, 42);
    writeFile(dir.file("player"), executable);

    // The source is a plain file without a trailer, so the whole of it goes in front of the image.
    ProjectorWriteOutcome written = writeProjector(dir.file("player"), dir.file("one"), first);
    ASSERT_EQ(written.result, ProjectorWriteResult::Written);
    EXPECT_EQ(readFile(dir.file("one")), projectorBytes(executable, first));
    // The written projector must be executable with mode 0755.
    EXPECT_EQ(testing::fileMode(dir.file("one")), 0755u);

    // Written from a projector, the old payload is replaced, not followed by a second one.
    ASSERT_EQ(writeProjector(dir.file("one"), dir.file("two"), second).result, ProjectorWriteResult::Written);
    // The expected bytes use the plain executable, so only the bytes before the old payload were
    // copied from "one". Its image and trailer were dropped.
    EXPECT_EQ(readFile(dir.file("two")), projectorBytes(executable, second));

    // Overwriting an existing target replaces it whole.
    ASSERT_EQ(writeProjector(dir.file("player"), dir.file("two"), first).result,
              ProjectorWriteResult::Written);
    // "two" already existed; an exact match shows none of its old content remains.
    EXPECT_EQ(readFile(dir.file("two")), projectorBytes(executable, first));

    // Reading back gives the image that was written.
    HeadlessHost host;
    std::unique_ptr<HostFile> file = host.openFile(dir.file("two"));
    ASSERT_TRUE(file);
    std::optional<ProjectorPayload> payload = findProjectorPayload(*file);
    ASSERT_TRUE(payload);
    RecordingSink sink;
    // The payload written into "two" is found and streamed like any other projector's, using the
    // same reader as the tests above.
    streamProjectorPayload(*file, *payload, sink);
    EXPECT_EQ(sink.received, first);
    EXPECT_EQ(sink.status, PayloadSink::Status::Complete);

    // Only the target remains in the folder: no temporary files.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    // The names are sorted so the comparison does not depend on directory iteration order.
    EXPECT_EQ(names, (std::vector<std::string>{"one", "player", "two"}));
}

// The trailer claims 400 bytes in a 308-byte file, so it is invalid. The whole file, old trailer
// included, counts as the executable and comes before the new image.
TEST(ProjectorWriter, ExecutableWithInvalidTrailerIsCopiedWhole) {
    TempDir dir;
    std::vector<uint8_t> executable = pattern(300, 4);
    appendLittleU32(executable, kProjectorMagic);
    appendLittleU32(executable, 400); // longer than the file
    writeFile(dir.file("player"), executable);
    const std::vector<uint8_t> image = fakeImage(64, 8);
    ASSERT_EQ(writeProjector(dir.file("player"), dir.file("out"), image).result,
              ProjectorWriteResult::Written);
    EXPECT_EQ(readFile(dir.file("out")), projectorBytes(executable, image));
}

// Every case must fail with its own result and change nothing. The checks after the loop confirm
// that no file was altered and none was created.
TEST(ProjectorWriter, RefusesAndLeavesFilesAlone) {
    TempDir dir;
    const std::vector<uint8_t> executable = pattern(1000, 6);
    const std::vector<uint8_t> image = fakeImage(100, 1);
    const std::vector<uint8_t> existing = pattern(10, 99);
    writeFile(dir.file("player"), executable);
    writeFile(dir.file("existing"), existing);
    // The hard link shares the executable's file, so the refusal has to compare the files
    // themselves, not path strings.
    ASSERT_EQ(link(dir.file("player").c_str(), dir.file("hardlink").c_str()), 0);
    std::filesystem::create_directory(dir.file("folder"));

    struct Case {
        const char* name;
        std::string executablePath;
        std::string target;
        std::vector<uint8_t> image;
        ProjectorWriteResult expected;
    };
    // "/proc/self/exe" names the running test binary, not player, yet it is still refused as an
    // executable target. A 7-byte image is below the 8-byte header.
    const Case cases[] = {
        {"target is the executable", dir.file("player"), dir.file("player"), image,
         ProjectorWriteResult::TargetIsExecutable},
        {"target is a hard link of the executable", dir.file("player"), dir.file("hardlink"), image,
         ProjectorWriteResult::TargetIsExecutable},
        {"target is the running program", dir.file("player"), "/proc/self/exe", image,
         ProjectorWriteResult::TargetIsExecutable},
        {"missing executable", dir.file("missing"), dir.file("existing"), image,
         ProjectorWriteResult::ExecutableUnreadable},
        {"executable is a folder", dir.file("folder"), dir.file("existing"), image,
         ProjectorWriteResult::ExecutableUnreadable},
        {"image shorter than a header", dir.file("player"), dir.file("existing"),
         std::vector<uint8_t>(7, 'J'), ProjectorWriteResult::ImageInvalid},
        {"target folder missing", dir.file("player"), dir.file("nowhere/out"), image,
         ProjectorWriteResult::WriteFailed},
        {"target is a folder", dir.file("player"), dir.file("folder"), image,
         ProjectorWriteResult::WriteFailed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(writeProjector(c.executablePath, c.target, c.image).result, c.expected) << c.name;
    }
    EXPECT_EQ(readFile(dir.file("player")), executable);
    EXPECT_EQ(readFile(dir.file("existing")), existing);
    // The folder used as a target stays empty, so nothing was written into it.
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("folder")));
    size_t entries = static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.path()),
                                                       std::filesystem::directory_iterator()));
    EXPECT_EQ(entries, 4u); // player, existing, hardlink, folder: no temporary files left
}

} // namespace
} // namespace vexel
