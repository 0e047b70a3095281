// PosixFile: read-only access to regular files.
#include "platform/headless/posix_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexel {

std::unique_ptr<PosixFile> PosixFile::open(const std::string& path) {
    // O_NONBLOCK keeps open() from waiting for a writer when the path names a FIFO.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        return nullptr;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return nullptr;
    }
    // O_NONBLOCK was needed only for open(), so it is cleared again once the file is known to be
    // regular; if F_GETFL fails the descriptor keeps it.
    int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0) {
        fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    }
    // The size is taken once here, and seek checks offsets against it even if the file changes
    // later.
    return std::unique_ptr<PosixFile>(new PosixFile(descriptor, static_cast<int64_t>(status.st_size)));
}

PosixFile::~PosixFile() {
    ::close(m_descriptor);
}

bool PosixFile::seek(int64_t offset) {
    if (offset < 0 || offset > m_size) {
        return false;
    }
    // lseek returns the resulting offset, so comparing it with the request confirms the move.
    return lseek(m_descriptor, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

int64_t PosixFile::read(std::span<uint8_t> buffer) {
    // A read interrupted by a signal is retried; 0 means end of file, and any other error returns
    // -1.
    for (;;) {
        ssize_t count = ::read(m_descriptor, buffer.data(), buffer.size());
        if (count >= 0) {
            return static_cast<int64_t>(count);
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

} // namespace vexel
