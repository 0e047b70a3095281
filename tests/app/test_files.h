// Temporary folders and small file helpers for the host tests.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vexel::testing {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
public:
    // Builds the template from $TMPDIR only when it is set and absolute, otherwise from /tmp.
    // mkdtemp rewrites the trailing XXXXXX inside the string's own buffer, so the string becomes
    // the real folder name. If mkdtemp fails, m_path stays empty, path() returns "" and file(name)
    // returns "/" + name.
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/vexel-host-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    // Skips the removal when mkdtemp failed, so an empty path is never handed to remove_all. The
    // error_code overload reports a failed delete through `ignored` instead of throwing from the
    // destructor.
    ~TempDir() {
        if (!m_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    // Copying is deleted because each copy would remove the same folder on destruction.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Sets an environment variable for the life of the object, then restores the old value.
class ScopedEnvironment {
public:
    // Copies the old value into m_oldValue before setenv runs, because setenv may invalidate the
    // pointer that getenv returned. The third setenv argument, 1, overwrites any existing value.
    ScopedEnvironment(std::string name, const std::string& value) : m_name(std::move(name)) {
        const char* old = std::getenv(m_name.c_str());
        m_hadValue = old != nullptr;
        if (m_hadValue) {
            m_oldValue = old;
        }
        setenv(m_name.c_str(), value.c_str(), 1);
    }
    // A variable that did not exist before is removed with unsetenv rather than left set to an
    // empty string.
    ~ScopedEnvironment() {
        if (m_hadValue) {
            setenv(m_name.c_str(), m_oldValue.c_str(), 1);
        } else {
            unsetenv(m_name.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_name;
    std::string m_oldValue;
    bool m_hadValue = false;
};

// Reads the whole file as raw bytes. A missing file makes the stream fail, the iterator range is
// then empty, and the result is "".
inline std::string readText(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Appends the value lowest byte first, so 0x12345678 adds the bytes 78 56 34 12.
inline void appendLittleU32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Masks with 07777, which keeps the permission, setuid, setgid and sticky bits and drops the
// file-type bits. A failed stat returns 0, which looks the same as a file with no permission bits.
inline unsigned fileMode(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

} // namespace vexel::testing
