// JPEG decoding for bitmap characters.
//
// libjpeg reports fatal errors through error_exit, which must not return. Ours longjmps back to
// the setjmp of the small C-style step function that called into the library; those functions
// hold no C++ objects with destructors, so the jump skips no cleanup. Every buffer libjpeg writes
// into is owned by the caller of the steps.
#include "render/jpeg_bitmap.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "render/jpeg_deblocking.h"

namespace vexel {

namespace {

// Progressive images with more scans than this are refused (each scan rereads the whole image).
constexpr int kMaxScans = 1000;
// Compared with the first five bytes of each saved APP14 segment by deblockingMarker.
constexpr uint8_t kMarkerTag[5] = {'V', 'e', 'x', 'e', 'l'};
// An end-of-image marker, handed to the decoder whenever it reads past the supplied data.
const JOCTET kEndOfImage[2] = {0xFF, 0xD9};

// pub must stay the first member: libjpeg holds a pointer to it in cinfo->err, and errorExit casts
// that pointer back to the whole struct to reach jump.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

struct MemorySource {
    jpeg_source_mgr pub;
    const JOCTET* data;
    size_t size;
};

// Only C structs, which createAndReadHeaders zeroes with memset before use.
struct JpegSession {
    jpeg_decompress_struct cinfo;
    ErrorManager error;
    MemorySource source;
    jpeg_progress_mgr progress;
};

[[noreturn]] void errorExit(j_common_ptr cinfo) {
    // Jumps to the setjmp of whichever step function is currently running.
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings (corrupt data the library works around) are counted, not printed.
void emitMessage(j_common_ptr cinfo, int level) {
    // Negative levels are warnings; trace messages, which have non-negative levels, are ignored.
    if (level < 0) {
        ++cinfo->err->num_warnings;
    }
}

void outputMessage(j_common_ptr) {}

void initSource(j_decompress_ptr) {}

// The whole buffer is handed over at once; past its end the decoder gets an end-of-image marker.
boolean fillInputBuffer(j_decompress_ptr cinfo) {
    cinfo->src->next_input_byte = kEndOfImage;
    cinfo->src->bytes_in_buffer = sizeof(kEndOfImage);
    // Each refill counts as a warning. Returning TRUE means data is available, so the decoder
    // never suspends; every further read past the end gets another end marker.
    ++cinfo->err->num_warnings;
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) {
        return;
    }
    jpeg_source_mgr* source = cinfo->src;
    // Skipping past the end empties the buffer and supplies the end marker. Skipping 100 bytes
    // with 40 left gives exactly that.
    if (static_cast<size_t>(count) > source->bytes_in_buffer) {
        source->bytes_in_buffer = 0;
        fillInputBuffer(cinfo);
        return;
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<size_t>(count);
}

void termSource(j_decompress_ptr) {}

// The library reads through pub alone. This is called once for the tables and once for the image,
// and the second call switches the session to the image bytes.
void setSource(JpegSession& s, std::span<const uint8_t> data) {
    s.source.data = data.data();
    s.source.size = data.size();
    s.source.pub.next_input_byte = data.data();
    s.source.pub.bytes_in_buffer = data.size();
}

void progressMonitor(j_common_ptr cinfo) {
    // libjpeg calls the monitor from inside its own routines, so the error raised here unwinds to
    // the setjmp of the step that made the call. A progressive file with more than kMaxScans scans
    // fails that way.
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
        cinfo->err->msg_code = JERR_BAD_PROGRESSION;
        cinfo->err->error_exit(cinfo);
    }
}

// Step functions: each returns false when libjpeg raised an error.

bool createAndReadHeaders(JpegSession& s, std::span<const uint8_t> tables, bool hasTables,
                          std::span<const uint8_t> image, int64_t memoryLimit) {
    // Zeroing leaves cinfo.mem null until jpeg_create_decompress succeeds, which is what destroy
    // checks.
    std::memset(&s, 0, sizeof(s));
    s.cinfo.err = jpeg_std_error(&s.error.pub);
    s.error.pub.error_exit = errorExit;
    s.error.pub.emit_message = emitMessage;
    s.error.pub.output_message = outputMessage;
    // The jump buffer is armed before the first library call. On any error the function returns
    // false and the caller's guard destroys the session.
    if (setjmp(s.error.jump)) {
        return false;
    }
    jpeg_create_decompress(&s.cinfo);
    // Caps the memory libjpeg's memory manager may use at the caller's limit.
    s.cinfo.mem->max_memory_to_use = static_cast<long>(memoryLimit);
    s.progress.progress_monitor = progressMonitor;
    s.cinfo.progress = &s.progress;
    s.source.pub.init_source = initSource;
    s.source.pub.fill_input_buffer = fillInputBuffer;
    s.source.pub.skip_input_data = skipInputData;
    s.source.pub.resync_to_restart = jpeg_resync_to_restart;
    s.source.pub.term_source = termSource;
    s.cinfo.src = &s.source.pub;
    // Keeps APP14 segments, up to 0xFFFF bytes each, in marker_list, where deblockingMarker looks
    // for them.
    jpeg_save_markers(&s.cinfo, JPEG_APP0 + 14, 0xFFFF);
    if (hasTables) {
        setSource(s, tables);
        // A separate tables stream must parse as tables only. The tables stay in cinfo and serve
        // the image read next.
        if (jpeg_read_header(&s.cinfo, FALSE) != JPEG_HEADER_TABLES_ONLY) {
            return false;
        }
    }
    setSource(s, image);
    return jpeg_read_header(&s.cinfo, TRUE) == JPEG_HEADER_OK;
}

bool startDecompress(JpegSession& s) {
    // Every step arms its own setjmp, because a jmp_buf may only be used while the function that
    // set it is still running.
    if (setjmp(s.error.jump)) {
        return false;
    }
    return jpeg_start_decompress(&s.cinfo) == TRUE;
}

// Decodes one row straight into the caller's bitmap row.
bool readScanline(JpegSession& s, uint8_t* row) {
    if (setjmp(s.error.jump)) {
        return false;
    }
    JSAMPROW rows[1] = {row};
    return jpeg_read_scanlines(&s.cinfo, rows, 1) == 1;
}

bool readRawRows(JpegSession& s, JSAMPIMAGE planes, JDIMENSION rows) {
    if (setjmp(s.error.jump)) {
        return false;
    }
    // Succeeds only when the full number of requested rows comes back.
    return jpeg_read_raw_data(&s.cinfo, planes, rows) == rows;
}

void destroy(JpegSession& s) {
    // Destroying cannot raise errors; a session whose creation failed has no memory manager.
    if (s.cinfo.mem != nullptr) {
        jpeg_destroy_decompress(&s.cinfo);
    }
}

// Created after the headers are read, so every later return path destroys the session.
struct SessionGuard {
    JpegSession& session;
    ~SessionGuard() { destroy(session); }
};

bool isStartOfFrame(uint8_t marker) {
    // The JPEG frame markers C0 to CF, minus C4, C8 and CC, which are not frame headers.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The strength p of an APP14 "Vexel" segment: version 0, then the value (both big-endian).
std::optional<uint16_t> deblockingMarker(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
        // Nine bytes are needed: five for the tag, two for the version and two for the value.
        // Bytes 0x01, 0x00 at offsets 7 and 8 give a strength of 256.
        if (m->marker == JPEG_APP0 + 14 && m->data_length >= 9 && std::memcmp(m->data, kMarkerTag, 5) == 0 &&
            m->data[5] == 0 && m->data[6] == 0) {
            return static_cast<uint16_t>((m->data[7] << 8) | m->data[8]);
        }
    }
    return std::nullopt;
}

// div(x) = (x + x / 256 + 1) >> 8: x / 255 rounded, for products of two bytes.
uint32_t divide255(uint32_t x) {
    // For 255 * 255 = 65025: 65025 / 256 = 254, and (65025 + 254 + 1) >> 8 = 255. For 128 * 255 =
    // 32640 the result is 128.
    return (x + x / 256 + 1) >> 8;
}

bool decodeRows(JpegSession& s, BitmapImage& image) {
    jpeg_decompress_struct& c = s.cinfo;
    // CMYK and YCCK are decoded to CMYK and converted below. Every other colour space goes
    // straight to BGRA.
    const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
    c.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    // The output must match the bitmap exactly, with four bytes per pixel; otherwise nothing is
    // written and decoding fails.
    if (!startDecompress(s) || c.output_width != static_cast<JDIMENSION>(image.width()) ||
        c.output_height != static_cast<JDIMENSION>(image.height()) || c.output_components != 4) {
        return false;
    }
    for (int32_t y = 0; y < image.height(); ++y) {
        uint8_t* row = image.row(y);
        if (!readScanline(s, row)) {
            // Rows decoded so far stay; the rest stays transparent.
            return y > 0;
        }
        if (cmyk) {
            for (int32_t x = 0; x < image.width(); ++x) {
                uint8_t* p = row + static_cast<int64_t>(x) * 4;
                // Each of the first three channels is scaled by the fourth. (255, 128, 0, 128)
                // gives red 128, green 64 and blue 0, stored in B, G, R order with opaque alpha.
                const uint32_t k = p[3];
                const uint32_t red = divide255(p[0] * k);
                const uint32_t green = divide255(p[1] * k);
                const uint32_t blue = divide255(p[2] * k);
                p[0] = static_cast<uint8_t>(blue);
                p[1] = static_cast<uint8_t>(green);
                p[2] = static_cast<uint8_t>(red);
                p[3] = 255;
            }
        }
    }
    return true;
}

// samples owns the bytes, and plane.samples points into it once the vector has its final size.
struct PlaneBuffer {
    std::vector<uint8_t> samples;
    SamplePlane plane;
    // Subsampling by 1 or 2, as shifts.
    int shiftX = 0;
    int shiftY = 0;
};

// Whether the raw planes can be filtered and converted here: grey or YCbCr, each component
// subsampled by exactly 1 or 2.
bool canFilter(const jpeg_decompress_struct& c) {
    const bool grey = c.num_components == 1 && c.jpeg_color_space == JCS_GRAYSCALE;
    const bool ycc = c.num_components == 3 && c.jpeg_color_space == JCS_YCbCr;
    if (!grey && !ycc) {
        return false;
    }
    for (int i = 0; i < c.num_components; ++i) {
        const jpeg_component_info& comp = c.comp_info[i];
        if (comp.h_samp_factor < 1 || comp.v_samp_factor < 1) {
            return false;
        }
        // rx is the subsampling ratio. With a maximum factor of 2 and a component factor of 1, rx
        // is 2. Factors of 3 against 4, or 1 against 4, are refused.
        const int rx = c.max_h_samp_factor / comp.h_samp_factor;
        const int ry = c.max_v_samp_factor / comp.v_samp_factor;
        if (rx * comp.h_samp_factor != c.max_h_samp_factor ||
            ry * comp.v_samp_factor != c.max_v_samp_factor || rx > 2 || ry > 2) {
            return false;
        }
    }
    return true;
}

bool decodeFiltered(JpegSession& s, BitmapImage& image, uint32_t strength, int64_t memoryLimit) {
    jpeg_decompress_struct& c = s.cinfo;
    // Must be set before decompression starts: the library then hands out component planes without
    // upsampling or colour conversion.
    c.raw_data_out = TRUE;
    const int64_t mcuWidth = int64_t{c.max_h_samp_factor} * DCTSIZE;
    const int64_t mcuHeight = int64_t{c.max_v_samp_factor} * DCTSIZE;
    // For 2x2 maximum factors the MCU is 16x16. A 100x50 image then has 7 MCUs across and 4 down.
    const int64_t mcusAcross = (int64_t{c.image_width} + mcuWidth - 1) / mcuWidth;
    const int64_t mcusDown = (int64_t{c.image_height} + mcuHeight - 1) / mcuHeight;
    // Planes hold whole MCUs, as the library writes them; one scratch copy for the filter.
    std::vector<PlaneBuffer> planes(static_cast<size_t>(c.num_components));
    int64_t total = 0;
    int64_t largest = 0;
    for (int i = 0; i < c.num_components; ++i) {
        const jpeg_component_info& comp = c.comp_info[i];
        PlaneBuffer& p = planes[static_cast<size_t>(i)];
        // In that example luma is 112x64. Each chroma plane is 56x32, with both shifts set to 1.
        p.plane.width = static_cast<int32_t>(mcusAcross * comp.h_samp_factor * DCTSIZE);
        p.plane.height = static_cast<int32_t>(mcusDown * comp.v_samp_factor * DCTSIZE);
        p.plane.stride = p.plane.width;
        p.shiftX = c.max_h_samp_factor / comp.h_samp_factor == 2 ? 1 : 0;
        p.shiftY = c.max_v_samp_factor / comp.v_samp_factor == 2 ? 1 : 0;
        const int64_t bytes = p.plane.stride * p.plane.height;
        total += bytes;
        largest = std::max(largest, bytes);
    }
    // The planes plus one scratch plane the size of the largest must fit the memory limit.
    // Otherwise decoding fails; there is no fall-back to plain rows.
    if (total + largest > memoryLimit) {
        return false;
    }
    for (PlaneBuffer& p : planes) {
        // resize zero-fills, so plane areas the decoder never reaches stay 0.
        p.samples.resize(static_cast<size_t>(p.plane.stride * p.plane.height));
        p.plane.samples = p.samples.data();
    }
    // Per-scan quantisation tables are latched by the library; the header's tables are the ones
    // the image was coded with in all but exotic files.
    uint32_t tableStrength[MAX_COMPONENTS] = {};
    for (int i = 0; i < c.num_components; ++i) {
        const int slot = c.comp_info[i].quant_tbl_no;
        // A table slot outside the valid range passes a null table to deblockingStrength.
        const JQUANT_TBL* table = slot >= 0 && slot < NUM_QUANT_TBLS ? c.quant_tbl_ptrs[slot] : nullptr;
        // The strength is clamped to the uint32_t range.
        tableStrength[i] = static_cast<uint32_t>(std::min<int64_t>(
            deblockingStrength(strength, table != nullptr ? table->quantval : nullptr), UINT32_MAX));
    }
    if (!startDecompress(s)) {
        return false;
    }
    std::vector<JSAMPROW> rowPointers;
    std::vector<JSAMPARRAY> planePointers(static_cast<size_t>(c.num_components));
    // The loop runs one MCU row per pass and stops early once every output scanline has been
    // delivered.
    for (int64_t mcuRow = 0; mcuRow < mcusDown && c.output_scanline < c.output_height; ++mcuRow) {
        rowPointers.clear();
        for (int i = 0; i < c.num_components; ++i) {
            const PlaneBuffer& p = planes[static_cast<size_t>(i)];
            // Each component gives v_samp_factor * DCTSIZE rows per MCU row. For 4:2:0 that is 16
            // luma rows and 8 for each chroma plane, so planePointers start at 0, 16 and 24 in
            // rowPointers.
            const int64_t rows = int64_t{c.comp_info[i].v_samp_factor} * DCTSIZE;
            for (int64_t r = 0; r < rows; ++r) {
                rowPointers.push_back(p.plane.samples + (mcuRow * rows + r) * p.plane.stride);
            }
        }
        size_t at = 0;
        for (int i = 0; i < c.num_components; ++i) {
            planePointers[static_cast<size_t>(i)] = rowPointers.data() + at;
            at += static_cast<size_t>(c.comp_info[i].v_samp_factor) * DCTSIZE;
        }
        // jpeg_read_raw_data is asked for one whole MCU row, mcuHeight rows, at a time.
        if (!readRawRows(s, planePointers.data(), static_cast<JDIMENSION>(mcuHeight))) {
            if (mcuRow == 0) {
                return false;
            }
            // Rows already decoded are still filtered and converted.
            break; // filter and convert what was decoded
        }
    }
    // One scratch buffer, sized to the largest plane, serves every plane in turn.
    std::vector<uint8_t> scratch(static_cast<size_t>(largest));
    for (int i = 0; i < c.num_components; ++i) {
        deblockPlane(planes[static_cast<size_t>(i)].plane, DeblockingCorrection(tableStrength[i]),
                     scratch.data());
    }
    // planes[0] is read as luma, and planes 1 and 2 as Cb and Cr.
    const PlaneBuffer& luma = planes[0];
    for (int32_t y = 0; y < image.height(); ++y) {
        uint32_t* out = reinterpret_cast<uint32_t*>(image.row(y));
        // A subsampled plane is sampled by shifting: output row 37 with shiftY 1 reads plane row
        // 18, with no interpolation.
        const uint8_t* yRow = luma.plane.samples + (y >> luma.shiftY) * luma.plane.stride;
        if (c.num_components == 1) {
            for (int32_t x = 0; x < image.width(); ++x) {
                const uint32_t g = yRow[x >> luma.shiftX];
                // The grey value fills all three colour bytes, with opaque alpha in the top byte.
                out[x] = g | (g << 8) | (g << 16) | 0xFF000000u;
            }
            continue;
        }
        const PlaneBuffer& cbPlane = planes[1];
        const PlaneBuffer& crPlane = planes[2];
        const uint8_t* cbRow = cbPlane.plane.samples + (y >> cbPlane.shiftY) * cbPlane.plane.stride;
        const uint8_t* crRow = crPlane.plane.samples + (y >> crPlane.shiftY) * crPlane.plane.stride;
        for (int32_t x = 0; x < image.width(); ++x) {
            out[x] =
                ycbcrToBgra(yRow[x >> luma.shiftX], cbRow[x >> cbPlane.shiftX], crRow[x >> crPlane.shiftX]);
        }
    }
    return true;
}

} // namespace

std::span<const uint8_t> joinJpegStreams(std::span<const uint8_t> data, std::vector<uint8_t>& storage) {
    // Byte ranges to cut, found by walking the marker segments up to the first frame header.
    std::vector<std::pair<size_t, size_t>> cuts;
    bool sawStart = false;
    size_t p = 0;
    // The walk goes on only while each position starts a marker; any other byte ends it.
    while (p + 1 < data.size() && data[p] == 0xFF) {
        const uint8_t marker = data[p + 1];
        // A fill byte: advancing by one makes the next 0xFF the marker prefix.
        if (marker == 0xFF) {
            ++p;
            continue;
        }
        if (marker == 0xD8) {
            if (sawStart) {
                // Only the first start marker is kept; each later one is cut.
                cuts.emplace_back(p, p + 2);
            }
            sawStart = true;
            p += 2;
            continue;
        }
        if (marker == 0xD9) {
            const bool startFollows = p + 3 < data.size() && data[p + 2] == 0xFF && data[p + 3] == 0xD8;
            if (!startFollows) {
                break;
            }
            // An end marker followed by a start marker: cut both, keeping one start marker.
            cuts.emplace_back(p, sawStart ? p + 4 : p + 2);
            sawStart = true;
            p += 4;
            continue;
        }
        // Frame headers, scan starts, TEM and restart markers end the walk, because segment
        // lengths are not followed past them.
        if (isStartOfFrame(marker) || marker == 0xDA || marker == 0x01 ||
            (marker >= 0xD0 && marker <= 0xD7)) {
            break;
        }
        if (p + 3 >= data.size()) {
            break;
        }
        // The big-endian length counts itself but not the marker: FF E0 00 10 puts the next marker
        // 2 + 16 = 18 bytes on.
        const size_t length = (static_cast<size_t>(data[p + 2]) << 8) | data[p + 3];
        // A length below 2 would not move past the length field itself.
        if (length < 2) {
            break;
        }
        p += 2 + length;
    }
    if (cuts.empty()) {
        // With nothing to cut, the input span is returned uncopied and storage is left untouched.
        return data;
    }
    storage.clear();
    storage.reserve(data.size());
    size_t from = 0;
    // The cuts were found walking forward, so they are in ascending order and the gaps between
    // them can be copied in one pass.
    for (const auto& [begin, end] : cuts) {
        storage.insert(storage.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
                       data.begin() + static_cast<std::ptrdiff_t>(begin));
        from = end;
    }
    storage.insert(storage.end(), data.begin() + static_cast<std::ptrdiff_t>(from), data.end());
    // The result views storage, which must outlive every use of the span.
    return storage;
}

std::unique_ptr<BitmapImage> decodeJpegImage(std::span<const uint8_t> data, const JpegDecodeOptions& options,
                                             const BitmapDecodeLimits& limits) {
    std::vector<uint8_t> imageStorage;
    std::vector<uint8_t> tableStorage;
    // Both storage vectors outlive the session, because the library reads from the spans that
    // point into them.
    const std::span<const uint8_t> image = joinJpegStreams(data, imageStorage);
    const std::span<const uint8_t> tables =
        options.tables ? joinJpegStreams(*options.tables, tableStorage) : std::span<const uint8_t>();
    auto session = std::make_unique<JpegSession>();
    JpegSession& s = *session;
    // The guard is built after this call. That is still valid on failure, because the session is
    // zeroed first and destroy checks cinfo.mem.
    const bool headerRead =
        createAndReadHeaders(s, tables, options.tables.has_value(), image, limits.maxBytes);
    SessionGuard guard{s};
    // The dimensions are checked against the limits before the bitmap is allocated.
    if (!headerRead || !limits.allows(s.cinfo.image_width, s.cinfo.image_height)) {
        return nullptr;
    }
    std::unique_ptr<BitmapImage> bitmap =
        BitmapImage::create(BitmapFormat::Bgra32, static_cast<int32_t>(s.cinfo.image_width),
                            static_cast<int32_t>(s.cinfo.image_height));
    if (!bitmap) {
        return nullptr;
    }
    // Deblocking: the image's own marker sets the strength; the tag's parameter scales it.
    uint32_t strength = 256;
    bool filter = false;
    if (std::optional<uint16_t> marked = deblockingMarker(s.cinfo)) {
        strength = *marked;
        filter = *marked != 0;
    }
    if (options.deblocking != 0) {
        filter = true;
        // 256 stands for 1.0. A marker of 512 scaled by a deblocking option of 128 gives 128 * 512
        // / 256 = 256; with no marker, an option of 64 gives 64. The result is capped at 0xFFFF.
        strength = std::min<uint32_t>(uint32_t{options.deblocking} * strength / 256, 0xFFFF);
    }
    // Filtering needs a plane layout canFilter accepts. Otherwise the plain row decoder runs and
    // the strength goes unused.
    const bool decoded = filter && canFilter(s.cinfo) ? decodeFiltered(s, *bitmap, strength, limits.maxBytes)
                                                      : decodeRows(s, *bitmap);
    if (!decoded) {
        return nullptr;
    }
    return bitmap;
}

} // namespace vexel
