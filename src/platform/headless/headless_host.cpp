// HeadlessHost: recording host with a stepped clock and fault injection.
#include "platform/headless/headless_host.h"

#include <algorithm>

#include "platform/headless/posix_file.h"

namespace vexel {

namespace {

// Passes reads through except where they touch a damaged byte range.
class FailingFile final : public HostFile {
public:
    // Wraps an opened file so that reads reaching the byte range [from, to) fail; the position it
    // tracks starts at 0 and changes only through its own seek and read.
    FailingFile(std::unique_ptr<HostFile> file, int64_t from, int64_t to)
        : m_file(std::move(file)), m_from(from), m_to(to) {}

    int64_t size() const override { return m_file->size(); }
    bool seek(int64_t offset) override {
        if (!m_file->seek(offset)) {
            return false;
        }
        // Recorded only after the wrapped seek succeeds, so a refused seek leaves the tracked
        // position as it was.
        m_position = offset;
        return true;
    }
    int64_t read(std::span<uint8_t> buffer) override {
        int64_t end = m_position + static_cast<int64_t>(buffer.size());
        // A read overlaps the range when it starts before its end and ends after its start; reads
        // wholly before or after it pass straight through.
        bool touchesDamage = m_position < m_to && end > m_from;
        if (touchesDamage && m_position >= m_from) {
            return -1;
        }
        if (touchesDamage) {
            // For example, with the range [100, 200) a 32-byte read at 90 is cut to 10 bytes, and
            // the next read, now at 100, returns -1.
            buffer = buffer.first(static_cast<size_t>(m_from - m_position));
        }
        int64_t count = m_file->read(buffer);
        if (count > 0) {
            m_position += count;
        }
        return count;
    }

private:
    std::unique_ptr<HostFile> m_file;
    int64_t m_from;
    int64_t m_to;
    int64_t m_position = 0;
};

} // namespace

void HeadlessHost::startFrameClock(double frameIntervalMilliseconds) {
    ++m_calls.clockStarts;
    m_calls.clockRunning = true;
    m_calls.frameIntervalMilliseconds = frameIntervalMilliseconds;
}

void HeadlessHost::stopFrameClock() {
    ++m_calls.clockStops;
    m_calls.clockRunning = false;
}

void HeadlessHost::setMovieSize(int32_t widthPixels, int32_t heightPixels) {
    m_calls.movieSizes.push_back({widthPixels, heightPixels});
}

void HeadlessHost::requestRepaint() {
    ++m_calls.repaintRequests;
}

bool HeadlessHost::askContinueScript(const std::string& message) {
    m_calls.scriptQuestions.push_back(message);
    return true;
}

std::unique_ptr<HostFile> HeadlessHost::openFile(const std::string& path) {
    m_calls.openedFiles.push_back(path);
    // An injected open failure wins over the disk: the real file is not even opened.
    if (m_failingOpens.count(path) != 0) {
        return nullptr;
    }
    std::unique_ptr<HostFile> file = PosixFile::open(path);
    if (!file) {
        return nullptr;
    }
    // The damage wrapper is added only when the real open succeeded; a missing file still yields
    // nullptr.
    auto failing = m_failingReads.find(path);
    if (failing != m_failingReads.end()) {
        return std::make_unique<FailingFile>(std::move(file), failing->second.first, failing->second.second);
    }
    return file;
}

// Only the injected faults are cleared; the call record keeps everything logged so far.
void HeadlessHost::clearFaults() {
    m_failingOpens.clear();
    m_failingReads.clear();
}

} // namespace vexel
