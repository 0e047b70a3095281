// Assembler: the statement loop, block handling and the final movie.
#include "vexel-asm/assembler.h"

#include "movie/tag_table.h"
#include "vexel-asm/arguments.h"
#include "vexel-asm/assembly_context.h"
#include "vexel-asm/lexer.h"
#include "vexel-asm/source_reader.h"

namespace vexel::assembler {
namespace {

// Drives one assembly: it reads statements from the reader, sends each through the context's open
// blocks or the registry, then builds the movie from the main timeline. One instance serves one
// run().
class Assembler {
public:
    Assembler(SourceReader& reader, const DirectiveRegistry& registry)
        : m_reader(reader), m_registry(registry), m_context(reader) {}

    AssemblyResult run();

private:
    bool readStatements();
    bool execute(const Statement& statement);
    bool endBlock(const Statement& statement);
    bool checkBlocksClosedAt(int depth, const SourceLocation& fileEnd);
    bool buildMovie(std::vector<uint8_t>& movie);

    SourceReader& m_reader;
    const DirectiveRegistry& m_registry;
    AssemblyContext m_context;
    // Block depth at which the file being read was included: its "end" lines may not close
    // blocks opened outside it.
    int m_fileBaseDepth = 0;
};

// The steps short-circuit in order: states finish only after every statement succeeded, and the
// movie is built only after the states finish. On failure the partial movie is cleared, but errors
// and dependencies are still returned.
AssemblyResult Assembler::run() {
    AssemblyResult result;
    result.ok = readStatements() && m_context.finishStates() && buildMovie(result.movie);
    result.errors = m_context.messages();
    result.dependencies = m_reader.dependencies();
    if (!result.ok) {
        result.movie.clear();
    }
    return result;
}

// Lines ending in '\' are joined into one statement: its tokens carry across lines while
// continuing is set, and its location stays at the first line. EndOfSource requires every block to
// be closed; any other non-line event requires the blocks to be closed down to the depth given as
// line.openedAtDepth.
bool Assembler::readStatements() {
    Statement statement;
    bool continuing = false;
    SourceReader::Line line;
    for (;;) {
        SourceReader::Event event = m_reader.next(line);
        if (event != SourceReader::Event::Line) {
            if (continuing) {
                m_context.setLocation(statement.location);
                return m_context.error("the last line ends with '\\' but no line follows");
            }
            if (event == SourceReader::Event::EndOfSource) {
                return checkBlocksClosedAt(0, line.location);
            }
            if (!checkBlocksClosedAt(line.openedAtDepth, line.location)) {
                return false;
            }
            continue;
        }
        // Refreshed on every line so that endBlock knows the block depth at which the file being
        // read was included.
        m_fileBaseDepth = line.openedAtDepth;
        if (!continuing) {
            statement.location = line.location;
            statement.tokens.clear();
        }
        LexedLine lexed;
        // The tokens gathered so far move into lexed, so lexLine appends a continuation line's
        // tokens after them.
        lexed.tokens = std::move(statement.tokens);
        std::string problem;
        if (!lexLine(line.text, lexed, problem)) {
            m_context.setLocation(line.location);
            return m_context.error(problem);
        }
        statement.tokens = std::move(lexed.tokens);
        continuing = lexed.continues;
        // Statements that lex to no tokens are skipped, so execute() can rely on there being a
        // first token.
        if (continuing || statement.tokens.empty()) {
            continue;
        }
        // Errors raised while executing are reported at the statement's first line, even when it
        // spans several lines.
        m_context.setLocation(statement.location);
        if (!execute(statement)) {
            // Handlers report their own errors; make sure a failure never passes silently.
            if (!m_context.failed()) {
                m_context.error("'" + std::string(statement.head()) + "' failed");
            }
            return false;
        }
        // Stop as soon as a timeline outgrows any movie, before memory runs out.
        if (m_context.timeline().writer().size() > AssemblyContext::kMaxMovieBytes ||
            m_context.mainTimeline().writer().size() > AssemblyContext::kMaxMovieBytes) {
            return m_context.error("the movie is larger than " + std::to_string(AssemblyContext::kMaxMovieBytes) +
                                   " bytes");
        }
    }
}

// Reports only the innermost block still open above depth, at the place where it was opened, and
// names the file that ended.
bool Assembler::checkBlocksClosedAt(int depth, const SourceLocation& fileEnd) {
    if (m_context.blockDepth() <= depth) {
        return true;
    }
    const SourceLocation& opened = m_context.currentBlockLocation();
    std::string name(m_context.currentBlock()->name());
    m_context.setLocation(opened);
    return m_context.error("'" + name + "' block is not closed by 'end' before the end of " +
                           std::string(fileEnd.file));
}

// 'end' is checked before any block sees the line, so no block can take it. For other lines the
// open block gets the first look; NotHandled falls through to the registry, where the directive's
// place is checked against that block.
bool Assembler::execute(const Statement& statement) {
    const Token& head = statement.tokens.front();
    if (head.isWord("end")) {
        return endBlock(statement);
    }
    Block* block = m_context.currentBlock();
    if (block) {
        Block::LineResult handled = block->handleLine(m_context, statement);
        if (handled == Block::LineResult::Handled) {
            // Handled still counts as a failure when the block reported an error while handling
            // the line.
            return !m_context.failed();
        }
        if (handled == Block::LineResult::Failed) {
            return false;
        }
    }
    if (head.kind != TokenKind::Word) {
        return m_context.error("expected a directive, found " + head.describe());
    }
    const Directive* directive = m_registry.find(head.text);
    if (!directive) {
        return m_context.error("unknown directive '" + head.text + "'");
    }
    if (block) {
        // Anywhere is allowed in any block; Timeline only in a block that accepts timeline
        // directives; TopLevel in no block.
        bool allowed = directive->place == DirectivePlace::Anywhere ||
                       (directive->place == DirectivePlace::Timeline && block->acceptsTimelineDirectives());
        if (!allowed) {
            return m_context.error(
                "'" + head.text + "' is not allowed inside '" + std::string(block->name()) + "'" +
                (directive->place == DirectivePlace::TopLevel ? " (only at the top level)" : ""));
        }
    }
    Arguments args(m_context, statement);
    return directive->handler(m_context, args) && !m_context.failed();
}

// Accepts plain 'end' or 'end NAME' where NAME matches the block's name(); any other name is an
// error that gives the line where the block opened. The block is popped before its end() runs, so
// the enclosing block is current during end(), and the popped block is destroyed on return.
bool Assembler::endBlock(const Statement& statement) {
    Block* block = m_context.currentBlock();
    if (!block) {
        return m_context.error("'end' without an open block");
    }
    // A depth at or below the one at which this file was included means the block was opened by a
    // file that included it.
    if (m_context.blockDepth() <= m_fileBaseDepth) {
        return m_context.error("'end' would close the '" + std::string(block->name()) +
                               "' block opened outside this file");
    }
    Arguments args(m_context, statement);
    if (const Token* name = args.peek(); name && name->isWord(block->name())) {
        args.take();
    } else if (name) {
        return m_context.error("'end " + name->text + "' closes the '" + std::string(block->name()) +
                               "' block opened at line " +
                               std::to_string(m_context.currentBlockLocation().line));
    }
    if (!args.finish()) {
        return false;
    }
    std::unique_ptr<Block> closed = m_context.popBlock();
    return closed->end(m_context) && !m_context.failed();
}

// Closes the main timeline into its tag bytes; a failure there is reported as too many frames. An
// explicit frame count from the settings replaces the counted frames in the header.
bool Assembler::buildMovie(std::vector<uint8_t>& movie) {
    TimelineBuilder& main = m_context.mainTimeline();
    std::vector<uint8_t> tags;
    if (!main.finish(tags)) {
        return m_context.error("the movie has more than 65535 frames");
    }
    MovieSettings& settings = m_context.settings();
    MovieHeader header = settings.header;
    header.frameCount =
        settings.explicitFrameCount ? *settings.explicitFrameCount : static_cast<uint16_t>(main.frameCount());
    // 8 header bytes, at most 17 for the rectangle, 4 for rate and count, 6 for the attributes.
    if (tags.size() + 35 > AssemblyContext::kMaxMovieBytes) {
        return m_context.error("the movie is larger than " + std::to_string(AssemblyContext::kMaxMovieBytes) +
                               " bytes");
    }
    MovieWriter writer;
    writer.beginMovie(header);
    // The FileAttributes tag is written only when the source set attribute flags, and it goes
    // right after the header, before every other tag.
    if (settings.attributeFlags) {
        writer.beginTag(tag::FileAttributes);
        writer.writeU32(*settings.attributeFlags);
        writer.endTag();
    }
    writer.writeBytes(tags);
    movie = writer.finishMovie(settings.compression);
    return true;
}

} // namespace

// A source that cannot be opened gives a result with ok false, that one message, and no
// dependencies.
AssemblyResult assembleFile(const std::string& path, const AssemblyOptions& options) {
    SourceReader reader;
    std::string problem;
    if (!reader.openFile(path, problem)) {
        AssemblyResult result;
        result.errors.push_back(path + ": cannot read the source: " + problem);
        return result;
    }
    Assembler assembler(reader, options.registry ? *options.registry : standardDirectives());
    return assembler.run();
}

// name labels the source in messages, and options.baseDirectory resolves its relative paths.
AssemblyResult assembleText(std::string_view text, std::string_view name, const AssemblyOptions& options) {
    SourceReader reader;
    reader.openText(std::string(name), std::string(text), options.baseDirectory);
    Assembler assembler(reader, options.registry ? *options.registry : standardDirectives());
    return assembler.run();
}

} // namespace vexel::assembler
