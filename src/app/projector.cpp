// Projector payload reading and projector writing.
#include "app/projector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "app/atomic_file.h"

namespace vexel {

namespace {

// Bytes are assembled little-endian. For example, 01 02 00 00 gives 0x0201 = 513. The caller must
// supply four readable bytes.
uint32_t readLittleU32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// This is the inverse of readLittleU32: the lowest byte of value goes first.
void writeLittleU32(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Reads exactly buffer.size() bytes unless the file ends or fails first.
int64_t readFully(HostFile& file, std::span<uint8_t> buffer) {
    // The result falls short of buffer.size() at end of file or on a read error. Callers compare
    // it with the size they asked for.
    size_t total = 0;
    while (total < buffer.size()) {
        int64_t count = file.read(buffer.subspan(total));
        if (count <= 0) {
            break;
        }
        total += static_cast<size_t>(count);
    }
    return static_cast<int64_t>(total);
}

// pread until the buffer is full; false on an error or a premature end.
bool preadFully(int descriptor, std::span<uint8_t> buffer, int64_t offset) {
    // pread leaves the descriptor's file offset untouched, so reads at any offset can mix freely.
    // Only EINTR is retried, and a zero-byte read before the buffer fills counts as failure.
    size_t total = 0;
    while (total < buffer.size()) {
        ssize_t count = pread(descriptor, buffer.data() + total, buffer.size() - total,
                              static_cast<off_t>(offset + static_cast<int64_t>(total)));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        total += static_cast<size_t>(count);
    }
    return true;
}

// The same device and inode mean the same file, whatever path or hard link reaches it.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

std::optional<ProjectorPayload> payloadFromTrailer(std::span<const uint8_t, 8> trailer, int64_t fileSize) {
    if (readLittleU32(trailer.data()) != kProjectorMagic) {
        return std::nullopt;
    }
    // The length is unsigned 32-bit and held in int64_t, so fileSize minus 8 minus the length
    // cannot overflow.
    int64_t length = readLittleU32(trailer.data() + 4);
    // For example, in a 100-byte file, a length of 92 gives offset 0, while a length of 93 or 7 is
    // rejected.
    if (length < 8 || length > fileSize - kProjectorTrailerSize) {
        return std::nullopt;
    }
    // The payload ends exactly where the trailer begins.
    return ProjectorPayload{fileSize - kProjectorTrailerSize - length, length};
}

std::optional<ProjectorPayload> findProjectorPayload(HostFile& file) {
    int64_t size = file.size();
    // A file shorter than the trailer, or one whose seek fails, has no payload.
    if (size < kProjectorTrailerSize || !file.seek(size - kProjectorTrailerSize)) {
        return std::nullopt;
    }
    std::array<uint8_t, 8> trailer{};
    if (readFully(file, trailer) != kProjectorTrailerSize) {
        return std::nullopt;
    }
    return payloadFromTrailer(trailer, size);
}

std::optional<uint8_t> peekPayloadVersion(HostFile& file, const ProjectorPayload& payload) {
    std::array<uint8_t, 4> start{};
    // The && short-circuits, so a payload under four bytes is never sought or read.
    bool read = payload.length >= 4 && file.seek(payload.offset) && readFully(file, start) == 4;
    // The position is reset whether the read succeeded or not, which is the post-condition the
    // header promises.
    file.seek(payload.offset);
    if (!read) {
        return std::nullopt;
    }
    return start[3];
}

int64_t streamProjectorPayload(HostFile& file, const ProjectorPayload& payload, PayloadSink& sink) {
    sink.setExpectedLength(payload.length);
    int64_t delivered = 0;
    // On a failed seek nothing is delivered. endOfData and finishLoad still run, and the load is
    // reported Incomplete for any nonzero length.
    if (file.seek(payload.offset)) {
        std::array<uint8_t, kPayloadChunkSize> chunk{};
        while (delivered < payload.length) {
            // The last chunk is trimmed so that trailer bytes are never read. For example, a
            // length of 2,500 arrives as 1,024, 1,024 and 452.
            size_t wanted =
                static_cast<size_t>(std::min<int64_t>(kPayloadChunkSize, payload.length - delivered));
            int64_t count = file.read(std::span(chunk).first(wanted));
            // Short reads are accepted and the loop simply asks again. Zero or a negative count
            // stops early, leaving delivered below the length.
            if (count <= 0) {
                break;
            }
            sink.pushData(std::span<const uint8_t>(chunk.data(), static_cast<size_t>(count)));
            delivered += count;
        }
    }
    sink.endOfData();
    sink.finishLoad(delivered == payload.length ? PayloadSink::Status::Complete
                                                : PayloadSink::Status::Incomplete);
    return delivered;
}

ProjectorWriteOutcome writeProjector(const std::string& executablePath, const std::string& targetPath,
                                     std::span<const uint8_t> image) {
    // The lower bound matches the minimum that payloadFromTrailer accepts. The upper bound keeps
    // the size within the 32-bit length field written below.
    if (image.size() < 8 || image.size() > 0xFFFFFFFFu) {
        return {ProjectorWriteResult::ImageInvalid, 0};
    }
    // O_NONBLOCK keeps open from waiting when the path names a FIFO. The S_ISREG check then
    // rejects such a FIFO.
    int executable = open(executablePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (executable < 0) {
        return {ProjectorWriteResult::ExecutableUnreadable, errno};
    }
    // The executable's descriptor is closed on every return path after this point.
    struct CloseOnExit {
        int descriptor;
        ~CloseOnExit() { close(descriptor); }
    } closeExecutable{executable};

    struct stat executableStatus {};
    if (fstat(executable, &executableStatus) != 0 || !S_ISREG(executableStatus.st_mode)) {
        return {ProjectorWriteResult::ExecutableUnreadable, errno};
    }
    // Renaming over the executable being copied, or over the program that is running, would
    // replace the player itself.
    struct stat targetStatus {};
    // When the target does not exist yet, nothing can clash with it. When /proc/self/exe cannot be
    // stat'ed, only the copied executable is compared.
    if (stat(targetPath.c_str(), &targetStatus) == 0) {
        struct stat runningStatus {};
        if (sameFile(targetStatus, executableStatus) ||
            (stat("/proc/self/exe", &runningStatus) == 0 && sameFile(targetStatus, runningStatus))) {
            return {ProjectorWriteResult::TargetIsExecutable, 0};
        }
    }

    // A projector's own payload is left behind: the new one replaces it.
    int64_t executableSize = static_cast<int64_t>(executableStatus.st_size);
    // For example, a 5,000,000-byte projector carrying a 200,000-byte payload gives offset
    // 5,000,000 − 8 − 200,000 = 4,799,992. Only that prefix is copied.
    int64_t copyLength = executableSize;
    std::array<uint8_t, 8> oldTrailer{};
    if (executableSize >= kProjectorTrailerSize &&
        preadFully(executable, oldTrailer, executableSize - kProjectorTrailerSize)) {
        if (std::optional<ProjectorPayload> old = payloadFromTrailer(oldTrailer, executableSize)) {
            copyLength = old->offset;
        }
    }

    // Each copy step stops once output.ok() is false. commit then reports the failure with
    // output.error().
    AtomicFile output(targetPath, 0755);
    std::vector<uint8_t> buffer(64 * 1024);
    for (int64_t copied = 0; copied < copyLength && output.ok();) {
        size_t wanted =
            static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buffer.size()), copyLength - copied));
        // A read error returns before commit is reached.
        if (!preadFully(executable, std::span(buffer).first(wanted), copied)) {
            return {ProjectorWriteResult::ExecutableUnreadable, errno};
        }
        output.write(std::span(buffer).first(wanted));
        copied += static_cast<int64_t>(wanted);
    }
    std::array<uint8_t, 8> trailer{};
    writeLittleU32(trailer.data(), kProjectorMagic);
    // The cast cannot truncate, because image.size() was bounded at the top.
    writeLittleU32(trailer.data() + 4, static_cast<uint32_t>(image.size()));
    // The image is written directly after the copied prefix and then followed by the trailer.
    // payloadFromTrailer on the new file therefore finds offset copyLength and length
    // image.size().
    output.write(image);
    output.write(trailer);
    if (!output.commit()) {
        return {ProjectorWriteResult::WriteFailed, output.error()};
    }
    return {ProjectorWriteResult::Written, 0};
}

const char* describeProjectorWrite(ProjectorWriteResult result) {
    switch (result) {
    case ProjectorWriteResult::Written:
        return "projector written";
    case ProjectorWriteResult::ExecutableUnreadable:
        return "the player executable could not be read";
    case ProjectorWriteResult::TargetIsExecutable:
        return "the output is the player executable itself";
    case ProjectorWriteResult::ImageInvalid:
        return "the movie image cannot be stored in a projector";
    case ProjectorWriteResult::MovieIncomplete:
        return "the movie is not completely loaded";
    case ProjectorWriteResult::WriteFailed:
        return "the output could not be written";
    }
    return "unknown result";
}

} // namespace vexel
