// LocalMovieFile: a local file opened for reading as a movie, streamed into a Movie through its
// stream operations. The player reads its root movie and the sources of imports this way.
//
// Only regular files are read; the open does not block, so a FIFO is refused before it could
// stall the window thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexel {

class Movie;

enum class OpenResult { Opened, NotFound, NotRegularFile, ReadFailed, UnsupportedUrl };

// The local path that a file:// URL or a plain path names; nullopt for other URLs.
std::optional<std::string> localPathFromUrl(std::string_view url);

class LocalMovieFile {
public:
    static constexpr size_t kChunkSize = 64 * 1024;

    LocalMovieFile() = default;
    ~LocalMovieFile();
    LocalMovieFile(const LocalMovieFile&) = delete;
    LocalMovieFile& operator=(const LocalMovieFile&) = delete;

    // Opens `path`: Opened, NotFound, NotRegularFile or ReadFailed.
    OpenResult open(const std::string& path);

    // Streams the whole file into `movie` in kChunkSize chunks: setExpectedLength, pushData,
    // endOfData, finishLoad (Failed when a read fails). Reading stops early once the movie holds
    // its whole image or has failed, since later bytes would be dropped. Opened or ReadFailed.
    OpenResult streamInto(Movie& movie, int32_t contentVersion);

private:
    int m_fd = -1;
    int64_t m_size = 0;
};

} // namespace vexel
