// The files a stored Applesoft program loads through BASIC.SYSTEM, and
// where the program keeps what it has while it runs: its DOS commands (a
// PRINT of CHR$(4), or of a name set to CHR$(4), then a string constant
// naming BRUN, BLOAD, -, RUN, CHAIN or EXEC with a file), the bytes the
// program itself takes, its simple variables and arrays from its end up,
// and whether it keeps a string below HIMEM; and the rules a load breaks
// against the copy it names: a BIN loaded over any of those, or a file of
// a type the command refuses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "apple/apple_ii.h"

namespace apple {

/// What a DOS command loads.
enum class load_verb { brun, bload, dash, run, chain, exec };

/// One DOS command of the program that names its file in a constant.
struct dos_load {
    std::uint32_t line = 0;
    load_verb verb = load_verb::brun;
    /// The command as the program sends it, blanks at its ends left out
    /// ("BRUN HELLO.BIN,A$2000").
    std::string command;
    /// The file's name as written, without the options after it.
    std::string name;
    /// Where ,A puts the load instead of the file's aux type.
    std::optional<std::uint32_t> address;
    /// What the program's lines up to this one name, as program_memory
    /// counts it for the whole program: what stands by the time a BRUN
    /// runs, where the program goes on from its first line.
    std::uint32_t simple_variables_by_then = 0;
    std::uint32_t array_bytes_by_then = 0;
    bool keeps_built_string_by_then = false;
};

/// Where a running program keeps what it has, as far as the program says
/// for certain.
struct program_memory {
    /// The program itself, from $0801 to one past its end (PRGEND): where
    /// BASIC.SYSTEM's LOAD puts a BAS file, whatever its aux type.
    std::uint32_t start = basic_start;
    std::uint32_t end = basic_start;
    /// The simple variables it names (FN names among them), 7 bytes each,
    /// from its end up once it has made them.
    std::uint32_t simple_variables = 0;
    /// The bytes its arrays take that are known (a DIM of constants, or 11
    /// elements a dimension for one used without a DIM), after the simple
    /// variables.
    std::uint32_t array_bytes = 0;
    /// LOMEM: or HIMEM: moves the variables or the strings where the
    /// program alone decides.
    bool moves_lomem = false;
    bool moves_himem = false;
    /// It keeps a string it builds that is never empty (CHR$, STR$ or GET
    /// into a string name), so the byte just below HIMEM holds one.
    bool keeps_built_string = false;
};

/// Whether `stored` may send a DOS command at all: a CHR$ in one of its
/// lines; a look far quicker than read_program_loads.
[[nodiscard]] bool sends_dos_commands(std::span<const std::uint8_t> stored);

/// The DOS commands of `stored` (a program in its stored form, from its
/// first link through the 00 00 end link) that name their file in a
/// constant, in the program's order, and where it keeps what it has.
struct program_loads {
    std::vector<dos_load> loads;
    program_memory memory;
};
[[nodiscard]] program_loads read_program_loads(std::span<const std::uint8_t> stored);

/// The copy a load names, as its tag and its length give it.
struct loaded_copy {
    std::uint32_t file_type = bin_type;
    std::uint32_t aux_type = 0;
    std::uint64_t length = 0;
};

/// A rule that a load breaks.
enum class load_rule {
    over_program,   ///< a BIN loaded over the program itself
    over_variables, ///< over where its simple variables are kept
    over_arrays,    ///< over where its arrays are kept
    over_strings,   ///< over the strings it keeps below HIMEM
    type_refused,   ///< the command refuses a file of that type (FILE TYPE MISMATCH)
};

/// One broken rule: the bytes the load takes, and those of what it covers
/// (both inclusive).
struct load_finding {
    load_rule rule = load_rule::over_program;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint32_t covered_first = 0;
    std::uint32_t covered_last = 0;
};

/// The rules `load`, in a program kept as `memory` says, breaks with
/// `copy`.
[[nodiscard]] std::vector<load_finding> broken_load_rules(const dos_load& load, const program_memory& memory,
                                                          const loaded_copy& copy);

/// The command's verb as BASIC.SYSTEM spells it ("BRUN", "-").
[[nodiscard]] const char* load_verb_name(load_verb verb);

/// Whether two ProDOS names are the same name (ProDOS does not tell case).
[[nodiscard]] bool same_prodos_name(std::string_view first, std::string_view second);

} // namespace apple
