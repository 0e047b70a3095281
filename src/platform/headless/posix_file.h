// PosixFile: a regular file opened read-only through POSIX calls, the HostFile of hosts on Linux.
// Opening never blocks: a FIFO, a device or a directory is refused before anything is read.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "player/host.h"

namespace vexel {

class PosixFile final : public HostFile {
public:
    // The file at `path`, or nullptr when it cannot be opened or is not a regular file.
    static std::unique_ptr<PosixFile> open(const std::string& path);

    ~PosixFile() override;
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    int64_t size() const override { return m_size; }
    bool seek(int64_t offset) override;
    int64_t read(std::span<uint8_t> buffer) override;

private:
    PosixFile(int descriptor, int64_t size) : m_descriptor(descriptor), m_size(size) {}

    int m_descriptor;
    int64_t m_size;
};

} // namespace vexel
