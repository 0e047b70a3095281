// ActionReader and OperandReader: bounded reading of action records.
//
// An action list is untrusted movie data. ActionReader splits it into records and never looks
// past the list's end: a record whose header or payload runs past the end ends the list. Every
// operand is read through an OperandReader over [payload start, min(payload end, list end)),
// whose reads fail (and stay failed) instead of reading beyond; a string must find its NUL
// inside the payload. Offsets are 64-bit where sums could overflow.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vexel::actions {

// One record of a list. Offsets are relative to the list start.
struct ActionRecord {
    uint32_t offset = 0;       // the code byte
    uint8_t code = 0;
    uint32_t payloadStart = 0; // after the length field (offset + 1 for short codes)
    uint32_t payloadEnd = 0;   // payloadStart + length, never past the list end
    uint32_t next = 0;         // where the following record starts
    uint16_t declaredLength = 0;

    uint32_t payloadSize() const { return payloadEnd - payloadStart; }
};

enum class ReadStatus {
    Record,    // a record was read
    EndCode,   // the code byte 0
    EndOfList, // the position is at or past the list's end
    Truncated, // the length field or the payload runs past the list's end: the list ends here
};

class ActionReader {
public:
    // The list is [list.begin(), list.end()); it may be cut short of its tag's declared end.
    explicit ActionReader(std::span<const uint8_t> list) : m_list(list) {}

    std::span<const uint8_t> list() const { return m_list; }
    uint32_t size() const { return static_cast<uint32_t>(m_list.size()); }

    ReadStatus read(uint32_t position, ActionRecord& record) const;
    // The payload bytes of a record (empty for codes below 0x80).
    std::span<const uint8_t> payload(const ActionRecord& record) const {
        return m_list.subspan(record.payloadStart, record.payloadEnd - record.payloadStart);
    }
    // The code at `position`, or nullopt at or past the end: for the look-ahead of fused
    // comparisons and STORE_REGISTER.
    std::optional<uint8_t> codeAt(uint32_t position) const {
        if (position >= m_list.size()) {
            return std::nullopt;
        }
        return m_list[position];
    }

private:
    std::span<const uint8_t> m_list;
};

// A cursor over the operand bytes of one record.
class OperandReader {
public:
    explicit OperandReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    bool failed() const { return m_failed; }
    bool atEnd() const { return m_position >= m_bytes.size(); }
    size_t position() const { return m_position; }
    size_t remaining() const { return m_bytes.size() - m_position; }

    // Each read returns nullopt (and marks the reader failed) when the bytes run out.
    std::optional<uint8_t> u8();
    std::optional<uint16_t> u16();
    std::optional<int16_t> s16();
    std::optional<int32_t> s32();
    std::optional<float> f32();
    // A double stored as two 32-bit little-endian words, the high word first.
    std::optional<double> swappedDouble();
    // A NUL-terminated string; the NUL must lie inside the bytes. The view excludes the NUL.
    std::optional<std::string_view> string();

private:
    std::span<const uint8_t> m_bytes;
    size_t m_position = 0;
    bool m_failed = false;
};

} // namespace vexel::actions
