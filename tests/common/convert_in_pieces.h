// The block conversion driven as the transfer drives it, for the unit tests
// and the fuzzer to hold against the byte-at-a-time oracle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/transfer.h"

/// convert_text_block over `in` cut into pieces of `piece` bytes, each into a
/// buffer of its own or, as the transfer does it, in place; what all the
/// pieces gave, in order.
inline std::vector<std::uint8_t> convert_in_pieces(const std::uint8_t* in, std::size_t size, std::uint8_t high_bit,
                                                   std::size_t piece, bool in_place)
{
    std::vector<std::uint8_t> out;
    text_state state;
    for (std::size_t at = 0; at < size; at += piece) {
        std::size_t count = piece < size - at ? piece : size - at;
        std::vector<std::uint8_t> block(in + at, in + at + count);
        std::vector<std::uint8_t> separate(count);
        std::uint8_t* target = in_place ? block.data() : separate.data();
        std::size_t written = convert_text_block(block, target, high_bit, state);
        out.insert(out.end(), target, target + written);
    }
    return out;
}
