// vexel-asm: assembles a movie from a text source.
//
//   vexel-asm SOURCE -o MOVIE [--depfile FILE]
//   vexel-asm --block SOURCE -o BLOCK      (the one bytecode block of SOURCE, as raw bytes)
//   vexel-asm --disassemble BLOCK_OR_MOVIE (bytecode blocks as source text, on standard output)
//
// Exit status: 0 on success, 1 when the source does not assemble or the movie cannot be
// written, 2 on a usage error.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "vexel-asm/assembler.h"
#include "vexel-asm/block_disassembler.h"
#include "vexel-asm/movie_blocks.h"

namespace {

using vexel::assembler::AssemblyResult;

// Status 1 covers a source that does not assemble and also any read or write failure, including a
// --disassemble input that cannot be opened.
constexpr int kExitAssemblyError = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: vexel-asm SOURCE -o MOVIE [--depfile FILE]\n"
    "       vexel-asm --block SOURCE -o BLOCK\n"
    "       vexel-asm --disassemble BLOCK_OR_MOVIE\n"
    "       vexel-asm --directives | --help\n"
    "Assembles a QVJ movie from a vexel-asm source (docs/asm.md). SOURCE or MOVIE may be '-'\n"
    "for standard input or output. --depfile writes the files read, for build tools.\n"
    "--block writes the one bytecode block of SOURCE as raw bytes; --disassemble prints the\n"
    "blocks of a raw block or a movie as source text (docs/asm-blocks.md).\n";

// The message goes to standard error, followed by the full usage text.
int usageError(const std::string& message) {
    std::fprintf(stderr, "vexel-asm: %s\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

// Writes through a temporary file in the same directory and renames it over the target, so a
// failed write never leaves a partial movie behind.
bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& problem) {
    // "-" means standard output. The write is checked and flushed so a failed write is reported,
    // but nothing is replaced atomically in this case.
    if (path == "-") {
        bool ok =
            std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
        if (!ok) {
            problem = "cannot write to standard output";
        }
        return ok;
    }
    // The process id keeps concurrent runs for the same target from sharing one temporary file.
    // Placing the file in the target's directory lets rename replace the target in one step.
    std::string temporary = path + ".tmp" + std::to_string(::getpid());
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        problem = "cannot create '" + temporary + "': " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose runs even when fwrite failed, so the handle is released. Its result also counts,
    // because buffered data may fail to reach the file only at close.
    ok = std::fclose(file) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
    }
    // On any failure the temporary file is removed, so only a complete rename ever touches the
    // target.
    if (!ok) {
        problem = "cannot write '" + path + "': " + std::strerror(errno);
        std::remove(temporary.c_str());
    }
    return ok;
}

// Make-style escaping for a dependency file.
std::string escapeForDepfile(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\') {
            out.push_back('\\');
        } else if (c == '$') {
            out.push_back('$');
        }
        out.push_back(c);
    }
    return out;
}

bool writeDepfile(const std::string& depfile, const std::string& output, const std::vector<std::string>& deps,
                  std::string& problem) {
    // Builds one Make rule "OUTPUT: DEP ..." with each dependency on its own continued line, and
    // writes it atomically like the movie.
    std::string text = escapeForDepfile(output) + ":";
    for (const std::string& dep : deps) {
        text += " \\\n  " + escapeForDepfile(dep);
    }
    text += "\n";
    return writeFileAtomically(depfile, std::vector<uint8_t>(text.begin(), text.end()), problem);
}

void listDirectives() {
    // Prints one synopsis per directive, in the order all() returns them.
    for (const auto* directive : vexel::assembler::standardDirectives().all()) {
        std::printf("%s\n", directive->synopsis.c_str());
    }
}

} // namespace

// Prints the blocks of a raw block or a movie; 1 when the input cannot be read.
int disassemble(const std::string& path) {
    // "-" reads standard input, which is never closed here.
    std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "vexel-asm: cannot open '%s': %s\n", path.c_str(), std::strerror(errno));
        return kExitAssemblyError;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t got = 0;
    // Reads until fread returns no more bytes, 64 KiB at a time.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    if (file != stdin) {
        std::fclose(file);
    }
    std::string text;
    std::string problem;
    // Whatever text was produced before the failure is still printed, so the output shows how far
    // disassembly got before the message.
    if (!vexel::assembler::disassembleFile(bytes, text, problem)) {
        std::fputs(text.c_str(), stdout);
        std::fprintf(stderr, "vexel-asm: %s: %s\n", path.c_str(), problem.c_str());
        return kExitAssemblyError;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
}

int main(int argc, char** argv) {
    std::string source;
    bool blockOnly = false;
    std::string output;
    std::string depfile;
    // Options and the source may come in any order. --help, --directives and --disassemble act as
    // soon as they are reached, and the arguments after them are not parsed.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Consumes the next argument as the option's value and fails only when the option is last.
        // The value is taken as is, even if it starts with '-'.
        auto takeValue = [&](std::string& target) {
            if (i + 1 >= argc) {
                return false;
            }
            target = argv[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--directives") {
            listDirectives();
            return 0;
        }
        if (arg == "--disassemble") {
            // --disassemble must be followed by exactly one argument, its file. Arguments before
            // it are parsed but otherwise unused.
            if (i + 2 != argc) {
                return usageError("--disassemble takes one file");
            }
            return disassemble(argv[i + 1]);
        }
        if (arg == "--block") {
            blockOnly = true;
            continue;
        }
        if (arg == "-o" || arg == "--output") {
            if (!takeValue(output)) {
                return usageError("-o needs a file name");
            }
        } else if (arg.rfind("--output=", 0) == 0) {
            // "--output=" is 9 characters, so the rest is the file name. An empty rest leaves
            // output empty, which is reported below as missing.
            output = std::string(arg.substr(9));
        } else if (arg == "--depfile") {
            if (!takeValue(depfile)) {
                return usageError("--depfile needs a file name");
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option '" + std::string(arg) + "'");
        } else if (source.empty()) {
            source = std::string(arg);
        } else {
            return usageError("more than one source given");
        }
    }
    if (source.empty()) {
        return usageError("no source given");
    }
    if (output.empty()) {
        return usageError("no output given (-o MOVIE)");
    }
    // A depfile names the output as its target, so the output cannot be standard output.
    if (!depfile.empty() && output == "-") {
        return usageError("--depfile needs an output file");
    }

    AssemblyResult result;
    if (source == "-") {
        // Reads all of standard input as the source text; "<stdin>" names it in messages.
        std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        result = vexel::assembler::assembleText(text, "<stdin>");
    } else {
        result = vexel::assembler::assembleFile(source);
    }
    if (!result.ok) {
        for (const std::string& message : result.errors) {
            std::fprintf(stderr, "%s\n", message.c_str());
        }
        return kExitAssemblyError;
    }
    std::string problem;
    if (blockOnly) {
        // The assembled movie is parsed back for its blocks. Only the single block's bytes replace
        // the movie, without the tag header; for tag 82 the flags and name are dropped as well.
        auto blocks = vexel::assembler::findMovieBlocks(result.movie, problem);
        if (!blocks || blocks->size() != 1) {
            std::fprintf(stderr, "vexel-asm: --block needs a source with exactly one block\n");
            return kExitAssemblyError;
        }
        result.movie = std::move(blocks->front().bytes);
    }
    // The depfile is written only after the movie succeeds, so there are never dependencies for an
    // output that was not written. problem holds the message of whichever step failed.
    if (!writeFileAtomically(output, result.movie, problem) ||
        (!depfile.empty() && !writeDepfile(depfile, output, result.dependencies, problem))) {
        std::fprintf(stderr, "vexel-asm: %s\n", problem.c_str());
        return kExitAssemblyError;
    }
    return 0;
}
