// The block layer of vexel-asm: exact bytes of small blocks, and round trips of every construct
// through assemble, disassemble and assemble again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexel-asm/assembler.h"
#include "vexel-asm/block_disassembler.h"
#include "vexel-asm/movie_blocks.h"

namespace vexel::assembler {
namespace {

// The bytes of the one block the source holds; empty (with a test failure) otherwise.
std::vector<uint8_t> blockOf(const std::string& source) {
    // findMovieBlocks gets the whole assembled movie and reports through problem why it found no
    // blocks.
    AssemblyResult result = assembleText(source, "test.vxa");
    EXPECT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors.front()) << "\n" << source;
    std::string problem;
    auto blocks = findMovieBlocks(result.movie, problem);
    // Exactly one block is expected; zero or several fail here.
    EXPECT_TRUE(blocks && blocks->size() == 1) << problem;
    // The size check is repeated so that a failed expectation yields an empty vector instead of
    // reading a block that is not there.
    return blocks && blocks->size() == 1 ? blocks->front().bytes : std::vector<uint8_t>{};
}

struct ExactCase {
    const char* name;
    const char* source;
    std::vector<uint8_t> bytes;
};

// The first four bytes are two 16-bit little-endian numbers, 16 then 46 by default; version 47 16
// changes the second to 47, so the second number given is written first. Then come one byte each
// for seven pool counts and the method, metadata, class, script and body counts: twelve zeros, 16
// bytes in all. With int -1 the first pool count becomes 2 for the single value, which takes five
// bytes, FF FF FF FF 0F, giving 21 bytes.
TEST(AsmBlocks, WritesTheFieldsOfTheFormat) {
    const std::vector<ExactCase> cases = {
        {"empty", "block\nend\n", {0x10, 0, 0x2E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"version", "block\n version 47 16\nend\n", {0x10, 0, 0x2F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"negative int five bytes",
         "block\n int -1\nend\n",
         {0x10, 0, 0x2E, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"one method and its body",
         "block\n method m\n script m\n end\n body m\n  return_void\n end\nend\n",
         // pools, 1 signature (0 params, any return, no name, no flags), no metadata, no classes,
         // 1 script (method 0, no traits), 1 body (method 0, stack 0, locals 1, scopes 0 0,
         // code 47, no exceptions, no traits).
         {0x10, 0, 0x2E, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,    0, 0, 0,
          0,    0, 1,    0, 0, 1, 0, 0, 1, 0, 0, 1, 0x47, 0, 0}},
    };
    // Each case names itself in the failure output, since the byte vectors alone are hard to tell
    // apart.
    for (const ExactCase& test : cases) {
        EXPECT_EQ(blockOf(test.source), test.bytes) << test.name;
    }
}

// Sources that use each construct; each must assemble, disassemble and assemble to the same bytes.
const char* const kRoundTripSources[] = {
    // Every pool kind and every name kind.
    R"(block
    int -5
    uint 4294967295
    double 0.1
    double bits 0x8000000000000000
    string "x\x0a\xff"
    namespace private "p"
    namespace public *
    namespace internal "i"
    namespace explicit "e"
    namespace static_protected "s"
    nsset [package "a", protected "b"]
    nsset []
    name qname(package "a", "n")
    name qname_attribute(*, *)
    name multiname("m", [package "a"])
    name multiname_attribute("m", #1)
    name rtqname("r")
    name rtqname_attribute(*)
    name rtqname_late()
    name rtqname_late_attribute()
    name multiname_late([package "a"])
    name multiname_late_attribute(#2)
    name typename("Vector", "int")
    name raw 1d 01 02 01
    string "x\x0a\xff"
end
)",
    // Signatures with every flag, optional values of every kind, metadata, traits of every kind.
    R"(block
    method a params ("int", "String", *, "Number", "Boolean", *, *, *, *) returns "void" name "a" optional ("s", int 1, uint 2, double 3.5, true, false, null, namespace package "n", value 2 #1) paramnames ("p1", "p2", *, "p4", "p5", "p6", "p7", "p8", "p9") arguments activation ignore_rest set_dxns native
    method b rest
    method c
    metadata m1 "Version" * = "10"
    metadata m2 "NeedsDxns"
    class k "K" base "Object" sealed final interface protected protected "K" implements ("I", "J") flags 0x10
        iinit b
        cinit c
        slot "s" id 1 type "int" value int 7 final override meta (m1, m2)
        const "c" id 2 value null
        method "m" a disp 3 final
        getter "g" b
        setter "g" c override
        static class "inner" k id 1
        static trait "t" kind 0x90 000000
        count traits 5
    end
    script c
        slot qname(private "", "x")
    end
end
)",
    // Every instruction with its operands, branches, a switch and exception entries.
    R"(block
    method m params (*, *) activation
    script m
    end
    body m
        nop
    top:
        label
        breakpoint
        kill 3
        get_super "a"
        set_super multiname_late([package ""])
        set_dxns "ns"
        set_dxns_late
        if_not_lt top
        if_not_le top
        if_not_gt next
        if_not_ge next
        if_true next
        if_false next
        if_eq next
        if_ne next
        if_lt next
        if_le next
        if_gt next
        if_ge next
        if_strict_eq next
        if_strict_ne next
    next:
        push_with
        pop_scope
        next_name
        has_next
        push_null
        push_undefined
        next_value
        push_byte -128
        push_short 65535
        push_true
        push_false
        push_nan
        pop
        dup
        swap
        push_string "s"
        push_int -7
        push_uint 7
        push_double 2.5
        push_scope
        push_namespace explicit "x"
        has_next_2 1 2
        load_i8
        load_i16
        load_i32
        load_f32
        load_f64
        store_i8
        store_i16
        store_i32
        store_f32
        store_f64
        new_function m
        call 2
        construct 1
        call_method 3 1
        call_static m 0
        call_super "f" 0
        call_property rtqname("r") 2
        construct_super 0
        construct_property "C" 0
        call_property_lex "f" 1
        call_super_void "f" 0
        call_property_void "f" 0
        sign_extend_1
        sign_extend_8
        sign_extend_16
        apply_type 1
        new_object 2
        new_array 3
        new_activation
        new_class #0
        get_descendants "d"
        new_catch 0
        find_property_strict "F"
        find_property rtqname_late()
        find_definition "D"
        get_lex "L"
        set_property "p"
        get_local 4
        set_local 4
        get_global_scope
        get_scope_object 0
        get_property "p"
        get_outer_scope 1
        init_property "p"
        delete_property "p"
        get_slot 1
        set_slot 1
        get_global_slot 1
        set_global_slot 1
        convert_string
        escape_xml_element
        escape_xml_attribute
        convert_int
        convert_uint
        convert_number
        convert_boolean
        convert_object
        check_filter
        coerce "int"
        coerce_boolean
        coerce_any
        coerce_int
        coerce_number
        coerce_string
        as_type "T"
        as_type_late
        coerce_uint
        coerce_object
        negate
        increment
        inc_local 1
        decrement
        dec_local 1
        type_of
        not
        bit_not
        add
        subtract
        multiply
        divide
        modulo
        shift_left
        shift_right
        shift_right_unsigned
        bit_and
        bit_or
        bit_xor
        equals
        strict_equals
        less_than
        less_equals
        greater_than
        greater_equals
        instance_of
        is_type "T"
        is_type_late
        in
        increment_int
        decrement_int
        inc_local_int 2
        dec_local_int 2
        negate_int
        add_int
        subtract_int
        multiply_int
        get_local_0
        get_local_1
        get_local_2
        get_local_3
        set_local_0
        set_local_1
        set_local_2
        set_local_3
        debug 1 2 3 4
        debug_line 10
        debug_file 2
        breakpoint_line 3
        timestamp
        switch next top next
    handler:
        jump_absolute 1 2
        return_value
        throw
        jump top
        exception top next handler type "Error" var "e"
        exception top top handler
        slot "activated" id 1
    end
end
)",
    // Broken on purpose: raw code, numeric branches, forced counts and header fields, edits.
    R"(block
    count strings 1
    method m
    body m maxstack 99 locals 0 initscope 2 maxscope 1 unchecked
        construct_super 0
        jump 1
        if_true -4
        raw ff 00
        exception 5 2 1
        count exceptions 1
    end
end
)",
    // A body without code, the last thing in the block.
    R"(block
    method m
    script m
    end
    body m unchecked
    end
end
)",
};

// The check compares bytes, not text, so the disassembler may spell a construct differently from
// the source as long as it assembles back to the same bytes; the broken-on-purpose source means
// forced counts, raw code and numeric branches must also come back unchanged.
TEST(AsmBlocks, RoundTripsThroughTheDisassembler) {
    // Each source goes through blockOf first, so a source that fails to assemble is reported
    // before the disassembler runs.
    for (const char* source : kRoundTripSources) {
        const std::vector<uint8_t> first = blockOf(source);
        std::string text;
        std::string problem;
        // A failed disassembly stops the test with the problem and the source, since there would
        // be no text to assemble again.
        ASSERT_TRUE(disassembleBlock(first, "block", text, problem)) << problem << "\n" << source;
        // The text is assembled as a whole source of its own, so it must produce exactly one block
        // for blockOf to accept it.
        const std::vector<uint8_t> second = blockOf(text);
        // The disassembled text is printed on a mismatch to show which construct came back
        // different.
        EXPECT_EQ(first, second) << text;
    }
}

// Each message names the byte offset where reading stopped.
TEST(AsmBlocks, DisassemblerRejectsBrokenBlocksWithAnOffset) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string error;
    };
    // Three bytes are too few for the two 16-bit version numbers. With 0x7F, the count byte at
    // offset 4 reads 127 entries with nothing after it, reported at offset 5. 0x80 has its high
    // bit set, so the number continues into a byte that is missing, in the same way as the
    // continued bytes of the five-byte encoding of -1.
    const std::vector<Case> cases = {
        {{0x10, 0x00, 0x2E}, "offset 0: a block needs at least 4 bytes"},
        {{0x10, 0x00, 0x2E, 0x00, 0x7F}, "offset 5: integer count 127 is more than the bytes left"},
        {{0x10, 0x00, 0x2E, 0x00, 0x80}, "offset 5: integer count runs past the end of the block"},
    };
    for (const Case& test : cases) {
        std::string text;
        std::string problem;
        EXPECT_FALSE(disassembleBlock(test.bytes, "block", text, problem));
        // The whole message is compared, offset included, not only a substring.
        EXPECT_EQ(problem, test.error);
    }
}

} // namespace
} // namespace vexel::assembler
