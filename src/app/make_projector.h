// The --make-projector command: loads a movie file completely and writes a projector of it.
#pragma once

#include <ostream>
#include <string>

#include "player/host.h"

namespace vexel {

// Loads `moviePath` (a movie, an image, or a projector whose payload is taken) through a Movie,
// then writes `outputPath` from the executable at `executablePath`. Reports one line on `out`
// (success) or `errors` (failure) and returns the exit code.
int makeProjectorCommand(Host& host, const std::string& moviePath, const std::string& outputPath,
                         const std::string& executablePath, std::ostream& out, std::ostream& errors);

} // namespace vexel
