// What Applesoft does with a stored program when it runs it: each line is
// parsed statement by statement as the ROM's interpreter parses it, only
// the parts it reaches, and what would stop the program with ?SYNTAX ERROR
// or ?UNDEF'D STATEMENT ERROR comes back as faults. Nothing is parsed that
// the ROM passes over (after a false IF, GOTO, END, REM, DATA, GOSUB's rest
// before the ':', a DEF FN body), and nothing after what leaves the
// interpreter (CALL, &, USR, PR#, IN#, the tape): a fault here is one the
// Apple II itself will report once it gets there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace apple {

/// The Applesoft tokens the parse tells apart, as they are stored.
namespace token {
inline constexpr std::uint8_t end = 0x80, for_ = 0x81, next = 0x82, data = 0x83, input = 0x84, del = 0x85,
                              dim = 0x86, read = 0x87, gr = 0x88, text = 0x89, pr = 0x8A, in = 0x8B, call = 0x8C,
                              plot = 0x8D, hlin = 0x8E, vlin = 0x8F, hgr2 = 0x90, hgr = 0x91, hcolor = 0x92,
                              hplot = 0x93, draw = 0x94, xdraw = 0x95, htab = 0x96, home = 0x97, rot = 0x98,
                              scale = 0x99, shload = 0x9A, trace = 0x9B, notrace = 0x9C, normal = 0x9D,
                              inverse = 0x9E, flash = 0x9F, color = 0xA0, pop = 0xA1, vtab = 0xA2, himem = 0xA3,
                              lomem = 0xA4, onerr = 0xA5, resume = 0xA6, recall = 0xA7, store = 0xA8,
                              speed = 0xA9, let = 0xAA, goto_ = 0xAB, run = 0xAC, if_ = 0xAD, restore = 0xAE,
                              ampersand = 0xAF, gosub = 0xB0, return_ = 0xB1, rem = 0xB2, stop = 0xB3, on = 0xB4,
                              wait = 0xB5, load = 0xB6, save = 0xB7, def = 0xB8, poke = 0xB9, print = 0xBA,
                              cont = 0xBB, list = 0xBC, clear = 0xBD, get = 0xBE, new_ = 0xBF, tab = 0xC0,
                              to = 0xC1, fn = 0xC2, spc = 0xC3, then = 0xC4, at = 0xC5, not_ = 0xC6, step = 0xC7,
                              plus = 0xC8, minus = 0xC9, times = 0xCA, divide = 0xCB, power = 0xCC, and_ = 0xCD,
                              or_ = 0xCE, greater = 0xCF, equal = 0xD0, less = 0xD1, sgn = 0xD2, usr = 0xD5,
                              scrn = 0xD7, left = 0xE8, right = 0xE9, mid = 0xEA;
} // namespace token

/// What stops a line.
enum class run_fault_kind {
    syntax_error,   ///< ?SYNTAX ERROR, at `stop`
    undefined_line, ///< ?UNDEF'D STATEMENT ERROR: a jump to `target`, which the program does not hold
};

/// One line the Apple II stops on, and where. Offsets count from the first
/// byte of the line's stored body (after its link and number).
struct run_fault {
    run_fault_kind kind = run_fault_kind::syntax_error;
    std::uint32_t line = 0;
    /// The line's body within the stored program, and its length (to the
    /// $00 that ends it).
    std::size_t body = 0;
    std::size_t body_length = 0;
    /// The statement, from its first byte to the ':' or the line end.
    std::size_t statement = 0;
    std::size_t statement_end = 0;
    /// Where the ROM stops.
    std::size_t stop = 0;
    std::uint32_t target = 0;
};

/// The faults of `stored` (a program in its stored form, from its first
/// link through the 00 00 end link): for each line the first the ROM meets,
/// in the order it parses the line (a DEF's body where FN calls it, and a
/// DATA item that a numeric READ takes, after the line's own), and before
/// it a missing line that only some values of an ON's selector jump to.
[[nodiscard]] std::vector<run_fault> faults_when_run(std::span<const std::uint8_t> stored);

} // namespace apple
