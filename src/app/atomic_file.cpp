// AtomicFile: temporary file, fsync, rename.
#include "app/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vexel {

namespace {

// Returns the folder part of a path for the folder sync in commit(): "dir/movie.qvj" gives "dir",
// "/movie.qvj" gives "/", and a bare "movie.qvj" gives "." (the current directory).
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

AtomicFile::AtomicFile(std::string targetPath, unsigned mode) : m_targetPath(std::move(targetPath)) {
    size_t slash = m_targetPath.rfind('/');
    std::string name = slash == std::string::npos ? m_targetPath : m_targetPath.substr(slash + 1);
    std::string prefix = slash == std::string::npos ? std::string() : m_targetPath.substr(0, slash + 1);
    // The temporary file is a hidden sibling of the target, for example "/x/movie.qvj" gives
    // "/x/.movie.qvj.XXXXXX". mkostemp replaces the six X characters. Because the file is in the
    // same folder, rename() never has to cross filesystems.
    std::string pattern = prefix + "." + name + ".XXXXXX";
    m_descriptor = mkostemp(pattern.data(), O_CLOEXEC);
    if (m_descriptor < 0) {
        fail(errno);
        return;
    }
    // Set only after mkostemp succeeds, so the destructor has nothing to unlink when creation
    // failed.
    m_temporaryPath = pattern;
    // mkostemp creates the file with mode 0600; the caller's mode replaces it.
    if (fchmod(m_descriptor, static_cast<mode_t>(mode)) != 0) {
        fail(errno);
    }
}

AtomicFile::~AtomicFile() {
    if (m_descriptor >= 0) {
        close(m_descriptor);
    }
    // After a commit the temporary name has become the target, so unlinking it here would delete
    // the new file.
    if (!m_committed && !m_temporaryPath.empty()) {
        unlink(m_temporaryPath.c_str());
    }
}

// Only the first failure's errno is kept. A zero errno is recorded as EIO so that error() is
// non-zero whenever ok() is false.
void AtomicFile::fail(int error) {
    if (!m_failed) {
        m_error = error != 0 ? error : EIO;
    }
    m_failed = true;
}

bool AtomicFile::write(std::span<const uint8_t> bytes) {
    if (!ok()) {
        return false;
    }
    // write() may accept only part of the span, so the loop advances past what was written. An
    // EINTR retries without losing any bytes.
    while (!bytes.empty()) {
        ssize_t written = ::write(m_descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno);
            return false;
        }
        // Zero bytes written for a non-empty request is treated as a full disk; otherwise the loop
        // would spin forever.
        if (written == 0) {
            fail(ENOSPC);
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
    return true;
}

bool AtomicFile::commit() {
    if (!ok()) {
        return false;
    }
    if (fsync(m_descriptor) != 0) {
        fail(errno);
        return false;
    }
    // The descriptor is cleared before close(), so the destructor never closes it a second time,
    // even when this close fails.
    int descriptor = m_descriptor;
    m_descriptor = -1;
    if (close(descriptor) != 0) {
        fail(errno);
        return false;
    }
    if (rename(m_temporaryPath.c_str(), m_targetPath.c_str()) != 0) {
        fail(errno);
        return false;
    }
    // Set before the folder sync, because the target has already been replaced. A folder that
    // cannot be opened or synced does not make commit() fail.
    m_committed = true;
    // The rename itself is durable only once the folder is synced.
    int folder = open(folderOf(m_targetPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

} // namespace vexel
