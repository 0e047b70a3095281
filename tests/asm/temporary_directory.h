// TemporaryDirectory: a fresh directory for one test, removed with everything in it afterwards.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vexel::assembler::testing {

// Owns one directory for the object's lifetime; copying is deleted so no two objects remove the
// same directory.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        // The counter is shared by all instances, and the process id separates concurrent test
        // processes, so each object gets its own name.
        static std::atomic<int> counter{0};
        m_path = std::filesystem::temp_directory_path() /
                 ("vexel-asm-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // Clears any leftover of the same name so every test starts from an empty directory.
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TemporaryDirectory() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Only builds the path; nothing is created.
    std::string file(std::string_view name) const { return (m_path / name).string(); }

    // Writes `content` to `name` (creating parent directories) and returns the full path.
    std::string write(std::string_view name, std::string_view content) const {
        std::filesystem::path target = m_path / name;
        std::filesystem::create_directories(target.parent_path());
        std::ofstream out(target, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        return target.string();
    }

private:
    std::filesystem::path m_path;
};

} // namespace vexel::assembler::testing
