// AtomicFile: writes a file so that readers see either the old file or the complete new one.
// The bytes go to a temporary file in the target's folder, which is synced and then renamed over
// the target. Until commit() succeeds the target is never touched; an abandoned or failed write
// removes the temporary file.
#pragma once

#include <span>
#include <string>

namespace vexel {

class AtomicFile {
public:
    // Creates the temporary file beside `targetPath` with exactly these permission bits.
    AtomicFile(std::string targetPath, unsigned mode);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // False when the temporary file could not be created or an earlier write failed.
    bool ok() const { return m_descriptor >= 0 && !m_failed; }
    // Appends bytes; a short or failed write makes the file fail for good.
    bool write(std::span<const uint8_t> bytes);
    // Syncs, renames over the target and syncs the folder. False leaves the target as it was.
    bool commit();
    // errno of the first failure, 0 when none.
    int error() const { return m_error; }

private:
    void fail(int error);

    std::string m_targetPath;
    std::string m_temporaryPath;
    int m_descriptor = -1;
    bool m_failed = false;
    bool m_committed = false;
    int m_error = 0;
};

} // namespace vexel
