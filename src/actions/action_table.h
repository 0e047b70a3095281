// The action codes of the older script engine, defined once.
//
// VEXEL_ACTION_TABLE lists every action: its name, its code, the layout of its operands and its
// stack effect (values popped and pushed; kVariable when the count depends on the stack or the
// operands). The ActionCode enum, the interpreter's dispatch, the disassembler and the
// assembler's mnemonics are all generated from it; the static_asserts below keep the counts
// honest when a row is added.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/code_index.h"

namespace vexel::actions {

// How the operands of an action are laid out. Codes below 0x80 have no payload at all.
enum class OperandLayout : uint8_t {
    None,            // no payload
    Frame,           // u16 frame
    Url,             // url string, target string
    Register,        // u8 register
    ConstantPool,    // u16 count, count strings
    Byte,            // u8 (ignored mode byte)
    WaitForFrame,    // u16 frame, u8 skip count
    Text,            // one string
    SkipCount,       // u8 skip count
    DefineFunction2, // name, u16 params, u8 registers, u16 flags, (u8 register, name)*, u16 size
    Try,             // u8 flags, u16 try/catch/finally sizes, register or name
    With,            // u16 block size
    Push,            // typed items
    Branch,          // s16 offset
    UrlFlags,        // u8 method and load flags
    DefineFunction,  // name, u16 params, names, u16 size
    GotoFrameDyn,    // u8 flags, optional u16 scene bias
};

inline constexpr int kVariable = -1;

// X(NAME, CODE, LAYOUT, POPS, PUSHES)
#define VEXEL_ACTION_TABLE(X)                                         \
    X(NEXT_FRAME, 0x04, None, 0, 0)                                   \
    X(PREVIOUS_FRAME, 0x05, None, 0, 0)                               \
    X(PLAY, 0x06, None, 0, 0)                                         \
    X(STOP, 0x07, None, 0, 0)                                         \
    X(TOGGLE_QUALITY, 0x08, None, 0, 0)                               \
    X(STOP_SOUNDS, 0x09, None, 0, 0)                                  \
    X(ADD_NUM, 0x0A, None, 2, 1)                                      \
    X(SUBTRACT, 0x0B, None, 2, 1)                                     \
    X(MULTIPLY, 0x0C, None, 2, 1)                                     \
    X(DIVIDE, 0x0D, None, 2, 1)                                       \
    X(EQUALS_NUM, 0x0E, None, 2, 1)                                   \
    X(LESS_NUM, 0x0F, None, 2, 1)                                     \
    X(AND, 0x10, None, 2, 1)                                          \
    X(OR, 0x11, None, 2, 1)                                           \
    X(NOT, 0x12, None, 1, 1)                                          \
    X(STRING_EQUALS, 0x13, None, 2, 1)                                \
    X(STRING_LENGTH, 0x14, None, 1, 1)                                \
    X(STRING_EXTRACT, 0x15, None, 3, 1)                               \
    X(POP, 0x17, None, 1, 0)                                          \
    X(TO_INTEGER, 0x18, None, 1, 1)                                   \
    X(GET_VARIABLE, 0x1C, None, 1, 1)                                 \
    X(SET_VARIABLE, 0x1D, None, 2, 0)                                 \
    X(SET_TARGET_DYN, 0x20, None, 1, 0)                               \
    X(STRING_CONCAT, 0x21, None, 2, 1)                                \
    X(GET_PROPERTY, 0x22, None, 2, 1)                                 \
    X(SET_PROPERTY, 0x23, None, 3, 0)                                 \
    X(CLONE_CLIP, 0x24, None, 3, 0)                                   \
    X(REMOVE_CLIP, 0x25, None, 1, 0)                                  \
    X(TRACE, 0x26, None, 1, 0)                                        \
    X(START_DRAG, 0x27, None, kVariable, 0)                           \
    X(END_DRAG, 0x28, None, 0, 0)                                     \
    X(STRING_LESS, 0x29, None, 2, 1)                                  \
    X(THROW, 0x2A, None, 1, 0)                                        \
    X(CAST, 0x2B, None, 2, 1)                                         \
    X(IMPLEMENTS, 0x2C, None, kVariable, 0)                           \
    X(RANDOM, 0x30, None, 1, 1)                                       \
    X(MB_STRING_LENGTH, 0x31, None, 1, 1)                             \
    X(CHAR_CODE, 0x32, None, 1, 1)                                    \
    X(CHAR_FROM_CODE, 0x33, None, 1, 1)                               \
    X(GET_TIME, 0x34, None, 0, 1)                                     \
    X(MB_STRING_EXTRACT, 0x35, None, 3, 1)                            \
    X(MB_CHAR_CODE, 0x36, None, 1, 1)                                 \
    X(MB_CHAR_FROM_CODE, 0x37, None, 1, 1)                            \
    X(DELETE_MEMBER, 0x3A, None, 2, 1)                                \
    X(DELETE_NAME, 0x3B, None, 1, 1)                                  \
    X(DEFINE_LOCAL, 0x3C, None, 2, 0)                                 \
    X(CALL_FUNCTION, 0x3D, None, kVariable, 1)                        \
    X(RETURN, 0x3E, None, 0, 0)                                       \
    X(MODULO, 0x3F, None, 2, 1)                                       \
    X(NEW_OBJECT, 0x40, None, kVariable, 1)                           \
    X(DECLARE_LOCAL, 0x41, None, 1, 0)                                \
    X(INIT_ARRAY, 0x42, None, kVariable, 1)                           \
    X(INIT_OBJECT, 0x43, None, kVariable, 1)                          \
    X(TYPE_OF, 0x44, None, 1, 1)                                      \
    X(TARGET_PATH, 0x45, None, 1, 1)                                  \
    X(ENUMERATE_NAME, 0x46, None, 1, kVariable)                       \
    X(ADD, 0x47, None, 2, 1)                                          \
    X(LESS, 0x48, None, 2, 1)                                         \
    X(EQUALS, 0x49, None, 2, 1)                                       \
    X(TO_NUMBER, 0x4A, None, 1, 1)                                    \
    X(TO_STRING, 0x4B, None, 1, 1)                                    \
    X(DUPLICATE, 0x4C, None, 0, 1)                                    \
    X(SWAP, 0x4D, None, 2, 2)                                         \
    X(GET_MEMBER, 0x4E, None, 2, 1)                                   \
    X(SET_MEMBER, 0x4F, None, 3, 0)                                   \
    X(INCREMENT, 0x50, None, 1, 1)                                    \
    X(DECREMENT, 0x51, None, 1, 1)                                    \
    X(CALL_METHOD, 0x52, None, kVariable, 1)                          \
    X(NEW_METHOD, 0x53, None, kVariable, 1)                           \
    X(INSTANCE_OF, 0x54, None, 2, 1)                                  \
    X(ENUMERATE_VALUE, 0x55, None, 1, kVariable)                      \
    X(BIT_AND, 0x60, None, 2, 1)                                      \
    X(BIT_OR, 0x61, None, 2, 1)                                       \
    X(BIT_XOR, 0x62, None, 2, 1)                                      \
    X(SHIFT_LEFT, 0x63, None, 2, 1)                                   \
    X(SHIFT_RIGHT, 0x64, None, 2, 1)                                  \
    X(SHIFT_RIGHT_UNSIGNED, 0x65, None, 2, 1)                         \
    X(STRICT_EQUALS, 0x66, None, 2, 1)                                \
    X(GREATER, 0x67, None, 2, 1)                                      \
    X(STRING_GREATER, 0x68, None, 2, 1)                               \
    X(EXTENDS, 0x69, None, 2, 0)                                      \
    X(GOTO_FRAME, 0x81, Frame, 0, 0)                                  \
    X(GET_URL, 0x83, Url, 0, 0)                                       \
    X(STORE_REGISTER, 0x87, Register, 0, 0)                           \
    X(CONSTANT_POOL, 0x88, ConstantPool, 0, 0)                        \
    X(STRICT_MODE, 0x89, Byte, 0, 0)                                  \
    X(WAIT_FOR_FRAME, 0x8A, WaitForFrame, 0, 0)                       \
    X(SET_TARGET, 0x8B, Text, 0, 0)                                   \
    X(GOTO_LABEL, 0x8C, Text, 0, 0)                                   \
    X(WAIT_FOR_FRAME_DYN, 0x8D, SkipCount, 1, 0)                      \
    X(DEFINE_FUNCTION_2, 0x8E, DefineFunction2, 0, kVariable)         \
    X(TRY, 0x8F, Try, 0, 0)                                           \
    X(WITH, 0x94, With, 1, 0)                                         \
    X(PUSH, 0x96, Push, 0, kVariable)                                 \
    X(JUMP, 0x99, Branch, 0, 0)                                       \
    X(GET_URL_2, 0x9A, UrlFlags, 2, 0)                                \
    X(DEFINE_FUNCTION, 0x9B, DefineFunction, 0, kVariable)            \
    X(IF, 0x9D, Branch, 1, 0)                                         \
    X(CALL_FRAME, 0x9E, None, 1, 0)                                   \
    X(GOTO_FRAME_DYN, 0x9F, GotoFrameDyn, 1, 0)

enum class ActionCode : uint8_t {
    END = 0x00,
#define VEXEL_ACTION_ENUM(name, code, layout, pops, pushes) name = code,
    VEXEL_ACTION_TABLE(VEXEL_ACTION_ENUM)
#undef VEXEL_ACTION_ENUM
};

struct ActionInfo {
    ActionCode code;
    std::string_view name;     // "GET_VARIABLE"
    std::string_view mnemonic; // "get_variable": the assembler's word
    OperandLayout layout;
    int pops;
    int pushes;
};

namespace detail {

constexpr char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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

#define VEXEL_ACTION_MNEMONIC(name, code, layout, pops, pushes) \
    inline constexpr LowerName kMnemonic_##name{#name};
VEXEL_ACTION_TABLE(VEXEL_ACTION_MNEMONIC)
#undef VEXEL_ACTION_MNEMONIC

} // namespace detail

inline constexpr std::array kActionInfos = {
#define VEXEL_ACTION_INFO(name, code, layout, pops, pushes)                                    \
    ActionInfo{ActionCode::name, #name, detail::kMnemonic_##name.view(), OperandLayout::layout, \
               pops, pushes},
    VEXEL_ACTION_TABLE(VEXEL_ACTION_INFO)
#undef VEXEL_ACTION_INFO
};

// The counts of the table: 81 actions without a payload and 19 with one.
inline constexpr size_t kShortActionCount = [] {
    size_t count = 0;
    for (const ActionInfo& info : kActionInfos) {
        count += static_cast<uint8_t>(info.code) < 0x80 ? 1 : 0;
    }
    return count;
}();
static_assert(kActionInfos.size() == 100, "a row was added to or lost from the action table");
static_assert(kShortActionCount == 81, "codes below 0x80 carry no payload");
static_assert([] {
    for (const ActionInfo& info : kActionInfos) {
        bool hasPayload = static_cast<uint8_t>(info.code) >= 0x80;
        // Codes without a length field cannot have operands; CALL_FRAME has a length and no operands.
        if (!hasPayload && info.layout != OperandLayout::None) {
            return false;
        }
    }
    return true;
}(), "an action below 0x80 was given operands");
static_assert([] {
    for (size_t i = 1; i < kActionInfos.size(); ++i) {
        if (static_cast<uint8_t>(kActionInfos[i - 1].code) >= static_cast<uint8_t>(kActionInfos[i].code)) {
            return false;
        }
    }
    return true;
}(), "the action table must be sorted by code without duplicates");

// The row of a code, by a 256-entry index built at compile time; null for unknown codes.
namespace detail {
inline constexpr std::array<int16_t, 256> kInfoIndex = makeCodeIndex<int16_t, 256>(
    kActionInfos, [](const ActionInfo& info) { return static_cast<uint8_t>(info.code); });
} // namespace detail

constexpr const ActionInfo* findActionInfo(uint8_t code) {
    const int16_t at = detail::kInfoIndex[code];
    return at < 0 ? nullptr : &kActionInfos[static_cast<size_t>(at)];
}

constexpr const ActionInfo* findActionByMnemonic(std::string_view mnemonic) {
    for (const ActionInfo& info : kActionInfos) {
        if (info.mnemonic == mnemonic) {
            return &info;
        }
    }
    return nullptr;
}

// Push item types.
enum class PushType : uint8_t {
    String = 0,
    Float = 1,
    Null = 2,
    Undefined = 3,
    Register = 4,
    Boolean = 5,
    Double = 6,
    Integer = 7,
    Constant8 = 8,
    Constant16 = 9,
};

// DEFINE_FUNCTION_2 flags.
namespace FunctionFlags {
constexpr uint16_t kPreloadThis = 1;
constexpr uint16_t kSuppressThis = 2;
constexpr uint16_t kPreloadArguments = 4;
constexpr uint16_t kSuppressArguments = 8;
constexpr uint16_t kPreloadSuper = 16;
constexpr uint16_t kSuppressSuper = 32;
constexpr uint16_t kPreloadRoot = 64;
constexpr uint16_t kPreloadParent = 128;
constexpr uint16_t kPreloadGlobal = 256;
} // namespace FunctionFlags

// TRY flags.
namespace TryFlags {
constexpr uint8_t kCatch = 1;
constexpr uint8_t kFinally = 2;
constexpr uint8_t kCatchInRegister = 4;
} // namespace TryFlags

} // namespace vexel::actions
