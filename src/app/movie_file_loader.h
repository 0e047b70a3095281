// Feeding movies from local files into a Movie: a plain movie file, or the payload of a
// projector (the player's own executable, or a projector file named on the command line).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/projector.h"
#include "movie/movie.h"
#include "player/host.h"

namespace vexel {

// Local files are read in chunks of this size.
constexpr int64_t kLocalFileChunkSize = 64 * 1024;

// The payload of a file that is not itself a movie but ends with a projector trailer.
// A file that starts with a movie signature is a movie, whatever its last bytes say.
std::optional<ProjectorPayload> embeddedProjectorPayload(HostFile& file);

// Adapts a Movie's stream operations to PayloadSink. finishLoad passes the content version
// of the movie's client at that moment.
class MoviePayloadSink final : public PayloadSink {
public:
    explicit MoviePayloadSink(Movie& movie) : m_movie(movie) {}
    void setExpectedLength(int64_t length) override { m_movie.setExpectedLength(length); }
    void pushData(std::span<const uint8_t> bytes) override { m_movie.pushData(bytes); }
    void endOfData() override { m_movie.endOfData(); }
    void finishLoad(Status status) override;

private:
    Movie& m_movie;
};

// Gives the movie `path` as its URL and loader URL, in the encoding its version reads
// (legacy code page below version 6, else UTF-8); the version comes from the payload's header.
void setMovieUrlFromPath(Movie& movie, const std::string& path, std::optional<uint8_t> version);

// Streams the projector payload into the movie (after its URL is set). Returns the bytes delivered.
int64_t loadProjectorPayload(HostFile& file, const ProjectorPayload& payload, const std::string& path,
                             Movie& movie);

// Streams a whole file into the movie in kLocalFileChunkSize chunks, or its embedded payload
// when it is a projector. The load finishes Failed when a read fails before the end.
int64_t loadMovieFile(HostFile& file, const std::string& path, Movie& movie);

// A short English name of a movie error state.
const char* describeMovieError(MovieError error);

// Writes a projector carrying the movie's image as the loader holds it (always uncompressed).
// Refused with MovieIncomplete unless every declared byte is held and the movie has no error.
ProjectorWriteOutcome writeProjectorForMovie(const Movie& movie, const std::string& executablePath,
                                             const std::string& targetPath);

} // namespace vexel
