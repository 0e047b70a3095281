// Loading movies and projector payloads from local files.
#include "app/movie_file_loader.h"

#include <array>
#include <vector>

namespace vexel {

namespace {

// This is a case-insensitive test of the first three bytes: J or Z, then V, then Q. Fewer than
// three bytes never match. For example, "zvq" matches, because upper maps 'z' (122) to 'Z' (90).
bool startsWithMovieSignature(std::span<const uint8_t> prefix) {
    if (prefix.size() < 3) {
        return false;
    }
    // Only a to z are shifted down by 32. Every other byte, including bytes above 127, passes
    // through unchanged.
    auto upper = [](uint8_t c) { return static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c); };
    uint8_t first = upper(prefix[0]);
    return (first == 'J' || first == 'Z') && upper(prefix[1]) == 'V' && upper(prefix[2]) == 'Q';
}

} // namespace

std::optional<ProjectorPayload> embeddedProjectorPayload(HostFile& file) {
    std::array<uint8_t, 3> prefix{};
    // A failed seek yields -1, so the signature test is skipped and the trailer is still looked
    // for.
    int64_t count = file.seek(0) ? file.read(prefix) : -1;
    // A file that opens with the signature is loaded as a plain movie even when its last eight
    // bytes look like a trailer.
    if (count == 3 && startsWithMovieSignature(prefix)) {
        return std::nullopt;
    }
    return findProjectorPayload(file);
}

void MoviePayloadSink::finishLoad(Status status) {
    // Complete maps to Succeeded, and Incomplete maps to Failed. The client's content version is
    // read when the load finishes, not when the sink is built.
    m_movie.finishLoad(status == Status::Complete ? LoadOutcome::Succeeded : LoadOutcome::Failed,
                       m_movie.client().contentVersion());
}

void setMovieUrlFromPath(Movie& movie, const std::string& path, std::optional<uint8_t> version) {
    // Paths are UTF-8 bytes; an older movie reads its URL in the legacy code page.
    MovieUrl url = convertUrlForMovieVersion(MovieUrl{path, TextEncoding::Utf8}, version.value_or(10));
    // The URL and the loader URL are given the same converted value.
    movie.setUrl(url);
    movie.setLoaderUrl(url);
}

int64_t loadProjectorPayload(HostFile& file, const ProjectorPayload& payload, const std::string& path,
                             Movie& movie) {
    // peekPayloadVersion leaves the position at the payload's start, and streamProjectorPayload
    // then seeks there again before streaming.
    setMovieUrlFromPath(movie, path, peekPayloadVersion(file, payload));
    MoviePayloadSink sink(movie);
    return streamProjectorPayload(file, payload, sink);
}

int64_t loadMovieFile(HostFile& file, const std::string& path, Movie& movie) {
    if (std::optional<ProjectorPayload> payload = embeddedProjectorPayload(file)) {
        return loadProjectorPayload(file, *payload, path, movie);
    }
    std::array<uint8_t, 4> start{};
    // Byte 3 of the file is taken as the version. A failed seek or a read of fewer than four bytes
    // passes nullopt, so the version falls back to 10.
    bool haveStart = file.seek(0) && file.read(start) == 4;
    setMovieUrlFromPath(movie, path, haveStart ? std::optional<uint8_t>(start[3]) : std::nullopt);

    int64_t size = file.size();
    movie.setExpectedLength(size);
    int64_t delivered = 0;
    // The version read moved the position, so the stream starts again at 0. A failed seek skips
    // the loop, but the load still ends and finishes as Failed.
    bool failed = !file.seek(0);
    std::vector<uint8_t> chunk(kLocalFileChunkSize);
    while (!failed) {
        int64_t count = file.read(chunk);
        // A negative count marks the load Failed. A count of zero is a clean end of file. Both
        // leave the loop, so bytes already pushed stay delivered.
        if (count < 0) {
            failed = true;
        }
        if (count <= 0) {
            break;
        }
        movie.pushData(std::span<const uint8_t>(chunk.data(), static_cast<size_t>(count)));
        delivered += count;
    }
    // endOfData comes before finishLoad on every path, the same order streamProjectorPayload uses
    // for a projector payload.
    movie.endOfData();
    movie.finishLoad(failed ? LoadOutcome::Failed : LoadOutcome::Succeeded, movie.client().contentVersion());
    return delivered;
}

const char* describeMovieError(MovieError error) {
    switch (error) {
    case MovieError::None:
        return "no error";
    case MovieError::BadHeader:
        return "bad header";
    case MovieError::OutOfMemory:
        return "out of memory";
    case MovieError::InflateFailed:
        return "inflation failed";
    case MovieError::FatalData:
        return "fatal data error";
    }
    return "unknown error";
}

ProjectorWriteOutcome writeProjectorForMovie(const Movie& movie, const std::string& executablePath,
                                             const std::string& targetPath) {
    // The movie is refused unless it has no error state and its image is complete. The image is
    // only read after both checks pass.
    if (movie.error() != MovieError::None || !movie.isImageComplete()) {
        return {ProjectorWriteResult::MovieIncomplete, 0};
    }
    return writeProjector(executablePath, targetPath, movie.image());
}

} // namespace vexel
