// The --make-projector command of vexelplayer.
#include "app/make_projector.h"

#include <cstring>

#include "app/command_line.h"
#include "app/exit_codes.h"
#include "app/movie_file_loader.h"
#include "movie/movie.h"

namespace vexel {

int makeProjectorCommand(Host& host, const std::string& moviePath, const std::string& outputPath,
                         const std::string& executablePath, std::ostream& out, std::ostream& errors) {
    // Every location kind other than a local path is refused before any file is opened.
    MovieLocation location = classifyMovieArgument(moviePath, currentDirectory());
    if (location.kind != MovieLocation::Kind::LocalPath) {
        errors << "vexelplayer: " << moviePath << ": a projector can only be made from a local file\n";
        return kExitStartupFailure;
    }
    std::unique_ptr<HostFile> file = host.openFile(location.text);
    if (!file) {
        errors << "vexelplayer: cannot open " << location.text
               << " (missing, unreadable or not a regular file)\n";
        return kExitStartupFailure;
    }
    NullMovieClient client;
    Movie movie(client, MovieRole::Root);
    // Problems while loading are not returned here; they show up as movie.error(), which is
    // checked next.
    loadMovieFile(*file, location.text, movie);
    if (movie.error() != MovieError::None) {
        errors << "vexelplayer: " << location.text << " failed to load: error "
               << static_cast<int>(movie.error()) << " (" << describeMovieError(movie.error()) << ")\n";
        return kExitStartupFailure;
    }
    // outcome.error carries an errno value; zero means there is no system error to describe, so
    // only the result text is printed.
    ProjectorWriteOutcome outcome = writeProjectorForMovie(movie, executablePath, outputPath);
    if (outcome.result != ProjectorWriteResult::Written) {
        errors << "vexelplayer: cannot write projector " << outputPath << ": "
               << describeProjectorWrite(outcome.result);
        if (outcome.error != 0) {
            errors << " (" << std::strerror(outcome.error) << ")";
        }
        errors << "\n";
        return kExitStartupFailure;
    }
    // The size reported is what the loaded Movie holds, not the size of the projector file
    // written.
    out << "vexelplayer: wrote projector " << outputPath << " with a movie of " << movie.bytesHeld()
        << " bytes\n";
    return kExitSuccess;
}

} // namespace vexel
