/*
 * Turns a byte stream, in any chunking, into one contiguous image of an uncompressed movie file.
 * pushData first sniffs the content kind into a side buffer. Movie data then goes through
 * feedMovie, which collects the 8-byte header, allocates the image from the declared length, and
 * copies or inflates body bytes into it. Other kinds (images, sounds) are buffered whole and
 * wrapped as a movie at endOfData. After each chunk the frame header is parsed, frames are scanned
 * and reported to the client, and startCheck tells the client when the first frame is there. The
 * first error is kept in m_error by fail, and later pushData calls drop their bytes; script-object
 * loads only collect raw bytes.
 */
#include "movie/movie.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <zlib.h>

#include "base/fixed_point.h"
#include "base/twips.h"
#include "movie/movie_definitions.h"
#include "movie/sound_wrapper.h"
#include "movie/tag_reader.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

// Bits of the file-attributes word that choose the root's rendering mode; when both are set,
// parseFrameHeader picks the GPU mode.
constexpr uint32_t kAttributeDirectRendering = 0x20;
constexpr uint32_t kAttributeGpuRendering = 0x40;
constexpr uint32_t kHeaderLength = 8;
// Bytes to wait for before the frame rectangle is read: more than its largest encoding.
constexpr uint32_t kFrameHeaderWait = 35;
// After the rectangle: rate and count (4 bytes) and a long tag header (6 bytes).
constexpr uint32_t kAfterRectangleWait = 10;
// The frame scan begins once more than this many bytes are held.
constexpr uint32_t kFrameScanStart = 20;

} // namespace

// Owns the zlib stream; initialised is set only after inflateInit2 succeeded, so the destructor
// calls inflateEnd only on a stream that was set up.
struct Movie::Inflater {
    z_stream stream{};
    bool initialised = false;

    ~Inflater() {
        if (initialised) {
            inflateEnd(&stream);
        }
    }
};

std::shared_ptr<MovieImage> MovieImage::allocate(uint32_t length) {
    // calloc: bytes that never arrive read as zeros, and large images are zeroed lazily.
    auto* bytes = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(length) + 1, 1));
    // The byte past `length` holds the zero that finishLoad writes; the size is computed in size_t
    // so a length of 0xFFFFFFFF does not wrap to 0.
    if (bytes == nullptr) {
        return nullptr;
    }
    // nothrow new yields null instead of throwing, and the calloc'd bytes must be freed by hand
    // because nothing owns them yet.
    auto image = std::shared_ptr<MovieImage>(new (std::nothrow) MovieImage());
    if (image == nullptr) {
        std::free(bytes);
        return nullptr;
    }
    image->m_bytes.reset(bytes);
    image->m_length = length;
    return image;
}

Movie::Movie(MovieClient& client, MovieRole role, int32_t level)
    : m_client(client), m_role(role), m_level(level), m_definitions(std::make_unique<MovieDefinitions>(*this)) {}

Movie::~Movie() = default;

// A larger request is lowered: asking for 0xFFFFFFFF gives kHardLengthLimit.
void Movie::setLengthLimit(uint32_t limit) { m_lengthLimit = std::min(limit, kHardLengthLimit); }

void Movie::setExpectedLength(int64_t length) {
    m_expectedLength = length;
    if (m_request.target == LoadTarget::ScriptObject) {
        // Only raw-data loads reserve ahead; a movie image is sized from its header instead.
        m_rawData.reserveFor(length, m_client.contentVersion());
    }
}

void Movie::pushData(const uint8_t* bytes, size_t count) {
    if (bytes == nullptr || count == 0) {
        return;
    }
    // Counted before the error check, so bytesReceived includes bytes dropped after a failure.
    m_bytesReceived += count;
    if (m_error != MovieError::None) {
        return;
    }
    if (m_request.target == LoadTarget::ScriptObject) {
        if (!m_rawData.append(bytes, count)) {
            fail(MovieError::OutOfMemory);
        }
        return;
    }
    dispatchData(bytes, count);
    // Checked after every movie chunk so the client hears of the first complete frame as soon as
    // the scan sees it.
    if (m_kind == ContentKind::Movie) {
        startCheck();
    }
}

void Movie::dispatchData(const uint8_t* bytes, size_t count) {
    switch (m_kind) {
    case ContentKind::Unknown:
        sniffAndRoute(bytes, count);
        break;
    case ContentKind::Movie:
        feedMovie(bytes, count);
        break;
    default:
        // Whole-buffer kinds collect everything until endOfData, bounded like a movie image.
        if (m_wholeBufferConverted) {
            return;
        }
        // The min keeps the subtraction from wrapping. Example: limit 100 with 90 bytes buffered
        // leaves room for 10, so an 11-byte chunk fails with OutOfMemory.
        if (count > m_lengthLimit - std::min<size_t>(m_sideBuffer.size(), m_lengthLimit)) {
            fail(MovieError::OutOfMemory);
            return;
        }
        m_sideBuffer.insert(m_sideBuffer.end(), bytes, bytes + count);
        break;
    }
}

void Movie::sniffAndRoute(const uint8_t* bytes, size_t count) {
    // At most kSniffLimit bytes enter the side buffer; the rest of the chunk is dispatched once
    // the kind is decided.
    const size_t take = std::min(count, kSniffLimit - m_sideBuffer.size());
    m_sideBuffer.insert(m_sideBuffer.end(), bytes, bytes + take);
    std::optional<ContentKind> kind = sniffContent(m_sideBuffer, m_request.sound, DataEnd::MoreMayFollow);
    if (!kind) {
        if (m_sideBuffer.size() < kSniffLimit) {
            return; // keep collecting
        }
        // No decision after kSniffLimit bytes gives Unknown, which routeSideBuffer turns into
        // BadHeader.
        kind = ContentKind::Unknown;
    }
    m_kind = *kind;
    routeSideBuffer();
    if (m_error == MovieError::None && take < count) {
        // The leftover bytes re-enter dispatchData under the decided kind; for whole-buffer kinds
        // they join the side buffer.
        dispatchData(bytes + take, count - take);
    }
}

void Movie::routeSideBuffer() {
    if (m_kind == ContentKind::Unknown) {
        fail(MovieError::BadHeader);
        return;
    }
    if (m_kind == ContentKind::Movie) {
        if (m_request.disposition == Disposition::Attachment) {
            // A movie served as an attachment is refused rather than played.
            fail(MovieError::FatalData);
            return;
        }
        // Swapped out first so the side buffer is already empty while feedMovie runs on the
        // sniffed bytes.
        std::vector<uint8_t> sniffed;
        sniffed.swap(m_sideBuffer);
        feedMovie(sniffed.data(), sniffed.size());
    }
    // Other kinds keep the side buffer as the start of their whole buffer.
}

void Movie::endOfData() {
    if (m_request.target == LoadTarget::ScriptObject || m_error != MovieError::None) {
        return;
    }
    if (m_kind == ContentKind::Unknown) {
        // DataEnd::Final asks the sniffer for a last decision; none leaves Unknown, and
        // routeSideBuffer fails with BadHeader.
        m_kind = sniffContent(m_sideBuffer, m_request.sound, DataEnd::Final).value_or(ContentKind::Unknown);
        routeSideBuffer();
    }
    if (m_kind != ContentKind::Movie && m_kind != ContentKind::Unknown) {
        // Whole-buffer kinds are converted only here, once every byte has arrived.
        convertWholeBuffer();
    }
    if (m_inflater != nullptr) {
        // The data ended inside the compressed stream; the frames inflated so far stay usable.
        m_inflater.reset();
        fail(MovieError::InflateFailed);
    }
    // A failed load that already has an image still gets its start check, so frames held so far
    // can start the movie.
    if (m_error == MovieError::None || m_image != nullptr) {
        startCheck();
    }
}

void Movie::convertWholeBuffer() {
    if (m_wholeBufferConverted || m_error != MovieError::None) {
        return;
    }
    // Set before converting, so a repeated endOfData does nothing and dispatchData drops any later
    // bytes.
    m_wholeBufferConverted = true;
    std::vector<uint8_t> data;
    data.swap(m_sideBuffer);
    const int32_t contentVersion = m_client.contentVersion();
    std::optional<std::vector<uint8_t>> wrapped;
    switch (m_kind) {
    case ContentKind::Jpeg:
        wrapped = wrapImageAsMovie(data, WrappedImageKind::Jpeg, contentVersion, m_request.imageWrap);
        break;
    case ContentKind::Png:
        wrapped = wrapImageAsMovie(data, WrappedImageKind::Png, contentVersion, m_request.imageWrap);
        break;
    case ContentKind::Gif:
        wrapped = wrapImageAsMovie(data, WrappedImageKind::Gif, contentVersion, m_request.imageWrap);
        break;
    case ContentKind::Sound:
        wrapped = wrapMp3AsMovie(data, contentVersion);
        break;
    case ContentKind::StreamingSound:
        wrapped = wrapMp3AsStreamingMovie(data, contentVersion);
        break;
    default:
        break;
    }
    if (!wrapped) {
        fail(MovieError::BadHeader);
        return;
    }
    // The original bytes are released before the wrapped copy is fed through the normal movie
    // path.
    data = {};
    feedMovie(wrapped->data(), wrapped->size());
}

void Movie::feedMovie(const uint8_t* bytes, size_t count) {
    if (m_error != MovieError::None) {
        return;
    }
    size_t used = 0;
    // Header bytes may arrive over several chunks; body handling starts only once all 8 are held
    // and checkHeader succeeded.
    if (m_headerCount < static_cast<int32_t>(kHeaderLength)) {
        used = collectHeader(bytes, count);
        if (m_error != MovieError::None || m_headerCount < static_cast<int32_t>(kHeaderLength)) {
            return;
        }
    }
    if (used < count) {
        appendBody(bytes + used, count - used);
    }
    // Frames that arrived before an inflation error stay usable.
    if (m_image != nullptr && (m_error == MovieError::None || m_error == MovieError::InflateFailed)) {
        if (!m_headerParsed) {
            parseFrameHeader();
        }
        if (m_headerParsed) {
            scanFrames();
        }
    }
}

size_t Movie::collectHeader(const uint8_t* bytes, size_t count) {
    // Example: 3 header bytes held and a 10-byte chunk gives take 5, and the other 5 bytes go to
    // appendBody.
    const size_t take = std::min(count, kHeaderLength - static_cast<size_t>(m_headerCount));
    std::memcpy(m_header + m_headerCount, bytes, take);
    m_headerCount += static_cast<int32_t>(take);
    if (m_headerCount == static_cast<int32_t>(kHeaderLength)) {
        checkHeader();
    }
    return take;
}

void Movie::checkHeader() {
    const bool uncompressed = std::memcmp(m_header, "JVQ", 3) == 0;
    const bool compressed = std::memcmp(m_header, "ZVQ", 3) == 0;
    if (!uncompressed && !compressed) {
        fail(MovieError::BadHeader);
        return;
    }
    if (m_header[3] == 0) {
        fail(MovieError::BadHeader);
        return;
    }
    const int32_t contentVersion = m_client.contentVersion();
    m_version = m_header[3];
    if (m_version == 8 && isRoot()) {
        m_client.rootIsVersion8(*this);
    }
    m_namesCaseSensitive = m_version >= 7;
    // URLs are converted only when the movie version and the content version fall on different
    // sides of version 6.
    if ((contentVersion >= 6) != (m_version >= 6)) {
        m_url = convertUrlForMovieVersion(m_url, m_version);
        m_loaderUrl = convertUrlForMovieVersion(m_loaderUrl, m_version);
    }

    // Little-endian length that counts the 8 header bytes: bytes 10 00 00 00 give 16, that is 8
    // bytes of body.
    const uint32_t declared = static_cast<uint32_t>(m_header[4]) | (static_cast<uint32_t>(m_header[5]) << 8) |
                              (static_cast<uint32_t>(m_header[6]) << 16) | (static_cast<uint32_t>(m_header[7]) << 24);
    m_declaredLength = declared;
    if (declared < kHeaderLength) {
        fail(MovieError::BadHeader);
        return;
    }
    // The length comes from the file: refuse what would make offsets overflow or exhaust memory.
    if (declared >= m_lengthLimit) {
        fail(MovieError::OutOfMemory);
        return;
    }
    if (compressed) {
        m_compressed = true;
        m_inflater = std::make_unique<Inflater>();
        // Window bits 15 make zlib expect its own stream header and trailing checksum.
        if (inflateInit2(&m_inflater->stream, 15) != Z_OK) {
            m_inflater.reset();
            fail(MovieError::OutOfMemory);
            return;
        }
        m_inflater->initialised = true;
    }
    m_image = MovieImage::allocate(declared);
    if (m_image == nullptr) {
        m_inflater.reset();
        fail(MovieError::OutOfMemory);
        return;
    }
    // The 8 header bytes count in the declared length, so the image starts with them and bytesHeld
    // starts at 8.
    std::memcpy(m_image->data(), m_header, kHeaderLength);
    // The image always reads as an uncompressed file.
    m_image->data()[0] = 'J';
    m_bytesHeld = kHeaderLength;
}

void Movie::appendBody(const uint8_t* bytes, size_t count) {
    if (m_compressed) {
        if (m_inflater != nullptr) {
            inflateBody(bytes, count);
        }
        return; // after the stream's end further input is ignored
    }
    const size_t room = m_image->length() - m_bytesHeld;
    const size_t take = std::min(count, room); // bytes beyond the declared length are dropped
    std::memcpy(m_image->data() + m_bytesHeld, bytes, take);
    m_bytesHeld += static_cast<uint32_t>(take);
}

void Movie::inflateBody(const uint8_t* bytes, size_t count) {
    z_stream& stream = m_inflater->stream;
    while (count > 0) {
        // avail_in is a uInt, so a chunk larger than that type holds is fed in pieces.
        const size_t piece = std::min<size_t>(count, std::numeric_limits<uInt>::max());
        stream.next_in = const_cast<Bytef*>(bytes);
        stream.avail_in = static_cast<uInt>(piece);
        bytes += piece;
        count -= piece;
        for (;;) {
            const uint32_t room = m_image->length() - m_bytesHeld;
            stream.next_out = m_image->data() + m_bytesHeld;
            stream.avail_out = room;
            // Called even with no room left: the end of the last block and the checksum need none.
            const int result = inflate(&stream, Z_NO_FLUSH);
            // The bytes written are the room offered minus what zlib left unused.
            m_bytesHeld += room - stream.avail_out;
            if (result == Z_STREAM_END) {
                m_inflater.reset();
                return;
            }
            if (result == Z_BUF_ERROR) {
                if (stream.avail_in == 0) {
                    break; // all input used: wait for more
                }
                // Output room exhausted with input left: the data is longer than declared.
                m_inflater.reset();
                fail(MovieError::InflateFailed);
                return;
            }
            // Any other zlib result ends inflation; bytes already inflated stay in the image and
            // bytesHeld.
            if (result != Z_OK) {
                m_inflater.reset();
                fail(MovieError::InflateFailed);
                return;
            }
            if (stream.avail_in == 0) {
                break;
            }
        }
    }
}

void Movie::parseFrameHeader() {
    const uint32_t declared = m_image->length();
    // Waits for the largest rectangle encoding, or for the whole image when it is smaller; a
    // 20-byte image waits for 20.
    if (m_bytesHeld < std::min(kFrameHeaderWait, declared)) {
        return;
    }
    const auto size = static_cast<int32_t>(declared);
    TagReader reader(m_image->data(), size, kHeaderLength, static_cast<int32_t>(m_bytesHeld));
    reader.readRect();
    // Either the wait above covers the largest rectangle or the whole image is held: a read
    // error means the frame header cannot fit.
    const int64_t afterRect = reader.position();
    // The rate and frame count need 4 bytes after the rectangle inside the declared length.
    if (reader.hasError() || afterRect + 4 > declared) {
        fail(MovieError::BadHeader);
        return;
    }
    // Waits further for rate, count and a long tag header, unless the whole image is shorter than
    // that.
    if (m_bytesHeld < std::min<int64_t>(afterRect + kAfterRectangleWait, declared)) {
        return;
    }
    const auto firstTag = static_cast<int32_t>(afterRect + 4);
    // The first tag is inspected only once its two-byte short header is held; flags come only from
    // a FileAttributes tag in that first position.
    if (static_cast<int64_t>(firstTag) + 2 <= m_bytesHeld) {
        // Every byte of the first tag header is held here, so reading it against the declared
        // length tells whether the tag can ever be complete.
        TagReader tagReader(m_image->data(), size, firstTag);
        const int32_t code = tagReader.readTagHeader(size);
        if (code == tag::FileAttributes) {
            if (tagReader.tagEnd() > static_cast<int32_t>(m_bytesHeld)) {
                return; // wait for the whole attributes tag
            }
            // An attributes body shorter than 4 bytes leaves the flags at 0.
            if (tagReader.tagEnd() - tagReader.position() >= 4) {
                m_attributeFlags = tagReader.readU32();
            }
        }
    }
    // The movie's security domain and script engine are set up by the player when it
    // dispatches the movie; nothing here depends on them.
    m_headerParsed = true;
    if (isRoot()) {
        if ((m_attributeFlags & kAttributeGpuRendering) != 0) {
            m_client.setRenderingMode(*this, kRenderingModeGpu);
        } else if ((m_attributeFlags & kAttributeDirectRendering) != 0) {
            m_client.setRenderingMode(*this, kRenderingModeDirect);
        }
    }
}

void Movie::scanFrames() {
    const uint32_t declared = m_image->length();
    const auto size = static_cast<int32_t>(declared);
    if (!m_frameScanStarted) {
        // Waits for more than kFrameScanStart bytes unless the whole, smaller image is already
        // held.
        if (m_bytesHeld <= kFrameScanStart && m_bytesHeld < declared) {
            return;
        }
        TagReader reader(m_image->data(), size, kHeaderLength, static_cast<int32_t>(m_bytesHeld));
        m_frameRect = reader.readRect();
        const uint16_t rate = reader.readU16();
        m_frameCount = reader.readU16();
        // The rate is 8.8 fixed point: 0x1800 gives 24.0 frames per second and an interval of
        // about 41.67 ms.
        m_frameRate = rate / 256.0;
        // A rate of 0 would divide by zero; 1 ms is the floor of the interval.
        m_frameInterval = rate == 0 ? 1.0 : std::max(1.0, 1000.0 / m_frameRate);
        m_firstTagOffset = reader.position();
        m_scanOffset = m_firstTagOffset;
        m_framesLoaded = -1;
        m_frameScanStarted = true;
        if (isRoot()) {
            // The stage size is in twips, saturated to int32 before conversion to pixels.
            const int32_t width = twipsToPixels(saturateToInt32(m_frameRect.width()));
            const int32_t height = twipsToPixels(saturateToInt32(m_frameRect.height()));
            m_client.rootStageSizeKnown(*this, width, height);
        }
    }
    // Headers are read even when the image is complete, so that every frame sends its data
    // event whatever the chunking of the stream was.
    TagReader reader(m_image->data(), size, m_scanOffset);
    const auto held = static_cast<int32_t>(m_bytesHeld);
    while (!m_scanStopped) {
        // kTagIncomplete ends this pass; m_scanOffset keeps the place, and the next chunk resumes
        // from it.
        const int32_t code = reader.readTagHeader(held);
        if (code == TagReader::kTagIncomplete) {
            break;
        }
        // Any other negative code stops the scan for good and raises the client's fatal-data flag.
        if (code < 0) {
            m_scanStopped = true;
            m_client.raiseFatalDataFlag(*this);
            break;
        }
        m_scanOffset = reader.tagEnd();
        reader.setPosition(m_scanOffset);
        if (code == tag::ShowFrame) {
            // framesLoaded is the zero-based index of the last complete frame: after the first
            // ShowFrame it is 0.
            ++m_framesScanned;
            m_framesLoaded = m_framesScanned - 1;
            m_client.frameLoaded(*this, m_framesLoaded);
        } else if (code == tag::End) {
            m_scanStopped = true; // what follows the end tag is never played
        }
    }
    // Holding every byte sets kAllFramesLoaded even when the scan stopped early at an end tag or a
    // bad header.
    if (m_bytesHeld == declared) {
        m_framesLoaded = kAllFramesLoaded;
    }
}

void Movie::startCheck() {
    // The first frame counts as there once a ShowFrame was scanned, or the whole image is held.
    const bool firstFrameThere = m_frameScanStarted && (m_framesLoaded >= 0 || isImageComplete());
    if (isRoot()) {
        // The root starts once; until then every check reports it as still waiting.
        if (m_started) {
            return;
        }
        if (firstFrameThere) {
            m_started = true;
            m_client.rootReadyToStart(*this);
        } else {
            m_client.rootWaitingForFirstFrame(*this);
        }
    } else if (m_role == MovieRole::Level && firstFrameThere && !m_firstFrameAnnounced) {
        m_firstFrameAnnounced = true;
        m_client.levelFirstFrameAvailable(*this);
    }
}

void Movie::finishLoad(LoadOutcome status, int32_t contentVersion) {
    m_finishContentVersion = contentVersion;
    m_loadFinished = true;
    if (m_request.target == LoadTarget::ScriptObject) {
        m_loadSucceeded = status == LoadOutcome::Succeeded && m_error == MovieError::None;
        m_client.rawDataLoaded(*this, m_rawData.bytes(), m_loadSucceeded ? LoadOutcome::Succeeded : LoadOutcome::Failed);
        return;
    }
    // Writes into the extra byte that MovieImage::allocate reserves past the declared length.
    if (m_image != nullptr) {
        // Text payloads read as zero-terminated strings.
        m_image->data()[m_image->length()] = 0;
    }
    // Success needs no error and every declared byte held; a truncated image reports Failed even
    // if the transport succeeded.
    m_loadSucceeded = status == LoadOutcome::Succeeded && m_error == MovieError::None && isImageComplete();
    m_client.loadFinished(*this, m_loadSucceeded ? LoadOutcome::Succeeded : LoadOutcome::Failed);
}

void Movie::reset() {
    // A fresh MovieDefinitions replaces the old one, so no definition from the previous load
    // survives.
    m_definitions = std::make_unique<MovieDefinitions>(*this);
    m_error = MovieError::None;
    m_kind = ContentKind::Unknown;
    m_sideBuffer = {};
    m_rawData.clear();
    std::memset(m_header, 0, sizeof(m_header));
    m_headerCount = 0;
    m_version = 0;
    m_declaredLength = kNoDeclaredLength;
    m_expectedLength = -1;
    m_bytesReceived = 0;
    m_image.reset();
    m_bytesHeld = 0;
    m_inflater.reset();
    m_compressed = false;
    m_wholeBufferConverted = false;
    m_headerParsed = false;
    m_frameScanStarted = false;
    m_scanStopped = false;
    m_frameRect = Rect{};
    m_frameRate = 0.0;
    m_frameInterval = 1.0;
    m_frameCount = 0;
    m_firstTagOffset = 0;
    m_scanOffset = 0;
    m_framesLoaded = -1;
    m_framesScanned = 0;
    m_attributeFlags = 0;
    m_namesCaseSensitive = false;
    m_started = false;
    m_firstFrameAnnounced = false;
    m_loadFinished = false;
    m_loadSucceeded = false;
    m_finishContentVersion = 0;
}

std::span<const uint8_t> Movie::image() const {
    if (m_image == nullptr) {
        return {};
    }
    // Only the held prefix; imageBuffer gives the full, zero-filled length.
    return {m_image->data(), m_bytesHeld};
}

std::span<const uint8_t> Movie::imageBuffer() const {
    if (m_image == nullptr) {
        return {};
    }
    return {m_image->data(), m_image->length()};
}

void Movie::fail(MovieError error) {
    // The first error wins: InflateFailed followed by BadHeader keeps InflateFailed. The side
    // buffer is freed on every call.
    if (m_error == MovieError::None) {
        m_error = error;
    }
    m_sideBuffer = {};
}

} // namespace vexel
