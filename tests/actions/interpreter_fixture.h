// The interpreter on its own for tests: a host that records traces and scripts the clock and
// the stop question, a one-frame movie's DoAction assembled from action lines, and a fixture
// that runs lists on a collector with the given heap checks (no player, no clip: variables are
// the global object's).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "actions/action_scheduler.h"
#include "actions/interpreter.h"
#include "actions/script_runtime.h"
#include "display/display_list.h"
#include "display/timeline.h"
#include "display/timeline_hooks.h"
#include "movie/movie.h"
#include "movie/movie_client.h"
#include "movie/movie_writer.h"
#include "movie/tag_reader.h"
#include "vexel-asm/assembler.h"
#include "movie/tag_table.h"

namespace vexel::actions::test_support {

class RecordingHost final : public InterpreterHost {
public:
    void trace(std::string_view text) override { lines.emplace_back(text); }
    double scriptClockMilliseconds() override { return clock += clockStep; }
    bool askStopScripts(uint32_t) override {
        ++questions;
        return stopWhenAsked;
    }
    std::vector<std::string> lines;
    double clock = 0;
    double clockStep = 0;
    int questions = 0;
    bool stopWhenAsked = true;
};

// Lists run without a clip, so functions are stored as variables of the global object.

// The body of the first DoAction tag of an assembled source.
inline std::vector<uint8_t> assembleActions(const std::string& actions, int version = 8) {
    const std::string source = "version " + std::to_string(version) + "\ndoaction\n" + actions + "end\nshowframe\n";
    assembler::AssemblyResult result = assembler::assembleText(source, "test.vxa");
    EXPECT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors.front());
    TagReader reader(std::span<const uint8_t>(result.movie));
    const int rectBits = result.movie.size() > 8 ? result.movie[8] >> 3 : 0;
    reader.setPosition(8 + (5 + 4 * rectBits + 7) / 8 + 4);
    for (;;) {
        const int32_t code = reader.readTagHeader(static_cast<int32_t>(result.movie.size()));
        if (code <= 0) {
            break;
        }
        if (code == 12) {
            return std::vector<uint8_t>(result.movie.begin() + reader.position(), result.movie.begin() + reader.tagEnd());
        }
        reader.setPosition(reader.tagEnd());
    }
    ADD_FAILURE() << "no DoAction tag";
    return {};
}

// A movie of the given version for the timeline that queued lists name.
struct Fixture {
    explicit Fixture(int version, GcHeapChecks checks)
        : collector(GcSettings{.trigger = GcTrigger::kAutomatic, .heapChecks = checks}), runtime(collector),
          movie(client, MovieRole::Root, 0), displayList(hooks) {
        MovieWriter writer;
        MovieHeader header;
        header.version = static_cast<uint8_t>(version);
        writer.beginMovie(header);
        writer.writeTag(tag::ShowFrame, {});
        writer.writeTag(tag::End, {});
        const std::vector<uint8_t> bytes = writer.finishMovie();
        movie.setExpectedLength(static_cast<int64_t>(bytes.size()));
        movie.pushData(bytes.data(), bytes.size());
        movie.endOfData();
        movie.finishLoad(LoadOutcome::Succeeded, 10);
        timeline = std::make_unique<Timeline>(movie, displayList, 0);
        interpreter = std::make_unique<Interpreter>(runtime, scheduler, host);
    }
    ~Fixture() {
        interpreter.reset();
        timeline.reset();
    }

    std::vector<std::string> run(const std::vector<uint8_t>& code) {
        scheduler.queue(ScheduledQueue::Action, QueuedList{code, timeline.get(), -1, {}}, movie.version());
        interpreter->run();
        return host.lines;
    }

    Collector collector;
    ScriptRuntime runtime;
    NullMovieClient client;
    Movie movie;
    TimelineHooks hooks;
    DisplayList displayList;
    std::unique_ptr<Timeline> timeline;
    ActionScheduler scheduler;
    RecordingHost host;
    std::unique_ptr<Interpreter> interpreter;
};

} // namespace vexel::actions::test_support
