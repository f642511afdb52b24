// The text rules one byte at a time: the oracle the block conversion is
// checked against, in the unit tests and the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> reference_text(const std::uint8_t* in, std::size_t size, std::uint8_t high_bit)
{
    std::vector<std::uint8_t> out;
    bool after_carriage_return = false;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t m = in[i] & 0x7F;
        if (m == 0x0A && !after_carriage_return)
            out.push_back(static_cast<std::uint8_t>(0x0D | high_bit));
        else if (m == 0x00)
            out.push_back(0x00);
        else if (m != 0x0A)
            out.push_back(static_cast<std::uint8_t>(m | high_bit));
        after_carriage_return = m == 0x0D;
    }
    return out;
}
