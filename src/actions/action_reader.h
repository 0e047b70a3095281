// ActionReader and OperandReader: bounded reading of action records.
//
// An action list is untrusted movie data. ActionReader splits it into records and never looks
// past the list's end: a record whose header or payload runs past the end ends the list. Every
// operand is read through an OperandReader over [payload start, min(payload end, list end)),
// whose reads fail (and stay failed) instead of reading beyond; a string must find its NUL
// inside the payload. Offsets are 64-bit where sums could overflow.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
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

inline ReadStatus ActionReader::read(uint32_t position, ActionRecord& record) const {
    const uint64_t size = m_list.size();
    if (position >= size) {
        return ReadStatus::EndOfList;
    }
    record = ActionRecord{};
    record.offset = position;
    record.code = m_list[position];
    if (record.code == 0) {
        return ReadStatus::EndCode;
    }
    if (record.code < 0x80) {
        record.payloadStart = position + 1;
        record.payloadEnd = position + 1;
        record.next = position + 1;
        return ReadStatus::Record;
    }
    const uint64_t lengthEnd = uint64_t{position} + 3;
    if (lengthEnd > size) {
        return ReadStatus::Truncated;
    }
    record.declaredLength = static_cast<uint16_t>(m_list[position + 1] | (m_list[position + 2] << 8));
    const uint64_t payloadEnd = lengthEnd + record.declaredLength;
    if (payloadEnd > size) {
        return ReadStatus::Truncated;
    }
    record.payloadStart = static_cast<uint32_t>(lengthEnd);
    record.payloadEnd = static_cast<uint32_t>(payloadEnd);
    record.next = record.payloadEnd;
    return ReadStatus::Record;
}

inline std::optional<uint8_t> OperandReader::u8() {
    if (m_failed || remaining() < 1) {
        m_failed = true;
        return std::nullopt;
    }
    return m_bytes[m_position++];
}

inline std::optional<uint16_t> OperandReader::u16() {
    if (m_failed || remaining() < 2) {
        m_failed = true;
        return std::nullopt;
    }
    const uint16_t value = static_cast<uint16_t>(m_bytes[m_position] | (m_bytes[m_position + 1] << 8));
    m_position += 2;
    return value;
}

inline std::optional<int16_t> OperandReader::s16() {
    std::optional<uint16_t> value = u16();
    if (!value) {
        return std::nullopt;
    }
    return static_cast<int16_t>(*value);
}

inline std::optional<int32_t> OperandReader::s32() {
    if (m_failed || remaining() < 4) {
        m_failed = true;
        return std::nullopt;
    }
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | m_bytes[m_position + static_cast<size_t>(i)];
    }
    m_position += 4;
    return static_cast<int32_t>(value);
}

inline std::optional<float> OperandReader::f32() {
    std::optional<int32_t> bits = s32();
    if (!bits) {
        return std::nullopt;
    }
    return std::bit_cast<float>(static_cast<uint32_t>(*bits));
}

inline std::optional<double> OperandReader::swappedDouble() {
    std::optional<int32_t> high = s32();
    std::optional<int32_t> low = s32();
    if (!high || !low) {
        return std::nullopt;
    }
    const uint64_t bits = (uint64_t{static_cast<uint32_t>(*high)} << 32) | static_cast<uint32_t>(*low);
    return std::bit_cast<double>(bits);
}

inline std::optional<std::string_view> OperandReader::string() {
    if (m_failed || atEnd()) {
        m_failed = true;
        return std::nullopt;
    }
    const uint8_t* start = m_bytes.data() + m_position;
    const void* nul = std::memchr(start, 0, remaining());
    if (nul == nullptr) {
        m_failed = true;
        return std::nullopt;
    }
    const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - start);
    m_position += length + 1;
    return std::string_view(reinterpret_cast<const char*>(start), length);
}

} // namespace vexel::actions
