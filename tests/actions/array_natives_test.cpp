// The Array natives run by the interpreter on a collector that collects at every allocation and
// checks its heap: the sort snapshot, sortOn's field values, the results of concat, slice and
// splice and the elements of arrays are rooted while comparators and conversions run script.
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

// Binds Array from its native numbers, as the class library does (register 0 is used); without
// a clip, variables are the global object's.
const char* const kArraySetup = R"(
    push "Array"
    get_variable
    type_of
    push "function"
    equals
    if defined
    push "Array" 0 252 2 "ASconstructor"
    call_function
    set_variable
    push "Array"
    get_variable
    push "prototype"
    get_member
    store_register 0
    pop
    push reg 0 "push" 1 252 2 "ASnative"
    call_function
    set_member
    push reg 0 "pop" 2 252 2 "ASnative"
    call_function
    set_member
    push reg 0 "concat" 3 252 2 "ASnative"
    call_function
    set_member
    push reg 0 "shift" 4 252 2 "ASnative"
    call_function
    set_member
    push reg 0 "unshift" 5 252 2 "ASnative"
    call_function
    set_member
    push reg 0 "slice" 6 252 2 "ASnative"
    call_function
    set_member
    push reg 0 "join" 7 252 2 "ASnative"
    call_function
    set_member
    push reg 0 "splice" 8 252 2 "ASnative"
    call_function
    set_member
    push reg 0 "toString" 9 252 2 "ASnative"
    call_function
    set_member
    push reg 0 "sort" 10 252 2 "ASnative"
    call_function
    set_member
    push reg 0 "reverse" 11 252 2 "ASnative"
    call_function
    set_member
    push reg 0 "sortOn" 12 252 2 "ASnative"
    call_function
    set_member
    push "Array"
    get_variable
    push "CASEINSENSITIVE" 1
    set_member
    push "Array"
    get_variable
    push "DESCENDING" 2
    set_member
    push "Array"
    get_variable
    push "UNIQUESORT" 4
    set_member
    push "Array"
    get_variable
    push "RETURNINDEXEDARRAY" 8
    set_member
    push "Array"
    get_variable
    push "NUMERIC" 16
    set_member
    push 3 null reg 0 3 0 1 2 "ASnative"
    call_function
    push ""
    call_method                   ; ASSetPropFlags (1, 0) hides the methods
    pop
defined:
)";

// Builds a twelve-element array, sorts it with a script comparator, and runs slice, splice, concat
// and sortOn on it and on its copies. A second comparator then shrinks and regrows its own array
// during the sort, so the sorted elements live on only in the native's snapshot. With a collection
// at every allocation, any value a native holds without a root would be freed, and the traces or
// the final heap check would differ.
TEST(ArrayNatives, SortingAndCopiesSurviveACollectionAtEveryAllocation) {
    // Collecting at every allocation means each allocation inside a native, a comparator call or a
    // string conversion can free a value that is not rooted.
    Fixture fixture(8, GcHeapChecks::kCollectEveryAllocation);
    // The fill loop sets a[i] = {k: "key " + (i * 7 % 11)} for i = 0..11. That gives the digits 0,
    // 7, 3, 10, 6, 2, 9, 5, 1, 8, 4, 0: "key 0" twice and 1 to 10 once each. The first comparator
    // returns p.k > q.k on strings, so "key 10" sorts between "key 1" and "key 2".
    const std::vector<uint8_t> code = assembleActions(std::string(kArraySetup) + R"(
        push "a" 0
        init_array
        set_variable
        push 0
        store_register 1
        pop
    fill:
        push "a"
        get_variable
        push reg 1 "k" "key " reg 1 7
        multiply
        push 11
        modulo
        add
        push 1
        init_object
        set_member
        push reg 1
        increment
        store_register 1
        push 12
        less
        if fill
        function "" p q
            push "p"
            get_variable
            push "k"
            get_member
            push "q"
            get_variable
            push "k"
            get_member
            greater
            return
        end
        push 1 "a"
        get_variable
        push "sort"
        call_method
        pop
        push 0 "a"
        get_variable
        push "slice"
        call_method
        store_register 2          ; a sorted copy
        pop
        push "x" 1 2 3 "a"
        get_variable
        push "splice"
        call_method
        store_register 3          ; [the element "key 1"]
        pop
        push reg 3 reg 2 2 "a"
        get_variable
        push "concat"
        call_method
        store_register 2          ; 12 + 12 + 1 elements
        pop
        push "k" 1 reg 2 "sortOn"
        call_method
        pop
        push reg 2 0
        get_member
        push "k"
        get_member
        trace
        push reg 2 "length"
        get_member
        trace
        push 0 "a"
        get_variable
        push "slice"
        call_method
        push 11
        get_member
        push "k"
        get_member
        trace
        ; a comparator that empties the array: the sorted elements live on only in the snapshot
        push "b" "k" 3 1
        init_object
        push "k" 1 1
        init_object
        push "k" 2 1
        init_object
        push 3
        init_array
        set_variable
        function "" p q
            push "b"
            get_variable
            push "length" 0
            set_member
            push "b"
            get_variable
            push "length" 3
            set_member
            push "t" "text" "p"
            get_variable
            add
            set_variable
            push "p"
            get_variable
            push "k"
            get_member
            push "q"
            get_variable
            push "k"
            get_member
            subtract
            return
        end
        push 1 "b"
        get_variable
        push "sort"
        call_method
        pop
        push "b"
        get_variable
        push 2
        get_member
        push "k"
        get_member
        trace
    )");
    // reg 2 after sortOn starts with a "key 0" element. Its length is 12 + 12 + 1 = 25, from
    // a.concat(sorted copy, spliced-out array). Index 11 of a is "key 9", because splice(2, 1,
    // "x") replaced only index 2 and "key 9" is the last string in order. b[2].k is 3, because the
    // sorted snapshot is written back after the comparator emptied b.
    EXPECT_EQ(fixture.run(code), (std::vector<std::string>{"key 0", "25", "key 9", "3"}));
    // Each call_method is followed by a pop and each store_register by a pop, so the operand stack
    // ends empty.
    EXPECT_EQ(fixture.interpreter->stackDepth(), 0u);
    // A null result means the heap check found nothing wrong once the run was over.
    EXPECT_EQ(fixture.collector.checkHeap(), nullptr);
}

} // namespace
} // namespace vexel::actions
