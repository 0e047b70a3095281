/*
 * Implements the bounded reads that action_reader.h declares. ActionReader::read turns one
 * position into a record, using 64-bit sums so a position near the 32-bit limit plus a length
 * cannot wrap. OperandReader then walks one record's payload. Every read checks the remaining byte
 * count first and sets a sticky failure flag, so once a read has failed, every later read fails
 * too, even one that would fit.
 */
#include "actions/action_reader.h"

#include <bit>
#include <cstring>

namespace vexel::actions {

// Code 0 ends the list. Codes below 0x80 are one byte with no payload. Longer codes carry a 16-bit
// little-endian length. For example, bytes 0x96 0x05 0x00 at position 10 give payloadStart 13,
// payloadEnd 18 and next 18.
ReadStatus ActionReader::read(uint32_t position, ActionRecord& record) const {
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

std::optional<uint8_t> OperandReader::u8() {
    if (m_failed || remaining() < 1) {
        m_failed = true;
        return std::nullopt;
    }
    return m_bytes[m_position++];
}

std::optional<uint16_t> OperandReader::u16() {
    if (m_failed || remaining() < 2) {
        m_failed = true;
        return std::nullopt;
    }
    const uint16_t value = static_cast<uint16_t>(m_bytes[m_position] | (m_bytes[m_position + 1] << 8));
    m_position += 2;
    return value;
}

std::optional<int16_t> OperandReader::s16() {
    std::optional<uint16_t> value = u16();
    if (!value) {
        return std::nullopt;
    }
    return static_cast<int16_t>(*value);
}

std::optional<int32_t> OperandReader::s32() {
    if (m_failed || remaining() < 4) {
        m_failed = true;
        return std::nullopt;
    }
    uint32_t value = 0;
    // The bytes are folded from the last to the first, so the first byte becomes the lowest: 01 02
    // 03 04 reads as 0x04030201.
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | m_bytes[m_position + static_cast<size_t>(i)];
    }
    m_position += 4;
    return static_cast<int32_t>(value);
}

std::optional<float> OperandReader::f32() {
    std::optional<int32_t> bits = s32();
    if (!bits) {
        return std::nullopt;
    }
    return std::bit_cast<float>(static_cast<uint32_t>(*bits));
}

std::optional<double> OperandReader::swappedDouble() {
    // Both halves are read before the check, but the sticky flag makes the second read fail as
    // well once the first has failed.
    std::optional<int32_t> high = s32();
    std::optional<int32_t> low = s32();
    if (!high || !low) {
        return std::nullopt;
    }
    const uint64_t bits = (uint64_t{static_cast<uint32_t>(*high)} << 32) | static_cast<uint32_t>(*low);
    return std::bit_cast<double>(bits);
}

std::optional<std::string_view> OperandReader::string() {
    if (m_failed || atEnd()) {
        m_failed = true;
        return std::nullopt;
    }
    const uint8_t* start = m_bytes.data() + m_position;
    // The search is limited to the bytes left in the payload. A string whose NUL lies beyond it
    // fails instead of being cut short.
    const void* nul = std::memchr(start, 0, remaining());
    if (nul == nullptr) {
        m_failed = true;
        return std::nullopt;
    }
    const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - start);
    // The cursor skips the NUL, so consecutive strings read back to back.
    m_position += length + 1;
    return std::string_view(reinterpret_cast<const char*>(start), length);
}

} // namespace vexel::actions
