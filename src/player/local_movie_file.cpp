// Local movie files: URL-to-path mapping, the non-blocking open and the chunked stream.
#include "player/local_movie_file.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/text.h"
#include "movie/movie.h"

namespace vexel {
namespace {

// A scheme followed by "://": letters first, then letters, digits, '+', '-' or '.'.
bool hasUrlScheme(std::string_view text) {
    const size_t separator = text.find("://");
    if (separator == std::string_view::npos || separator == 0 ||
        !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    for (size_t i = 1; i < separator; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<std::string> localPathFromUrl(std::string_view url) {
    if (startsWithIgnoringAsciiCase(url, "file://")) {
        std::string_view rest = url.substr(7);
        if (startsWithIgnoringAsciiCase(rest, "localhost/")) {
            rest.remove_prefix(9);
        }
        if (rest.empty() || rest[0] != '/') {
            return std::nullopt; // a file on another host
        }
        std::string path;
        path.reserve(rest.size());
        for (size_t i = 0; i < rest.size(); ++i) {
            // Only a '%' followed by two hex digits is decoded: "/a%41b" gives "/aAb", while
            // "/50%" and "/%zz" keep their percent signs.
            if (rest[i] == '%' && i + 2 < rest.size() && hexDigitValue(rest[i + 1]) >= 0 &&
                hexDigitValue(rest[i + 2]) >= 0) {
                path.push_back(
                    static_cast<char>(hexDigitValue(rest[i + 1]) * 16 + hexDigitValue(rest[i + 2])));
                i += 2;
            } else {
                path.push_back(rest[i]);
            }
        }
        // A decoded %00 would end the path early once it is passed to open as a C string, so such
        // URLs give nullopt.
        if (path.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        return path;
    }
    // Empty text, other schemes and embedded NULs give nullopt. Anything else is returned verbatim
    // as a path, without percent decoding.
    if (hasUrlScheme(url) || url.empty() || url.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(url);
}

LocalMovieFile::~LocalMovieFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// A second open closes the previous descriptor first. Any failure of ::open reports NotFound.
// After a failed fstat or a non-regular file, the descriptor stays open until the next open or
// destruction.
OpenResult LocalMovieFile::open(const std::string& path) {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // Non-blocking open so that a FIFO cannot hang the window thread before it is refused.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
        return OpenResult::NotFound;
    }
    struct stat status {};
    if (::fstat(m_fd, &status) != 0) {
        return OpenResult::ReadFailed;
    }
    if (!S_ISREG(status.st_mode)) {
        return OpenResult::NotRegularFile;
    }
    m_size = static_cast<int64_t>(status.st_size);
    return OpenResult::Opened;
}

OpenResult LocalMovieFile::streamInto(Movie& movie, int32_t contentVersion) {
    // Without an open descriptor nothing is read, but endOfData and finishLoad still run and
    // report failure.
    bool readFailed = m_fd < 0;
    if (!readFailed) {
        movie.setExpectedLength(m_size);
        std::vector<uint8_t> chunk(kChunkSize);
        while (!movie.isImageComplete() && movie.error() == MovieError::None) {
            const ssize_t count = ::read(m_fd, chunk.data(), chunk.size());
            if (count > 0) {
                movie.pushData(chunk.data(), static_cast<size_t>(count));
                continue;
            }
            // Zero bytes means end of file; a read interrupted by a signal is retried.
            if (count == 0) {
                break;
            }
            if (errno == EINTR) {
                continue;
            }
            readFailed = true;
            break;
        }
    }
    movie.endOfData();
    movie.finishLoad(readFailed ? LoadOutcome::Failed : LoadOutcome::Succeeded, contentVersion);
    return readFailed ? OpenResult::ReadFailed : OpenResult::Opened;
}

} // namespace vexel
