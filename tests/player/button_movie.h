// A small movie for the player's input tests, made with MovieWriter: a stage of 200 x 100 pixels
// with one button (code 7, no actions) over (0, 0)-(40, 30) pixels that shows a filled rectangle
// in its up state and uses it as its hit area; and a temporary file to load it from.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "movie/movie_writer.h"
#include "movie/tag_table.h"

namespace vexel::testing {

constexpr Rect kButtonMovieFrame = Rect::fromEdges(0, 4000, 0, 2000);

inline std::vector<uint8_t> buttonMovie(uint8_t version) {
    MovieWriter w;
    MovieHeader header;
    header.version = version;
    header.frameRect = kButtonMovieFrame;
    header.frameRate = 12 << 8;
    header.frameCount = 1;
    w.beginMovie(header);
    // Shape 1: a filled rectangle of 800 x 600 twips.
    w.beginTag(tag::DefineShape);
    w.writeU16(1);
    w.writeRect(Rect::fromEdges(0, 800, 0, 600));
    w.writeU8(1);
    w.writeU8(0);
    w.writeRgb(Color::fromRgba(0, 0, 255));
    w.writeU8(0);
    w.writeUnsignedBits(0x10, 8);
    w.writeUnsignedBits(0b000011, 6);
    w.writeUnsignedBits(14, 5);
    w.writeSignedBits(0, 14);
    w.writeSignedBits(0, 14);
    w.writeUnsignedBits(1, 1);
    for (const auto& [dx, dy] : {std::pair{800, 0}, std::pair{0, 600}, std::pair{-800, 0}, std::pair{0, -600}}) {
        w.writeUnsignedBits(0b11, 2);
        w.writeUnsignedBits(12, 4);
        w.writeBit(true);
        w.writeSignedBits(dx, 14);
        w.writeSignedBits(dy, 14);
    }
    w.writeUnsignedBits(0, 6);
    w.flushBits();
    w.endTag();
    // Button 2 (code 7): shape 1 as its up and hit-test record, no actions.
    w.beginTag(tag::DefineButton);
    w.writeU16(2);
    w.writeU8(0x09);
    w.writeU16(1);
    w.writeU16(1);
    w.writeMatrix(Matrix{});
    w.writeU8(0);
    w.writeU8(0);
    w.endTag();
    // Placed at depth 1.
    w.beginTag(tag::PlaceObject2);
    w.writeU8(0x02);
    w.writeU16(1);
    w.writeU16(2);
    w.endTag();
    w.writeTag(tag::ShowFrame, {});
    w.writeTag(tag::End, {});
    return w.finishMovie(MovieCompression::None);
}

// A movie written to a fresh temporary directory, removed with it.
class TemporaryMovieFile {
public:
    explicit TemporaryMovieFile(const std::vector<uint8_t>& bytes) {
        char pattern[] = "/tmp/vexel-input-test-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return;
        }
        m_directory = pattern;
        m_path = m_directory + "/movie.qvj";
        std::ofstream(m_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~TemporaryMovieFile() {
        if (!m_directory.empty()) {
            std::filesystem::remove_all(m_directory);
        }
    }
    TemporaryMovieFile(const TemporaryMovieFile&) = delete;
    TemporaryMovieFile& operator=(const TemporaryMovieFile&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_directory;
    std::string m_path;
};

} // namespace vexel::testing
