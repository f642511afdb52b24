// The text conversion with SSSE3, which every x86 processor of the last
// fifteen years has, chosen at run time so that the tool still runs on one
// without. Sixteen bytes are mapped at once, and the line feeds to drop are
// squeezed out of each half with one byte shuffle from a table.
#include <immintrin.h>

#include <array>
#include <cstring>

#include "convert/content.h"

namespace {

/// For each 8-bit mask of bytes to drop: the shuffle that packs the kept
/// bytes of an 8-byte half to its front, and how many are kept.
struct packing {
    std::array<std::array<std::uint8_t, 16>, 256> shuffle;
    std::array<std::uint8_t, 256> kept;
};

constexpr packing make_packing()
{
    packing table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        std::uint8_t count = 0;
        for (std::uint8_t lane = 0; lane < 8; ++lane)
            if ((mask & (1u << lane)) == 0)
                table.shuffle[mask][count++] = lane;
        for (std::uint8_t rest = count; rest < 16; ++rest)
            table.shuffle[mask][rest] = 0x80; // a zero byte, never counted
        table.kept[mask] = count;
    }
    return table;
}

constexpr packing packing_table = make_packing();

__attribute__((target("ssse3"))) std::size_t convert_text_ssse3(std::span<const std::uint8_t> in,
                                                                std::uint8_t* out, std::uint8_t high_bit,
                                                                text_state& state)
{
    const std::uint8_t* source = in.data();
    std::size_t size = in.size();
    std::size_t read = 0;
    std::size_t written = 0;
    const __m128i low_seven = _mm_set1_epi8(0x7F);
    const __m128i line_feed = _mm_set1_epi8(0x0A);
    const __m128i carriage_return = _mm_set1_epi8(0x0D);
    const __m128i seven = _mm_set1_epi8(0x07);
    const __m128i zero = _mm_setzero_si128();
    const __m128i high_bits = _mm_set1_epi8(static_cast<char>(high_bit));
    const __m128i upper_half = _mm_set1_epi8(8);
    // The carriage-return flags of the previous sixteen bytes; only the
    // last lane is ever looked at.
    __m128i previous = state.after_carriage_return ? _mm_set1_epi8(-1) : zero;
    for (; read + 16 <= size; read += 16) {
        __m128i m = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + read)), low_seven);
        __m128i line_feeds = _mm_cmpeq_epi8(m, line_feed);
        __m128i carriage_returns = _mm_cmpeq_epi8(m, carriage_return);
        // Every line feed becomes a carriage return (0x0A ^ 0x07 = 0x0D);
        // then every byte but NUL gets the high bit.
        __m128i value = _mm_xor_si128(m, _mm_and_si128(line_feeds, seven));
        value = _mm_or_si128(value, _mm_andnot_si128(_mm_cmpeq_epi8(value, zero), high_bits));
        __m128i follows_carriage_return = _mm_alignr_epi8(carriage_returns, previous, 15);
        previous = carriage_returns;
        unsigned dropped =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(line_feeds, follows_carriage_return)));
        // No branch on whether anything is dropped: in a text with CR LF
        // line ends, about every other step drops a byte, which a branch
        // would keep mispredicting.
        unsigned low = dropped & 0xFF;
        unsigned high = dropped >> 8;
        __m128i low_order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packing_table.shuffle[low].data()));
        __m128i high_order = _mm_add_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(packing_table.shuffle[high].data())), upper_half);
        // Both halves are stored whole; only the kept bytes count, and no
        // more is ever written than has been read, so there is room.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + written), _mm_shuffle_epi8(value, low_order));
        written += packing_table.kept[low];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + written), _mm_shuffle_epi8(value, high_order));
        written += packing_table.kept[high];
    }
    state.after_carriage_return = (_mm_movemask_epi8(previous) & 0x8000) != 0;
    return written + convert_text_portable(in.subspan(read), out + written, high_bit, state);
}

} // namespace

text_kernel fastest_text_kernel()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") ? convert_text_ssse3 : convert_text_portable;
}

std::span<const named_text_kernel> text_kernels()
{
    static const named_text_kernel all[] = {{"portable", convert_text_portable}, {"ssse3", convert_text_ssse3}};
    __builtin_cpu_init();
    return {all, __builtin_cpu_supports("ssse3") ? 2u : 1u};
}
