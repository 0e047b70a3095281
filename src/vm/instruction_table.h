// The instructions of the bytecode engine, defined once.
//
// VEXEL_INSTRUCTION_TABLE lists every instruction: its name, its opcode, the layout of its
// operands, its effect on the operand stack and the scope stack, and the class of checks the
// verifier applies to it. The Opcode enum, the name and mnemonic lookups, the operand layouts of
// the assembler and disassembler, and later the interpreter's dispatch and the verifier's operand
// checks are generated from it; the static_asserts below keep the rows sorted, unique and
// counted, and keep every opcode that must stay illegal out of the table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/code_index.h"

namespace vexel::vm {

// How one operand is encoded and what it refers to.
enum class OperandKind : uint8_t {
    Byte,       // u8
    SignedByte, // u8 read sign-extended
    Number,     // u30: a count, a register-free index, a line
    Varint,     // a varint with all 32 bits allowed
    Register,   // u30 register index
    Name,       // u30 index into the name pool
    String,     // u30 index into the string pool
    Int,        // u30 index into the integer pool
    Uint,       // u30 index into the unsigned pool
    Double,     // u30 index into the double pool
    Namespace,  // u30 index into the namespace pool
    Method,     // u30 method index
    Class,      // u30 class index
    Handler,    // u30 index into the body's exception table
    Branch,     // s24 offset from the end of the instruction
};

// The operand layouts of the table. Switch is the only layout whose length depends on its
// operands: an s24 default offset, a u30 case count n, then n + 1 s24 case offsets, all
// relative to the opcode byte.
enum class OperandLayout : uint8_t {
    None,
    Byte,         // u8 (scope stack index)
    SignedByte,   // s8
    Short,        // varint, low 16 bits used
    Number,       // u30
    Register,     // u30 register
    RegisterPair, // u30 register, u30 register
    Name,         // u30 name
    NameArgc,     // u30 name, u30 argument count
    String,       // u30 string
    Int,          // u30 integer
    Uint,         // u30 unsigned
    Double,       // u30 double
    Namespace,    // u30 namespace
    Method,       // u30 method
    MethodArgc,   // u30 method, u30 argument count
    DispatchArgc, // u30 dispatch slot + 1, u30 argument count
    Class,        // u30 class
    Handler,      // u30 exception entry
    Branch,       // s24
    Switch,       // s24 default, u30 n, (n + 1) s24
    Debug,        // u8, u30, u8, u30
    JumpAbsolute, // varint address, varint length
};

struct OperandLayoutInfo {
    std::string_view name;
    uint8_t count;
    std::array<OperandKind, 4> kinds;
};

inline constexpr std::array kOperandLayouts = {
    OperandLayoutInfo{"none", 0, {}},
    OperandLayoutInfo{"byte", 1, {OperandKind::Byte}},
    OperandLayoutInfo{"signed byte", 1, {OperandKind::SignedByte}},
    OperandLayoutInfo{"short", 1, {OperandKind::Varint}},
    OperandLayoutInfo{"number", 1, {OperandKind::Number}},
    OperandLayoutInfo{"register", 1, {OperandKind::Register}},
    OperandLayoutInfo{"register pair", 2, {OperandKind::Register, OperandKind::Register}},
    OperandLayoutInfo{"name", 1, {OperandKind::Name}},
    OperandLayoutInfo{"name, argument count", 2, {OperandKind::Name, OperandKind::Number}},
    OperandLayoutInfo{"string", 1, {OperandKind::String}},
    OperandLayoutInfo{"integer", 1, {OperandKind::Int}},
    OperandLayoutInfo{"unsigned", 1, {OperandKind::Uint}},
    OperandLayoutInfo{"double", 1, {OperandKind::Double}},
    OperandLayoutInfo{"namespace", 1, {OperandKind::Namespace}},
    OperandLayoutInfo{"method", 1, {OperandKind::Method}},
    OperandLayoutInfo{"method, argument count", 2, {OperandKind::Method, OperandKind::Number}},
    OperandLayoutInfo{"dispatch slot, argument count", 2, {OperandKind::Number, OperandKind::Number}},
    OperandLayoutInfo{"class", 1, {OperandKind::Class}},
    OperandLayoutInfo{"handler", 1, {OperandKind::Handler}},
    OperandLayoutInfo{"branch", 1, {OperandKind::Branch}},
    OperandLayoutInfo{"switch", 0, {}},
    OperandLayoutInfo{
        "debug", 4, {OperandKind::Byte, OperandKind::Number, OperandKind::Byte, OperandKind::Number}},
    OperandLayoutInfo{"absolute jump", 2, {OperandKind::Varint, OperandKind::Varint}},
};

constexpr const OperandLayoutInfo& operandLayoutInfo(OperandLayout layout) {
    return kOperandLayouts[static_cast<size_t>(layout)];
}

// Values that an instruction pops beyond its fixed count, decided by its operands.
enum class StackExtra : uint8_t {
    None,
    Argc,            // the argument count operand
    RuntimeName,     // the run-time parts of its name operand (0, 1 or 2)
    RuntimeNameArgc, // both
    Pairs,           // twice the count operand (name and value pairs)
};

// What the verifier checks beyond the stack depths that every instruction is checked for.
enum class VerifyClass : uint8_t {
    Plain,         // stack effect only
    Terminator,    // ends control flow: returns and throw
    Jump,          // unconditional branch: ends control flow, merges into its target
    Branch,        // conditional branch: merges into its target and falls through
    Switch,        // merges into every case and the default, ends control flow
    Label,         // marks a loop target
    Local,         // register operand below the local count
    LocalPair,     // two distinct registers below the local count
    PushScope,     // scope depth below its maximum
    PopScope,      // scope depth above 0
    ScopeObject,   // index below the scope depth
    OuterScope,    // index below the captured scope count
    GlobalScope,   // some scope must exist
    FindProperty,  // some scope must exist; name operand
    NameOperand,   // name operand of the right kind
    TypeOperand,   // type name that must resolve
    Dxns,          // needs signature flag 0x40
    Slot,          // slot index inside the object's trait set
    GlobalSlot,    // as Slot, on the global scope; SET_GLOBAL_SLOT needs a scope
    CallMethod,    // dispatch operand checks
    CallStatic,    // method index, declaring trait set, argument count
    Super,         // the method's class must have a base
    NewFunction,   // method index; records the scope description
    NewClass,      // class index; records the scope description
    NewActivation, // needs signature flag 0x02
    NewCatch,      // exception entry index
    JumpAbsolute,  // only outside the block's bytes
};

// X(NAME, OPCODE, LAYOUT, POPS, PUSHES, EXTRA, SCOPE, VERIFY)
//
// POPS and PUSHES are the fixed counts; EXTRA adds pops decided by the operands. SCOPE is the
// change of the scope depth. GET_LOCAL_0 ... SET_LOCAL_3 name their register in the opcode.
#define VEXEL_INSTRUCTION_TABLE(X)                                                                           \
    X(BREAKPOINT, 0x01, None, 0, 0, None, 0, Plain)                                                          \
    X(NOP, 0x02, None, 0, 0, None, 0, Plain)                                                                 \
    X(THROW, 0x03, None, 1, 0, None, 0, Terminator)                                                          \
    X(GET_SUPER, 0x04, Name, 1, 1, RuntimeName, 0, Super)                                                    \
    X(SET_SUPER, 0x05, Name, 2, 0, RuntimeName, 0, Super)                                                    \
    X(SET_DXNS, 0x06, String, 0, 0, None, 0, Dxns)                                                           \
    X(SET_DXNS_LATE, 0x07, None, 1, 0, None, 0, Dxns)                                                        \
    X(KILL, 0x08, Register, 0, 0, None, 0, Local)                                                            \
    X(LABEL, 0x09, None, 0, 0, None, 0, Label)                                                               \
    X(IF_NOT_LT, 0x0C, Branch, 2, 0, None, 0, Branch)                                                        \
    X(IF_NOT_LE, 0x0D, Branch, 2, 0, None, 0, Branch)                                                        \
    X(IF_NOT_GT, 0x0E, Branch, 2, 0, None, 0, Branch)                                                        \
    X(IF_NOT_GE, 0x0F, Branch, 2, 0, None, 0, Branch)                                                        \
    X(JUMP, 0x10, Branch, 0, 0, None, 0, Jump)                                                               \
    X(IF_TRUE, 0x11, Branch, 1, 0, None, 0, Branch)                                                          \
    X(IF_FALSE, 0x12, Branch, 1, 0, None, 0, Branch)                                                         \
    X(IF_EQ, 0x13, Branch, 2, 0, None, 0, Branch)                                                            \
    X(IF_NE, 0x14, Branch, 2, 0, None, 0, Branch)                                                            \
    X(IF_LT, 0x15, Branch, 2, 0, None, 0, Branch)                                                            \
    X(IF_LE, 0x16, Branch, 2, 0, None, 0, Branch)                                                            \
    X(IF_GT, 0x17, Branch, 2, 0, None, 0, Branch)                                                            \
    X(IF_GE, 0x18, Branch, 2, 0, None, 0, Branch)                                                            \
    X(IF_STRICT_EQ, 0x19, Branch, 2, 0, None, 0, Branch)                                                     \
    X(IF_STRICT_NE, 0x1A, Branch, 2, 0, None, 0, Branch)                                                     \
    X(SWITCH, 0x1B, Switch, 1, 0, None, 0, Switch)                                                           \
    X(PUSH_WITH, 0x1C, None, 1, 0, None, 1, PushScope)                                                       \
    X(POP_SCOPE, 0x1D, None, 0, 0, None, -1, PopScope)                                                       \
    X(NEXT_NAME, 0x1E, None, 2, 1, None, 0, Plain)                                                           \
    X(HAS_NEXT, 0x1F, None, 2, 1, None, 0, Plain)                                                            \
    X(PUSH_NULL, 0x20, None, 0, 1, None, 0, Plain)                                                           \
    X(PUSH_UNDEFINED, 0x21, None, 0, 1, None, 0, Plain)                                                      \
    X(NEXT_VALUE, 0x23, None, 2, 1, None, 0, Plain)                                                          \
    X(PUSH_BYTE, 0x24, SignedByte, 0, 1, None, 0, Plain)                                                     \
    X(PUSH_SHORT, 0x25, Short, 0, 1, None, 0, Plain)                                                         \
    X(PUSH_TRUE, 0x26, None, 0, 1, None, 0, Plain)                                                           \
    X(PUSH_FALSE, 0x27, None, 0, 1, None, 0, Plain)                                                          \
    X(PUSH_NAN, 0x28, None, 0, 1, None, 0, Plain)                                                            \
    X(POP, 0x29, None, 1, 0, None, 0, Plain)                                                                 \
    X(DUP, 0x2A, None, 1, 2, None, 0, Plain)                                                                 \
    X(SWAP, 0x2B, None, 2, 2, None, 0, Plain)                                                                \
    X(PUSH_STRING, 0x2C, String, 0, 1, None, 0, Plain)                                                       \
    X(PUSH_INT, 0x2D, Int, 0, 1, None, 0, Plain)                                                             \
    X(PUSH_UINT, 0x2E, Uint, 0, 1, None, 0, Plain)                                                           \
    X(PUSH_DOUBLE, 0x2F, Double, 0, 1, None, 0, Plain)                                                       \
    X(PUSH_SCOPE, 0x30, None, 1, 0, None, 1, PushScope)                                                      \
    X(PUSH_NAMESPACE, 0x31, Namespace, 0, 1, None, 0, Plain)                                                 \
    X(HAS_NEXT_2, 0x32, RegisterPair, 0, 1, None, 0, LocalPair)                                              \
    X(LOAD_I8, 0x35, None, 1, 1, None, 0, Plain)                                                             \
    X(LOAD_I16, 0x36, None, 1, 1, None, 0, Plain)                                                            \
    X(LOAD_I32, 0x37, None, 1, 1, None, 0, Plain)                                                            \
    X(LOAD_F32, 0x38, None, 1, 1, None, 0, Plain)                                                            \
    X(LOAD_F64, 0x39, None, 1, 1, None, 0, Plain)                                                            \
    X(STORE_I8, 0x3A, None, 2, 0, None, 0, Plain)                                                            \
    X(STORE_I16, 0x3B, None, 2, 0, None, 0, Plain)                                                           \
    X(STORE_I32, 0x3C, None, 2, 0, None, 0, Plain)                                                           \
    X(STORE_F32, 0x3D, None, 2, 0, None, 0, Plain)                                                           \
    X(STORE_F64, 0x3E, None, 2, 0, None, 0, Plain)                                                           \
    X(NEW_FUNCTION, 0x40, Method, 0, 1, None, 0, NewFunction)                                                \
    X(CALL, 0x41, Number, 2, 1, Argc, 0, Plain)                                                              \
    X(CONSTRUCT, 0x42, Number, 1, 1, Argc, 0, Plain)                                                         \
    X(CALL_METHOD, 0x43, DispatchArgc, 1, 1, Argc, 0, CallMethod)                                            \
    X(CALL_STATIC, 0x44, MethodArgc, 1, 1, Argc, 0, CallStatic)                                              \
    X(CALL_SUPER, 0x45, NameArgc, 1, 1, RuntimeNameArgc, 0, Super)                                           \
    X(CALL_PROPERTY, 0x46, NameArgc, 1, 1, RuntimeNameArgc, 0, NameOperand)                                  \
    X(RETURN_VOID, 0x47, None, 0, 0, None, 0, Terminator)                                                    \
    X(RETURN_VALUE, 0x48, None, 1, 0, None, 0, Terminator)                                                   \
    X(CONSTRUCT_SUPER, 0x49, Number, 1, 0, Argc, 0, Super)                                                   \
    X(CONSTRUCT_PROPERTY, 0x4A, NameArgc, 1, 1, RuntimeNameArgc, 0, NameOperand)                             \
    X(CALL_PROPERTY_LEX, 0x4C, NameArgc, 1, 1, RuntimeNameArgc, 0, NameOperand)                              \
    X(CALL_SUPER_VOID, 0x4E, NameArgc, 1, 0, RuntimeNameArgc, 0, Super)                                      \
    X(CALL_PROPERTY_VOID, 0x4F, NameArgc, 1, 0, RuntimeNameArgc, 0, NameOperand)                             \
    X(SIGN_EXTEND_1, 0x50, None, 1, 1, None, 0, Plain)                                                       \
    X(SIGN_EXTEND_8, 0x51, None, 1, 1, None, 0, Plain)                                                       \
    X(SIGN_EXTEND_16, 0x52, None, 1, 1, None, 0, Plain)                                                      \
    X(APPLY_TYPE, 0x53, Number, 1, 1, Argc, 0, Plain)                                                        \
    X(NEW_OBJECT, 0x55, Number, 0, 1, Pairs, 0, Plain)                                                       \
    X(NEW_ARRAY, 0x56, Number, 0, 1, Argc, 0, Plain)                                                         \
    X(NEW_ACTIVATION, 0x57, None, 0, 1, None, 0, NewActivation)                                              \
    X(NEW_CLASS, 0x58, Class, 1, 1, None, 0, NewClass)                                                       \
    X(GET_DESCENDANTS, 0x59, Name, 1, 1, RuntimeName, 0, NameOperand)                                        \
    X(NEW_CATCH, 0x5A, Handler, 0, 1, None, 0, NewCatch)                                                     \
    X(FIND_PROPERTY_STRICT, 0x5D, Name, 0, 1, RuntimeName, 0, FindProperty)                                  \
    X(FIND_PROPERTY, 0x5E, Name, 0, 1, RuntimeName, 0, FindProperty)                                         \
    X(FIND_DEFINITION, 0x5F, Name, 0, 1, None, 0, FindProperty)                                              \
    X(GET_LEX, 0x60, Name, 0, 1, None, 0, FindProperty)                                                      \
    X(SET_PROPERTY, 0x61, Name, 2, 0, RuntimeName, 0, NameOperand)                                           \
    X(GET_LOCAL, 0x62, Register, 0, 1, None, 0, Local)                                                       \
    X(SET_LOCAL, 0x63, Register, 1, 0, None, 0, Local)                                                       \
    X(GET_GLOBAL_SCOPE, 0x64, None, 0, 1, None, 0, GlobalScope)                                              \
    X(GET_SCOPE_OBJECT, 0x65, Byte, 0, 1, None, 0, ScopeObject)                                              \
    X(GET_PROPERTY, 0x66, Name, 1, 1, RuntimeName, 0, NameOperand)                                           \
    X(GET_OUTER_SCOPE, 0x67, Number, 0, 1, None, 0, OuterScope)                                              \
    X(INIT_PROPERTY, 0x68, Name, 2, 0, RuntimeName, 0, NameOperand)                                          \
    X(DELETE_PROPERTY, 0x6A, Name, 1, 1, RuntimeName, 0, NameOperand)                                        \
    X(GET_SLOT, 0x6C, Number, 1, 1, None, 0, Slot)                                                           \
    X(SET_SLOT, 0x6D, Number, 2, 0, None, 0, Slot)                                                           \
    X(GET_GLOBAL_SLOT, 0x6E, Number, 0, 1, None, 0, GlobalSlot)                                              \
    X(SET_GLOBAL_SLOT, 0x6F, Number, 1, 0, None, 0, GlobalSlot)                                              \
    X(CONVERT_STRING, 0x70, None, 1, 1, None, 0, Plain)                                                      \
    X(ESCAPE_XML_ELEMENT, 0x71, None, 1, 1, None, 0, Plain)                                                  \
    X(ESCAPE_XML_ATTRIBUTE, 0x72, None, 1, 1, None, 0, Plain)                                                \
    X(CONVERT_INT, 0x73, None, 1, 1, None, 0, Plain)                                                         \
    X(CONVERT_UINT, 0x74, None, 1, 1, None, 0, Plain)                                                        \
    X(CONVERT_NUMBER, 0x75, None, 1, 1, None, 0, Plain)                                                      \
    X(CONVERT_BOOLEAN, 0x76, None, 1, 1, None, 0, Plain)                                                     \
    X(CONVERT_OBJECT, 0x77, None, 1, 1, None, 0, Plain)                                                      \
    X(CHECK_FILTER, 0x78, None, 1, 1, None, 0, Plain)                                                        \
    X(COERCE, 0x80, Name, 1, 1, None, 0, TypeOperand)                                                        \
    X(COERCE_BOOLEAN, 0x81, None, 1, 1, None, 0, Plain)                                                      \
    X(COERCE_ANY, 0x82, None, 1, 1, None, 0, Plain)                                                          \
    X(COERCE_INT, 0x83, None, 1, 1, None, 0, Plain)                                                          \
    X(COERCE_NUMBER, 0x84, None, 1, 1, None, 0, Plain)                                                       \
    X(COERCE_STRING, 0x85, None, 1, 1, None, 0, Plain)                                                       \
    X(AS_TYPE, 0x86, Name, 1, 1, None, 0, TypeOperand)                                                       \
    X(AS_TYPE_LATE, 0x87, None, 2, 1, None, 0, Plain)                                                        \
    X(COERCE_UINT, 0x88, None, 1, 1, None, 0, Plain)                                                         \
    X(COERCE_OBJECT, 0x89, None, 1, 1, None, 0, Plain)                                                       \
    X(NEGATE, 0x90, None, 1, 1, None, 0, Plain)                                                              \
    X(INCREMENT, 0x91, None, 1, 1, None, 0, Plain)                                                           \
    X(INC_LOCAL, 0x92, Register, 0, 0, None, 0, Local)                                                       \
    X(DECREMENT, 0x93, None, 1, 1, None, 0, Plain)                                                           \
    X(DEC_LOCAL, 0x94, Register, 0, 0, None, 0, Local)                                                       \
    X(TYPE_OF, 0x95, None, 1, 1, None, 0, Plain)                                                             \
    X(NOT, 0x96, None, 1, 1, None, 0, Plain)                                                                 \
    X(BIT_NOT, 0x97, None, 1, 1, None, 0, Plain)                                                             \
    X(ADD, 0xA0, None, 2, 1, None, 0, Plain)                                                                 \
    X(SUBTRACT, 0xA1, None, 2, 1, None, 0, Plain)                                                            \
    X(MULTIPLY, 0xA2, None, 2, 1, None, 0, Plain)                                                            \
    X(DIVIDE, 0xA3, None, 2, 1, None, 0, Plain)                                                              \
    X(MODULO, 0xA4, None, 2, 1, None, 0, Plain)                                                              \
    X(SHIFT_LEFT, 0xA5, None, 2, 1, None, 0, Plain)                                                          \
    X(SHIFT_RIGHT, 0xA6, None, 2, 1, None, 0, Plain)                                                         \
    X(SHIFT_RIGHT_UNSIGNED, 0xA7, None, 2, 1, None, 0, Plain)                                                \
    X(BIT_AND, 0xA8, None, 2, 1, None, 0, Plain)                                                             \
    X(BIT_OR, 0xA9, None, 2, 1, None, 0, Plain)                                                              \
    X(BIT_XOR, 0xAA, None, 2, 1, None, 0, Plain)                                                             \
    X(EQUALS, 0xAB, None, 2, 1, None, 0, Plain)                                                              \
    X(STRICT_EQUALS, 0xAC, None, 2, 1, None, 0, Plain)                                                       \
    X(LESS_THAN, 0xAD, None, 2, 1, None, 0, Plain)                                                           \
    X(LESS_EQUALS, 0xAE, None, 2, 1, None, 0, Plain)                                                         \
    X(GREATER_THAN, 0xAF, None, 2, 1, None, 0, Plain)                                                        \
    X(GREATER_EQUALS, 0xB0, None, 2, 1, None, 0, Plain)                                                      \
    X(INSTANCE_OF, 0xB1, None, 2, 1, None, 0, Plain)                                                         \
    X(IS_TYPE, 0xB2, Name, 1, 1, None, 0, TypeOperand)                                                       \
    X(IS_TYPE_LATE, 0xB3, None, 2, 1, None, 0, Plain)                                                        \
    X(IN, 0xB4, None, 2, 1, None, 0, Plain)                                                                  \
    X(INCREMENT_INT, 0xC0, None, 1, 1, None, 0, Plain)                                                       \
    X(DECREMENT_INT, 0xC1, None, 1, 1, None, 0, Plain)                                                       \
    X(INC_LOCAL_INT, 0xC2, Register, 0, 0, None, 0, Local)                                                   \
    X(DEC_LOCAL_INT, 0xC3, Register, 0, 0, None, 0, Local)                                                   \
    X(NEGATE_INT, 0xC4, None, 1, 1, None, 0, Plain)                                                          \
    X(ADD_INT, 0xC5, None, 2, 1, None, 0, Plain)                                                             \
    X(SUBTRACT_INT, 0xC6, None, 2, 1, None, 0, Plain)                                                        \
    X(MULTIPLY_INT, 0xC7, None, 2, 1, None, 0, Plain)                                                        \
    X(GET_LOCAL_0, 0xD0, None, 0, 1, None, 0, Local)                                                         \
    X(GET_LOCAL_1, 0xD1, None, 0, 1, None, 0, Local)                                                         \
    X(GET_LOCAL_2, 0xD2, None, 0, 1, None, 0, Local)                                                         \
    X(GET_LOCAL_3, 0xD3, None, 0, 1, None, 0, Local)                                                         \
    X(SET_LOCAL_0, 0xD4, None, 1, 0, None, 0, Local)                                                         \
    X(SET_LOCAL_1, 0xD5, None, 1, 0, None, 0, Local)                                                         \
    X(SET_LOCAL_2, 0xD6, None, 1, 0, None, 0, Local)                                                         \
    X(SET_LOCAL_3, 0xD7, None, 1, 0, None, 0, Local)                                                         \
    X(JUMP_ABSOLUTE, 0xEE, JumpAbsolute, 0, 0, None, 0, JumpAbsolute)                                        \
    X(DEBUG, 0xEF, Debug, 0, 0, None, 0, Plain)                                                              \
    X(DEBUG_LINE, 0xF0, Number, 0, 0, None, 0, Plain)                                                        \
    X(DEBUG_FILE, 0xF1, Number, 0, 0, None, 0, Plain)                                                        \
    X(BREAKPOINT_LINE, 0xF2, Number, 0, 0, None, 0, Plain)                                                   \
    X(TIMESTAMP, 0xF3, None, 0, 0, None, 0, Plain)

enum class Opcode : uint8_t {
#define VEXEL_INSTRUCTION_ENUM(name, opcode, layout, pops, pushes, extra, scope, verify) name = opcode,
    VEXEL_INSTRUCTION_TABLE(VEXEL_INSTRUCTION_ENUM)
#undef VEXEL_INSTRUCTION_ENUM
};

struct InstructionInfo {
    Opcode opcode;
    std::string_view name;     // "GET_LOCAL"
    std::string_view mnemonic; // "get_local": the assembler's word
    OperandLayout layout;
    int8_t pops;
    int8_t pushes;
    StackExtra extra;
    int8_t scope;
    VerifyClass verify;
};

namespace detail {

constexpr char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The mnemonics: the names in lower case, kept in static storage so string_views stay valid.
template <size_t N> struct LowerName {
    char text[N] = {};
    constexpr explicit LowerName(const char (&name)[N]) {
        for (size_t i = 0; i < N; ++i) {
            text[i] = lowerAscii(name[i]);
        }
    }
    constexpr std::string_view view() const { return std::string_view(text, N - 1); }
};

#define VEXEL_INSTRUCTION_MNEMONIC(name, opcode, layout, pops, pushes, extra, scope, verify)                 \
    inline constexpr LowerName kMnemonic_##name{#name};
VEXEL_INSTRUCTION_TABLE(VEXEL_INSTRUCTION_MNEMONIC)
#undef VEXEL_INSTRUCTION_MNEMONIC

} // namespace detail

inline constexpr std::array kInstructionInfos = {
#define VEXEL_INSTRUCTION_INFO(name, opcode, layout, pops, pushes, extra, scope, verify)                     \
    InstructionInfo{Opcode::name,          #name, detail::kMnemonic_##name.view(),                           \
                    OperandLayout::layout, pops,  pushes,                                                    \
                    StackExtra::extra,     scope, VerifyClass::verify},
    VEXEL_INSTRUCTION_TABLE(VEXEL_INSTRUCTION_INFO)
#undef VEXEL_INSTRUCTION_INFO
};

// The opcodes that no row may take: the verifier rejects them as illegal.
inline constexpr std::array<std::array<uint8_t, 2>, 18> kIllegalOpcodeRanges = {{
    {0x00, 0x00},
    {0x0A, 0x0B},
    {0x22, 0x22},
    {0x33, 0x34},
    {0x3F, 0x3F},
    {0x4B, 0x4B},
    {0x4D, 0x4D},
    {0x54, 0x54},
    {0x5B, 0x5C},
    {0x69, 0x69},
    {0x6B, 0x6B},
    {0x79, 0x7F},
    {0x8A, 0x8F},
    {0x98, 0x9F},
    {0xB5, 0xBF},
    {0xC8, 0xCF},
    {0xD8, 0xED},
    {0xF4, 0xFF},
}};

constexpr bool isIllegalOpcode(uint8_t opcode) {
    for (const auto& range : kIllegalOpcodeRanges) {
        if (opcode >= range[0] && opcode <= range[1]) {
            return true;
        }
    }
    return false;
}

// 168 legal opcodes: 256 minus the 88 illegal ones.
static_assert(kInstructionInfos.size() == 168, "a row was added to or lost from the instruction table");
static_assert(
    [] {
        for (size_t i = 1; i < kInstructionInfos.size(); ++i) {
            if (static_cast<uint8_t>(kInstructionInfos[i - 1].opcode) >=
                static_cast<uint8_t>(kInstructionInfos[i].opcode)) {
                return false;
            }
        }
        return true;
    }(),
    "the instruction table must be sorted by opcode without duplicates");
static_assert(
    [] {
        size_t legal = 0;
        for (int opcode = 0; opcode < 256; ++opcode) {
            legal += isIllegalOpcode(static_cast<uint8_t>(opcode)) ? 0 : 1;
        }
        if (legal != kInstructionInfos.size()) {
            return false;
        }
        for (const InstructionInfo& info : kInstructionInfos) {
            if (isIllegalOpcode(static_cast<uint8_t>(info.opcode))) {
                return false;
            }
        }
        return true;
    }(),
    "the table must hold exactly the opcodes that are not illegal");
static_assert(kOperandLayouts.size() == static_cast<size_t>(OperandLayout::JumpAbsolute) + 1,
              "every operand layout needs its row in kOperandLayouts");
static_assert(
    [] {
        for (const InstructionInfo& info : kInstructionInfos) {
            const bool readsCount = info.extra == StackExtra::Argc ||
                                    info.extra == StackExtra::RuntimeNameArgc ||
                                    info.extra == StackExtra::Pairs;
            const bool carriesCount =
                info.layout == OperandLayout::Number || info.layout == OperandLayout::NameArgc ||
                info.layout == OperandLayout::MethodArgc || info.layout == OperandLayout::DispatchArgc;
            const bool readsName =
                info.extra == StackExtra::RuntimeName || info.extra == StackExtra::RuntimeNameArgc;
            const bool carriesName =
                info.layout == OperandLayout::Name || info.layout == OperandLayout::NameArgc;
            if ((readsCount && !carriesCount) || (readsName && !carriesName)) {
                return false;
            }
        }
        return true;
    }(),
    "an instruction whose pops depend on its operands must carry them (a count as the last operand)");

// The row of an opcode, by a 256-entry index built at compile time; null for illegal opcodes.
namespace detail {
inline constexpr std::array<int16_t, 256> kInstructionIndex = makeCodeIndex<int16_t, 256>(
    kInstructionInfos, [](const InstructionInfo& info) { return static_cast<uint8_t>(info.opcode); });
} // namespace detail

constexpr const InstructionInfo* findInstruction(uint8_t opcode) {
    const int16_t at = detail::kInstructionIndex[opcode];
    return at < 0 ? nullptr : &kInstructionInfos[static_cast<size_t>(at)];
}

constexpr const InstructionInfo& instructionInfo(Opcode opcode) {
    return kInstructionInfos[static_cast<size_t>(detail::kInstructionIndex[static_cast<uint8_t>(opcode)])];
}

// The row of a mnemonic ("get_local"); null when there is none.
const InstructionInfo* findInstructionByMnemonic(std::string_view mnemonic);

// The register that GET_LOCAL_0 ... SET_LOCAL_3 name in their opcode; -1 for other instructions.
constexpr int implicitRegister(Opcode opcode) {
    const auto code = static_cast<uint8_t>(opcode);
    return code >= 0xD0 && code <= 0xD7 ? (code - 0xD0) % 4 : -1;
}

// Whether control can go on to the next instruction.
constexpr bool fallsThrough(const InstructionInfo& info) {
    return info.verify != VerifyClass::Terminator && info.verify != VerifyClass::Jump &&
           info.verify != VerifyClass::Switch && info.verify != VerifyClass::JumpAbsolute;
}

} // namespace vexel::vm
