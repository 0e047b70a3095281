// Projector files: a player executable with a movie appended behind an eight-byte trailer
// (u32 magic 0xFA123456, u32 payload length L, little-endian). The payload is the L bytes that end
// where the trailer starts. This file reads a payload into the movie loader and writes projectors.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "player/host.h"

namespace vexel {

constexpr uint32_t kProjectorMagic = 0xFA123456;
constexpr int64_t kProjectorTrailerSize = 8;
// The payload reaches the loader in chunks of at most this many bytes.
constexpr int64_t kPayloadChunkSize = 1024;

struct ProjectorPayload {
    int64_t offset = 0;
    int64_t length = 0;
    friend bool operator==(const ProjectorPayload&, const ProjectorPayload&) = default;
};

// The payload that a trailer describes in a file of `fileSize` bytes. Only 8 <= L <= S - 8 is a
// payload: a shorter one cannot hold a movie header and a longer one would start before the file.
std::optional<ProjectorPayload> payloadFromTrailer(std::span<const uint8_t, 8> trailer, int64_t fileSize);

// Reads the trailer at the end of the file; nullopt when there is no valid one.
std::optional<ProjectorPayload> findProjectorPayload(HostFile& file);

// Receives a payload; the movie loader's stream operations stand behind it.
class PayloadSink {
public:
    enum class Status { Complete, Incomplete };

    virtual ~PayloadSink() = default;
    virtual void setExpectedLength(int64_t length) = 0;
    virtual void pushData(std::span<const uint8_t> bytes) = 0;
    virtual void endOfData() = 0;
    // Incomplete when fewer bytes than the trailer announced could be read.
    virtual void finishLoad(Status status) = 0;
};

// Streams the payload into the sink: setExpectedLength(L), chunks of at most kPayloadChunkSize
// bytes until L bytes are delivered or a read fails or ends, then endOfData and finishLoad.
// Bytes of the trailer never reach the sink. Returns the number of bytes delivered.
int64_t streamProjectorPayload(HostFile& file, const ProjectorPayload& payload, PayloadSink& sink);

// The version byte of the payload's movie header, or nullopt when it cannot be read.
// The file position is left at the payload's start.
std::optional<uint8_t> peekPayloadVersion(HostFile& file, const ProjectorPayload& payload);

enum class ProjectorWriteResult {
    Written,
    ExecutableUnreadable, // the player executable could not be opened or read
    TargetIsExecutable,   // the target is the player executable (or the running one) itself
    ImageInvalid,         // the image is shorter than a movie header or longer than 4 GiB - 1
    MovieIncomplete,      // the movie is not completely loaded, or its load failed
    WriteFailed,          // the new file could not be written; the target is as it was
};

struct ProjectorWriteOutcome {
    ProjectorWriteResult result = ProjectorWriteResult::Written;
    int error = 0; // errno of a failed system call, 0 when none
};

// Writes `targetPath`: the executable at `executablePath` without any payload it already carries,
// then `image` (the uncompressed movie image), then a new trailer; mode 0755. The file is
// written beside the target and renamed over it, so a failure never damages an existing file.
ProjectorWriteOutcome writeProjector(const std::string& executablePath, const std::string& targetPath,
                                     std::span<const uint8_t> image);

// A short English description of a write result, for messages.
const char* describeProjectorWrite(ProjectorWriteResult result);

} // namespace vexel
