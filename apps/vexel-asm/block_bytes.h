// The encodings of bytecode blocks: an appending writer and a bounded reader.
//
// Varints carry 7 bits a byte, least significant group first, bit 7 meaning that another byte
// follows; the fifth byte supplies bits 28 to 31. The reader never reads outside its span:
// a read past the end returns 0 and sets a sticky failure flag that the caller checks.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace vexel::assembler {

class BlockByteWriter {
public:
    std::vector<uint8_t>& bytes() { return m_bytes; }
    size_t size() const { return m_bytes.size(); }

    void u8(uint8_t value) { m_bytes.push_back(value); }
    void u16(uint16_t value) {
        u8(static_cast<uint8_t>(value & 0xFF));
        u8(static_cast<uint8_t>(value >> 8));
    }
    void varint(uint32_t value) {
        while (value >= 0x80) {
            u8(static_cast<uint8_t>((value & 0x7F) | 0x80));
            value >>= 7;
        }
        u8(static_cast<uint8_t>(value));
    }
    void s24(int32_t value) {
        const auto bits = static_cast<uint32_t>(value);
        u8(static_cast<uint8_t>(bits & 0xFF));
        u8(static_cast<uint8_t>((bits >> 8) & 0xFF));
        u8(static_cast<uint8_t>((bits >> 16) & 0xFF));
    }
    void d64(uint64_t bits) {
        for (int i = 0; i < 8; ++i) {
            u8(static_cast<uint8_t>(bits >> (8 * i)));
        }
    }
    void append(std::span<const uint8_t> bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
    void string(const std::string& text) {
        varint(static_cast<uint32_t>(text.size()));
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    }

private:
    std::vector<uint8_t> m_bytes;
};

// The length of a varint of this value.
constexpr size_t varintLength(uint32_t value) {
    size_t length = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++length;
    }
    return length;
}

class BlockByteReader {
public:
    explicit BlockByteReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    size_t position() const { return m_position; }
    size_t size() const { return m_bytes.size(); }
    size_t remaining() const { return m_position < m_bytes.size() ? m_bytes.size() - m_position : 0; }
    bool failed() const { return m_failed; }
    bool atEnd() const { return m_position >= m_bytes.size(); }
    // Whether the last varint read was longer than its value needs.
    bool lastVarintWasLong() const { return m_longVarint; }

    uint8_t u8() {
        if (m_position >= m_bytes.size()) {
            m_failed = true;
            return 0;
        }
        return m_bytes[m_position++];
    }
    uint16_t u16() {
        const uint16_t low = u8();
        return static_cast<uint16_t>(low | (u8() << 8));
    }
    uint32_t varint() {
        uint32_t value = 0;
        const size_t start = m_position;
        for (int shift = 0; shift < 35; shift += 7) {
            const uint8_t byte = u8();
            value |= static_cast<uint32_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0 || shift == 28) {
                break;
            }
        }
        m_longVarint = m_position - start != varintLength(value);
        return value;
    }
    int32_t s24() {
        uint32_t bits = u8();
        bits |= static_cast<uint32_t>(u8()) << 8;
        bits |= static_cast<uint32_t>(u8()) << 16;
        if (bits & 0x800000) {
            bits |= 0xFF000000u;
        }
        return static_cast<int32_t>(bits);
    }
    uint64_t d64() {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) {
            bits |= static_cast<uint64_t>(u8()) << (8 * i);
        }
        return bits;
    }
    // Reads n bytes; fails (and reads nothing) when fewer are left.
    std::span<const uint8_t> bytes(size_t n) {
        if (n > remaining()) {
            m_failed = true;
            m_position = m_bytes.size();
            return {};
        }
        auto out = m_bytes.subspan(m_position, n);
        m_position += n;
        return out;
    }

private:
    std::span<const uint8_t> m_bytes;
    size_t m_position = 0;
    bool m_failed = false;
    bool m_longVarint = false;
};

} // namespace vexel::assembler
