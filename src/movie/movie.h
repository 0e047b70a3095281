// Movie: one loaded movie file (a level of the player, or a loader's content) as a byte stream
// that becomes one contiguous image of the uncompressed file.
//
// The stream operations (setExpectedLength, pushData, endOfData, finishLoad) accept bytes in any
// chunking; the result does not depend on it. The image is allocated once from the declared
// length (zero-filled, capped) and compressed bodies are inflated straight into it. What is
// usable at any moment is told by bytesHeld() and framesLoaded(). Hostile input ends in an
// error state, never in a read or write outside the image.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "base/rect.h"
#include "movie/content_sniffer.h"
#include "movie/image_wrapper.h"
#include "movie/movie_client.h"
#include "movie/movie_url.h"
#include "movie/raw_data_buffer.h"

namespace vexel {

enum class MovieError : int16_t { None = 0, BadHeader = -1, OutOfMemory = -2, InflateFailed = -4, FatalData = -5 };

// Which movie this is to the player: the root (level 0), another level, or a loader's content.
enum class MovieRole { Root, Level, LoadedContent };

// Whether the server marked the download as an attachment.
enum class Disposition { Inline, Attachment };

// Whether the load goes into a clip or, as raw bytes, into a script object.
enum class LoadTarget { Clip, ScriptObject };

// Input flags of one load.
struct LoadRequest {
    SoundRequest sound = SoundRequest::None;
    Disposition disposition = Disposition::Inline;
    LoadTarget target = LoadTarget::Clip;
    ImageWrapOptions imageWrap;
};

// The byte image, shared by the movies that use it; freed with the last one.
class MovieImage {
public:
    // A zero-filled image of `length` + 1 bytes; null when memory runs out.
    static std::shared_ptr<MovieImage> allocate(uint32_t length);

    uint8_t* data() { return m_bytes.get(); }
    const uint8_t* data() const { return m_bytes.get(); }
    // The declared length; the buffer holds one more byte for the terminating zero.
    uint32_t length() const { return m_length; }

private:
    struct FreeDeleter {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, FreeDeleter> m_bytes;
    uint32_t m_length = 0;
};

class MovieDefinitions;

class Movie {
public:
    // Declared lengths at or above this are refused: offsets inside the image are 32-bit and the
    // tag reader's "no tag yet" marker is 0x20000000.
    static constexpr uint32_t kHardLengthLimit = 0x20000000;
    // Bytes kept while the content kind is still undecided.
    static constexpr size_t kSniffLimit = 64 * 1024;
    // frames loaded once every byte of the image is held.
    static constexpr int32_t kAllFramesLoaded = 16000;
    static constexpr int32_t kNoDeclaredLength = -1;

    Movie(MovieClient& client, MovieRole role, int32_t level = 0);
    ~Movie();
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;

    // Input flags of the next load; set before the first pushData.
    void setLoadRequest(const LoadRequest& request) { m_request = request; }
    // A lower cap on the declared length (at most kHardLengthLimit), as a setting may ask.
    void setLengthLimit(uint32_t limit);
    void setUrl(MovieUrl url) { m_url = std::move(url); }
    void setLoaderUrl(MovieUrl url) { m_loaderUrl = std::move(url); }

    // Stream operations.
    void setExpectedLength(int64_t length);
    void pushData(const uint8_t* bytes, size_t count);
    void pushData(std::span<const uint8_t> bytes) { pushData(bytes.data(), bytes.size()); }
    void endOfData();
    void finishLoad(LoadOutcome status, int32_t contentVersion);
    // Back to the state of a new movie: image released, header forgotten, kind unknown.
    void reset();

    MovieClient& client() const { return m_client; }
    MovieRole role() const { return m_role; }
    int32_t level() const { return m_level; }
    bool isRoot() const { return m_role == MovieRole::Root; }

    MovieError error() const { return m_error; }
    ContentKind contentKind() const { return m_kind; }
    uint8_t version() const { return m_version; }
    int64_t declaredLength() const { return m_declaredLength; }
    int64_t expectedLength() const { return m_expectedLength; }
    int32_t headerBytesCollected() const { return m_headerCount; }
    uint32_t bytesHeld() const { return m_bytesHeld; }
    uint64_t bytesReceived() const { return m_bytesReceived; }
    bool isInflating() const { return m_inflater != nullptr; }

    // The image so far: the first bytesHeld() bytes are valid. Empty without a header.
    std::span<const uint8_t> image() const;
    // The whole buffer (declared length, zeros where nothing arrived yet).
    std::span<const uint8_t> imageBuffer() const;
    const std::shared_ptr<MovieImage>& sharedImage() const { return m_image; }

    bool isHeaderParsed() const { return m_headerParsed; }
    const Rect& frameRect() const { return m_frameRect; }
    double frameRate() const { return m_frameRate; }
    double frameIntervalMilliseconds() const { return m_frameInterval; }
    uint16_t frameCount() const { return m_frameCount; }
    int32_t firstTagOffset() const { return m_firstTagOffset; }
    int32_t scanOffset() const { return m_scanOffset; }
    // -1 until a frame is complete, then the index of the last complete frame; kAllFramesLoaded
    // once the whole image is held. Use isImageComplete() for "everything is there", since a
    // movie may have more than kAllFramesLoaded frames.
    int32_t framesLoaded() const { return m_framesLoaded; }
    // Complete end-of-frame tags seen by the frame scan.
    int32_t framesScanned() const { return m_framesScanned; }
    bool isImageComplete() const { return m_image != nullptr && m_bytesHeld == m_image->length(); }
    // finishLoad was called (successfully or not).
    bool isLoadFinished() const { return m_loadFinished; }
    bool loadSucceeded() const { return m_loadSucceeded; }
    uint32_t attributeFlags() const { return m_attributeFlags; }
    // Version 7 and later compare script names case-sensitively.
    bool namesCaseSensitive() const { return m_namesCaseSensitive; }
    bool hasStarted() const { return m_started; }
    const MovieUrl& url() const { return m_url; }
    const MovieUrl& loaderUrl() const { return m_loaderUrl; }
    const RawDataBuffer& rawData() const { return m_rawData; }
    // The definition state filled by the movie's definition tags (dictionary, exports, ...).
    MovieDefinitions& definitions() { return *m_definitions; }
    const MovieDefinitions& definitions() const { return *m_definitions; }

private:
    struct Inflater;

    void dispatchData(const uint8_t* bytes, size_t count);
    void sniffAndRoute(const uint8_t* bytes, size_t count);
    void routeSideBuffer();
    void convertWholeBuffer();
    void feedMovie(const uint8_t* bytes, size_t count);
    size_t collectHeader(const uint8_t* bytes, size_t count);
    void checkHeader();
    void appendBody(const uint8_t* bytes, size_t count);
    void inflateBody(const uint8_t* bytes, size_t count);
    void parseFrameHeader();
    void scanFrames();
    void startCheck();
    void fail(MovieError error);

    MovieClient& m_client;
    MovieRole m_role;
    int32_t m_level;
    LoadRequest m_request;
    uint32_t m_lengthLimit = kHardLengthLimit;

    MovieError m_error = MovieError::None;
    ContentKind m_kind = ContentKind::Unknown;
    std::vector<uint8_t> m_sideBuffer;
    RawDataBuffer m_rawData;

    uint8_t m_header[8] = {};
    int32_t m_headerCount = 0;
    uint8_t m_version = 0;
    int64_t m_declaredLength = kNoDeclaredLength;
    int64_t m_expectedLength = -1;
    uint64_t m_bytesReceived = 0;
    std::shared_ptr<MovieImage> m_image;
    uint32_t m_bytesHeld = 0;
    std::unique_ptr<Inflater> m_inflater;
    bool m_compressed = false;
    bool m_wholeBufferConverted = false;

    bool m_headerParsed = false;
    bool m_frameScanStarted = false;
    bool m_scanStopped = false;
    Rect m_frameRect;
    double m_frameRate = 0.0;
    double m_frameInterval = 1.0;
    uint16_t m_frameCount = 0;
    int32_t m_firstTagOffset = 0;
    int32_t m_scanOffset = 0;
    int32_t m_framesLoaded = -1;
    int32_t m_framesScanned = 0;
    uint32_t m_attributeFlags = 0;
    bool m_namesCaseSensitive = false;
    bool m_started = false;
    bool m_firstFrameAnnounced = false;
    bool m_loadFinished = false;
    bool m_loadSucceeded = false;
    int32_t m_finishContentVersion = 0;
    MovieUrl m_url;
    MovieUrl m_loaderUrl;
    std::unique_ptr<MovieDefinitions> m_definitions;
};

} // namespace vexel
