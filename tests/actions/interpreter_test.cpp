// The interpreter on its own (no player): assembled lists run on a collector that collects at
// every allocation and checks its heap, so a value the interpreter forgot to root (operand
// stack, frames, registers, try blocks, function objects, arguments) is freed and caught; and
// the outer run's limits with a scripted host.
#include <gtest/gtest.h>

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
#include "interpreter_fixture.h"

namespace vexel::actions {
namespace {

using namespace test_support;

TEST(Interpreter, ValuesSurviveACollectionAtEveryAllocation) {
    Fixture fixture(8, GcHeapChecks::kCollectEveryAllocation);
    const std::vector<uint8_t> code = assembleActions(R"(
        push "make"
        function "" n
            push "item" "item " "n"
            get_variable
            add
            push "next" 0.5 1.5 2.5 3
            init_array
            push "inner" "k" "v" 1
            init_object
            push 3
            init_object
            return
        end
        set_variable
        push 3 1 "make"
        call_function
        store_register 1
        pop
        try name "e"
            push "thrown " double 0.25
            add
            throw
        catch
            push "e"
            get_variable
            trace
        finally
            push "finally"
            trace
        end
        push reg 1 "item"
        get_member
        trace
        push reg 1 "next"
        get_member
        push 0
        get_member
        trace                     ; 2.5: the first value popped is element 0
        push "r"
        function2 "" registers 3 preload_arguments reg 2 a
            push reg 1 "length"
            get_member
            push reg 2
            add
            return
        end
        set_variable
        push "x" double 1.25 2 "r"
        call_function
        trace
    )");
    EXPECT_EQ(fixture.run(code), (std::vector<std::string>{"thrown 0.25", "finally", "item 3", "2.5", "3.25"}));
    EXPECT_EQ(fixture.interpreter->stackDepth(), 0u);
    EXPECT_EQ(fixture.interpreter->frameCount(), 0u);
}

TEST(Interpreter, TimeoutAsksTheHostAndStopsOrGoesOn) {
    // The clock moves 20 s at each reading: the first check (after 65536 actions) is past the
    // 15 s limit. Answering "go on" restarts the time; answering "stop" aborts.
    Fixture fixture(8, GcHeapChecks::kOff);
    fixture.host.clockStep = 20000;
    fixture.host.stopWhenAsked = false;
    const std::vector<uint8_t> counted = assembleActions(R"(
        push 0
        store_register 1
        pop
    loop:
        push reg 1
        increment
        store_register 1
        push 40000
        less
        if loop
        push "done"
        trace
    )");
    EXPECT_EQ(fixture.run(counted), (std::vector<std::string>{"done"}));
    EXPECT_GE(fixture.host.questions, 1);

    fixture.host.lines.clear();
    fixture.host.stopWhenAsked = true;
    const std::vector<uint8_t> endless = assembleActions(R"(
        push "start"
        trace
    loop:
        jump loop
    )");
    EXPECT_EQ(fixture.run(endless), (std::vector<std::string>{"start"}));
    // The abort is over once the run has emptied the queues: the next run works.
    fixture.host.lines.clear();
    EXPECT_EQ(fixture.run(assembleActions("push \"again\"\ntrace\n")), (std::vector<std::string>{"again"}));
}

TEST(Interpreter, OperandStackCapAborts) {
    Fixture fixture(8, GcHeapChecks::kOff);
    // Pushes four values per pass without end: the 1M-entry cap stops every script.
    const std::vector<uint8_t> code = assembleActions(R"(
    loop:
        push 1 2 3 4
        jump loop
    )");
    EXPECT_TRUE(fixture.run(code).empty());
    EXPECT_EQ(fixture.interpreter->stackDepth(), 0u);
}

} // namespace
} // namespace vexel::actions
