/*
 * Turns action lists into text. disassembleActions walks the list with an ActionReader and passes
 * each record to disassembleRecord. That function looks up the record's entry in the action table
 * and hands the payload to appendOperands, which reads it through an OperandReader according to
 * the entry's operand layout; push payloads go on to appendPushItems. A failed read does not
 * throw: the text gains a "<cut>" or " <malformed>" marker, and the listing stops at an end code
 * or a truncated record.
 */
#include "actions/disassembler.h"

#include <cstdio>

#include "actions/action_reader.h"
#include "actions/action_table.h"

namespace vexel::actions {
namespace {

// Uppercase hexadecimal, zero-padded to at least `digits`, so hex(0x1F, 4) gives "001F" while
// hex(0x1F, 1) gives "1F".
std::string hex(uint32_t value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

// %.17g prints enough significant digits for the text to read back as the same double.
std::string decimal(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// Each item is a type byte followed by that type's data, and each is written with one leading
// space. A successful item continues the loop; a failed read or an unknown type breaks out of the
// switch to the markers below.
void appendPushItems(OperandReader& operands, std::string& out) {
    while (!operands.atEnd()) {
        const uint8_t type = *operands.u8();
        out += ' ';
        switch (static_cast<PushType>(type)) {
        case PushType::String:
            if (auto text = operands.string()) {
                out += quoteActionString(*text);
                continue;
            }
            break;
        case PushType::Float:
            if (auto value = operands.f32()) {
                out += "f32 " + decimal(*value);
                continue;
            }
            break;
        case PushType::Null:
            out += "null";
            continue;
        case PushType::Undefined:
            out += "undefined";
            continue;
        case PushType::Register:
            if (auto reg = operands.u8()) {
                out += "reg " + std::to_string(*reg);
                continue;
            }
            break;
        case PushType::Boolean:
            if (auto value = operands.u8()) {
                out += *value != 0 ? "true" : "false";
                continue;
            }
            break;
        case PushType::Double:
            if (auto value = operands.swappedDouble()) {
                out += "double " + decimal(*value);
                continue;
            }
            break;
        case PushType::Integer:
            if (auto value = operands.s32()) {
                out += std::to_string(*value);
                continue;
            }
            break;
        case PushType::Constant8:
            if (auto index = operands.u8()) {
                out += "pool " + std::to_string(*index);
                continue;
            }
            break;
        case PushType::Constant16:
            if (auto index = operands.u16()) {
                out += "pool16 " + std::to_string(*index);
                continue;
            }
            break;
        }
        // An unknown type's data length is unknown, so the rest of the payload cannot be split
        // into items and the listing returns here. A read failure means the payload ended inside
        // an item.
        if (operands.failed()) {
            out += "<cut>";
        } else {
            out += "<type " + std::to_string(type) + ">";
        }
        return;
    }
}

// Operands that fail to read are left out of the text one by one; a single " <malformed>" at the
// end records that some read failed.
void appendOperands(const ActionInfo& info, OperandReader& operands, uint32_t nextOffset, std::string& out) {
    auto string = [&operands, &out] {
        if (auto text = operands.string()) {
            out += ' ' + quoteActionString(*text);
        }
    };
    switch (info.layout) {
    case OperandLayout::None:
        break;
    case OperandLayout::Frame:
        if (auto frame = operands.u16()) {
            out += ' ' + std::to_string(*frame);
        }
        break;
    case OperandLayout::Url:
        string();
        string();
        break;
    case OperandLayout::Register:
    case OperandLayout::Byte:
        if (auto value = operands.u8()) {
            out += ' ' + std::to_string(*value);
        }
        break;
    case OperandLayout::ConstantPool:
        // The count comes first; the loop also stops at the first failed string, so a count larger
        // than the payload does not keep reading.
        if (auto count = operands.u16()) {
            for (uint32_t i = 0; i < *count && !operands.failed(); ++i) {
                string();
            }
        }
        break;
    case OperandLayout::WaitForFrame:
        if (auto frame = operands.u16()) {
            out += ' ' + std::to_string(*frame);
        }
        if (auto skip = operands.u8()) {
            out += " skip " + std::to_string(*skip);
        }
        break;
    case OperandLayout::Text:
        string();
        break;
    case OperandLayout::SkipCount:
        if (auto skip = operands.u8()) {
            out += " skip " + std::to_string(*skip);
        }
        break;
    case OperandLayout::DefineFunction:
    case OperandLayout::DefineFunction2: {
        const bool second = info.layout == OperandLayout::DefineFunction2;
        string();
        auto count = operands.u16();
        if (!count) {
            break;
        }
        // DefineFunction2 adds a register count and flags before the parameters, and pairs each
        // parameter with a register number, written before its name.
        if (second) {
            auto registers = operands.u8();
            auto flags = operands.u16();
            if (!registers || !flags) {
                break;
            }
            out += " registers " + std::to_string(*registers) + " flags 0x" + hex(*flags, 1);
        }
        out += " (";
        for (uint32_t i = 0; i < *count && !operands.failed(); ++i) {
            if (i > 0) {
                out += ", ";
            }
            if (second) {
                if (auto reg = operands.u8()) {
                    out += std::to_string(*reg) + ' ';
                }
            }
            if (auto name = operands.string()) {
                out += quoteActionString(*name);
            }
        }
        out += ')';
        if (auto size = operands.u16()) {
            out += " size " + std::to_string(*size);
        }
        break;
    }
    case OperandLayout::Try: {
        auto flags = operands.u8();
        auto trySize = operands.u16();
        auto catchSize = operands.u16();
        auto finallySize = operands.u16();
        if (!flags || !trySize || !catchSize || !finallySize) {
            break;
        }
        out += " flags " + std::to_string(*flags) + " try " + std::to_string(*trySize) + " catch " +
               std::to_string(*catchSize) + " finally " + std::to_string(*finallySize);
        // When the flag is set the catch variable is a register number; otherwise it is a name.
        if ((*flags & TryFlags::kCatchInRegister) != 0) {
            if (auto reg = operands.u8()) {
                out += " reg " + std::to_string(*reg);
            }
        } else if (auto name = operands.string()) {
            out += " name " + quoteActionString(*name);
        }
        break;
    }
    case OperandLayout::With:
        if (auto size = operands.u16()) {
            out += " size " + std::to_string(*size);
        }
        break;
    case OperandLayout::Push:
        appendPushItems(operands, out);
        break;
    case OperandLayout::Branch:
        if (auto offset = operands.s16()) {
            // The offset is relative to the next record. For example, nextOffset 0x20 with offset
            // -40 gives target -8, written " -40 (to -0008)"; offset 5 at 0x10 gives " +5 (to
            // 0015)".
            const int64_t target = int64_t{nextOffset} + *offset;
            out += ' ' + std::string(*offset >= 0 ? "+" : "") + std::to_string(*offset) + " (to " +
                   (target < 0 ? "-" + hex(static_cast<uint32_t>(-target), 4) : hex(static_cast<uint32_t>(target), 4)) +
                   ')';
        }
        break;
    case OperandLayout::UrlFlags:
        if (auto flags = operands.u8()) {
            out += " flags 0x" + hex(*flags, 2);
        }
        break;
    case OperandLayout::GotoFrameDyn:
        if (auto flags = operands.u8()) {
            out += " flags " + std::to_string(*flags);
            // Bit 2 of the flags says a 16-bit bias follows.
            if ((*flags & 2) != 0) {
                if (auto bias = operands.u16()) {
                    out += " bias " + std::to_string(*bias);
                }
            }
        }
        break;
    }
    if (operands.failed()) {
        out += " <malformed>";
    }
}

} // namespace

std::string quoteActionString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        // Quotes and backslashes get a backslash, printable ASCII passes through, and every other
        // byte, including each byte of a multi-byte character, becomes \xHH; a newline becomes
        // \x0A.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            out += "\\x" + hex(byte, 2);
        }
    }
    out += '"';
    return out;
}

std::string disassembleRecord(uint8_t code, std::span<const uint8_t> payload, uint32_t nextOffset) {
    const ActionInfo* info = findActionInfo(code);
    // Codes missing from the action table still yield a line: their code in two hex digits, plus
    // the payload length when there is a payload.
    if (info == nullptr) {
        std::string out = "action 0x" + hex(code, 2);
        if (!payload.empty()) {
            out += " length " + std::to_string(payload.size());
        }
        return out;
    }
    std::string out(info->mnemonic);
    OperandReader operands(payload);
    appendOperands(*info, operands, nextOffset, out);
    return out;
}

std::string disassembleActions(std::span<const uint8_t> list) {
    ActionReader reader(list);
    std::string out;
    uint32_t position = 0;
    for (;;) {
        ActionRecord record;
        // EndOfList ends the text without a line. EndCode and Truncated each write one final line
        // at their offset before stopping.
        const ReadStatus status = reader.read(position, record);
        if (status == ReadStatus::EndOfList) {
            break;
        }
        out += hex(position, 4) + ": ";
        if (status == ReadStatus::EndCode) {
            out += "end\n";
            break;
        }
        if (status == ReadStatus::Truncated) {
            out += "<truncated record>\n";
            break;
        }
        out += disassembleRecord(record.code, reader.payload(record), record.next) + '\n';
        // Records are visited in byte order by following `next`; branches are shown but never
        // followed.
        position = record.next;
    }
    return out;
}

} // namespace vexel::actions
