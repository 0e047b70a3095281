// vexel-fuzz-seeds: turns assembled movies into seed inputs for the fuzz targets.
//
//   vexel-fuzz-seeds OUTPUT_DIR MOVIE...
//
// Every movie is read (inflated when compressed) and walked tag by tag, sprites included; each
// tag a fuzz target is about becomes one input file in OUTPUT_DIR/<target>/, in the input
// layout that target documents at the top of its source (option bytes first, then the body).
// Whole movies become inputs of the targets that read movie files. Files are named after the
// movie and a hash of their content, so a rebuild writes the same names again and equal inputs
// are written once.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <zlib.h>

#include "movie/tag_reader.h"

namespace vexel {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kHeaderLength = 8;
// Inputs above the targets' own size caps would be refused by them; leave them out.
constexpr size_t kMaxMovieSeed = 256 * 1024;
constexpr size_t kMaxTagSeed = 16 * 1024;
constexpr uint32_t kMaxImage = 64 * 1024 * 1024;

constexpr uint16_t kShapeCodes[] = {2, 22, 32, 83};
constexpr uint16_t kJpegCodes[] = {6, 21, 35, 90};

struct MovieImage {
    Bytes bytes; // uncompressed, header included
    uint8_t version = 0;
    uint16_t frameCount = 0;
    int32_t bodyStart = 0;
};

// FNV-1a over the bytes, as 16 hex digits.
std::string contentHash(const Bytes& bytes) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (uint8_t byte : bytes) {
        hash = (hash ^ byte) * 0x100000001b3u;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

class SeedWriter {
public:
    SeedWriter(std::filesystem::path outputDir, std::string movieName)
        : m_outputDir(std::move(outputDir)), m_movieName(std::move(movieName)) {}

    bool ok() const { return m_ok; }

    void write(const char* target, Bytes prefix, std::span<const uint8_t> body, size_t limit = kMaxTagSeed) {
        if (prefix.size() + body.size() > limit) {
            return;
        }
        prefix.insert(prefix.end(), body.begin(), body.end());
        const std::filesystem::path dir = m_outputDir / target;
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        const std::filesystem::path path = dir / (m_movieName + "-" + contentHash(prefix));
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(prefix.data()), static_cast<std::streamsize>(prefix.size()));
        if (!out) {
            std::fprintf(stderr, "vexel-fuzz-seeds: cannot write %s\n", path.c_str());
            m_ok = false;
        }
    }

private:
    std::filesystem::path m_outputDir;
    std::string m_movieName;
    bool m_ok = true;
};

bool readFile(const std::filesystem::path& path, Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The movie as an uncompressed image, with where its tags start; false when it is not a movie.
bool readImage(const Bytes& file, MovieImage& image) {
    if (file.size() < kHeaderLength || file[1] != 'V' || file[2] != 'Q' ||
        (file[0] != 'J' && file[0] != 'Z')) {
        return false;
    }
    const uint32_t declared = file[4] | file[5] << 8 | file[6] << 16 | static_cast<uint32_t>(file[7]) << 24;
    if (declared < kHeaderLength || declared > kMaxImage) {
        return false;
    }
    if (file[0] == 'J') {
        image.bytes.assign(file.begin(), file.begin() + std::min<size_t>(file.size(), declared));
    } else {
        image.bytes.assign(declared, 0);
        std::copy(file.begin(), file.begin() + kHeaderLength, image.bytes.begin());
        uLongf produced = declared - kHeaderLength;
        if (uncompress(image.bytes.data() + kHeaderLength, &produced, file.data() + kHeaderLength,
                       static_cast<uLong>(file.size() - kHeaderLength)) != Z_OK) {
            return false;
        }
        image.bytes.resize(kHeaderLength + produced);
    }
    image.version = image.bytes[3];
    TagReader reader(image.bytes);
    reader.setPosition(kHeaderLength);
    reader.readRect();
    reader.readU16(); // frame rate
    image.frameCount = reader.readU16();
    image.bodyStart = reader.position();
    return !reader.hasError();
}

// The rest of a shape body after its id and bounds (and, for code 83, edge bounds and flags).
std::span<const uint8_t> afterShapeHeader(std::span<const uint8_t> body, uint16_t code) {
    TagReader reader(body);
    reader.readU16();
    reader.readRect();
    if (code == 83) {
        reader.readRect();
        reader.readU8();
    }
    if (reader.hasError()) {
        return {};
    }
    return body.subspan(static_cast<size_t>(reader.position()));
}

template <size_t N> int indexOf(const uint16_t (&codes)[N], uint16_t code) {
    for (size_t i = 0; i < N; ++i) {
        if (codes[i] == code) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

class TagSeeds {
public:
    TagSeeds(SeedWriter& writer, uint8_t version) : m_writer(writer), m_version(version) {}

    // Walks the tags from the reader's position to its end or an end tag, sprites included.
    void walk(TagReader& reader, int depth) {
        for (;;) {
            const int32_t code = reader.readTagHeader(reader.size());
            if (code <= 0) {
                return;
            }
            const int32_t end = reader.tagEnd();
            const std::span<const uint8_t> body(reader.data() + reader.position(),
                                                static_cast<size_t>(end - reader.position()));
            tag(static_cast<uint16_t>(code), body);
            if (code == 39 && depth == 0 && body.size() >= 4) {
                TagReader sprite(body);
                sprite.setPosition(4);
                walk(sprite, depth + 1);
            }
            reader.setPosition(end);
        }
    }

private:
    void tag(uint16_t code, std::span<const uint8_t> body) {
        const uint8_t versionBit = m_version >= 8 ? 1 : 0;
        if (code == 8) {
            m_jpegTables.assign(body.begin(), body.end());
        } else if (code == 12) {
            m_writer.write("fuzz_action_list", {m_version}, body);
        } else if (code == 59 && body.size() >= 2) {
            m_writer.write("fuzz_action_list", {m_version}, body.subspan(2));
        } else if (const int shape = indexOf(kShapeCodes, code); shape >= 0) {
            const std::span<const uint8_t> styles = afterShapeHeader(body, code);
            const uint8_t versionBits = static_cast<uint8_t>(std::clamp(m_version - 6, 0, 7) << 5);
            m_writer.write("fuzz_shape_parser", {static_cast<uint8_t>(shape), 0xE0, 0, 0}, styles);
            // Lines stroked, best quality.
            m_writer.write("fuzz_render_shape", {static_cast<uint8_t>(shape | 0x04 | versionBits), 0, 0x03},
                           styles);
        } else if (code == 46 || code == 84) {
            m_writer.write("fuzz_morph_shape", {static_cast<uint8_t>(code == 84), 0xE0, 0, 0, 0x00, 0x80},
                           body);
        } else if ((code == 7 || code == 34) && body.size() >= 2) {
            m_writer.write("fuzz_button_definition", {versionBit}, body.subspan(2));
            if (code == 34 && body.size() >= 3) {
                m_writer.write("fuzz_input_dispatch", {versionBit, body[2]}, body.subspan(3));
            }
        } else if (code == 20 || code == 36) {
            m_writer.write("fuzz_lossless_bitmap", {static_cast<uint8_t>(code == 36)}, body);
        } else if (const int jpeg = indexOf(kJpegCodes, code); jpeg >= 0) {
            const Bytes tables = code == 6 ? m_jpegTables : Bytes{};
            Bytes prefix{static_cast<uint8_t>(jpeg), static_cast<uint8_t>(tables.size()),
                         static_cast<uint8_t>(tables.size() >> 8)};
            if (tables.size() <= 0xFFFF) {
                prefix.insert(prefix.end(), tables.begin(), tables.end());
                m_writer.write("fuzz_jpeg_bitmap", std::move(prefix), body, 64 * 1024);
            }
        }
    }

    SeedWriter& m_writer;
    uint8_t m_version;
    Bytes m_jpegTables;
};

bool extract(const std::filesystem::path& outputDir, const std::filesystem::path& moviePath) {
    Bytes file;
    if (!readFile(moviePath, file)) {
        std::fprintf(stderr, "vexel-fuzz-seeds: cannot read %s\n", moviePath.c_str());
        return false;
    }
    MovieImage image;
    if (!readImage(file, image)) {
        std::fprintf(stderr, "vexel-fuzz-seeds: %s is not a movie\n", moviePath.c_str());
        return false;
    }
    SeedWriter writer(outputDir, moviePath.stem().string());
    // Whole files: behind the stream target's option bytes (a root loaded in chunks), and bare.
    writer.write("fuzz_movie_stream", {0x00, 0x12, 0x34}, file, kMaxMovieSeed);
    writer.write("fuzz_bootstrap_movie", {}, file, kMaxMovieSeed);
    // The tags of the main timeline, played with a script of steps, gotos and label lookups.
    const std::span<const uint8_t> tags = std::span<const uint8_t>(image.bytes).subspan(image.bodyStart);
    writer.write("fuzz_display_timeline",
                 {image.version, static_cast<uint8_t>(std::min<uint16_t>(image.frameCount, 255)), 0x1B, 0xE4,
                  0x4E, 0xB1},
                 tags, 64 * 1024);
    TagReader reader(image.bytes);
    reader.setPosition(image.bodyStart);
    TagSeeds(writer, image.version).walk(reader, 0);
    return writer.ok();
}

} // namespace
} // namespace vexel

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vexel-fuzz-seeds OUTPUT_DIR MOVIE...\n");
        return 2;
    }
    bool ok = true;
    for (int i = 2; i < argc; ++i) {
        ok = vexel::extract(argv[1], argv[i]) && ok;
    }
    return ok ? 0 : 1;
}
