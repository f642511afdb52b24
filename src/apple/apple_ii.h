// What the Apple II takes: its memory as BRUN and BLOAD under BASIC.SYSTEM
// see it, what ProDOS does with a system program, the names ProDOS and
// DOS 3.3 take, and the rules a copy must keep to work there. Facts in,
// findings out, as data: no console and no files here; the front end puts
// the findings into words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace apple {

/// The ProDOS file types the rules know.
inline constexpr std::uint32_t text_type = 0x04;
inline constexpr std::uint32_t bin_type = 0x06;
inline constexpr std::uint32_t sys_type = 0xFF;

/// One past the last address of the Apple II's memory ($FFFF), where its
/// 16-bit addresses and Applesoft's links end.
inline constexpr std::uint32_t memory_end = 0x10000;

/// The most a ProDOS file (each fork of it) holds: its EOF is 24 bits.
inline constexpr std::int64_t prodos_largest_file = 0xFFFFFF;

/// Every loader of ProDOS 8 puts a system program here and starts it.
inline constexpr std::uint32_t sys_address = 0x2000;

/// The boot loader of ProDOS 8 1.9 and later refuses a system program of
/// this many bytes or more ($2000-$BEFF), saying "** System program too
/// large **".
inline constexpr std::int64_t sys_refused_length = 0x9F00;

/// Addresses from `first` to `last`, both included.
struct address_range {
    std::uint64_t first;
    std::uint64_t last;
};

/// Where BRUN and BLOAD under BASIC.SYSTEM load a BIN: READ refuses a buffer
/// on a page marked in the memory bit map, and BASIC.SYSTEM marks the text
/// page, its own code and global page, and (while BLOAD has the file open)
/// the file buffer at HIMEM, $9600; ProDOS marks the zero page, the stack
/// and its global page.
inline constexpr address_range bload_ranges[] = {{0x0200, 0x03FF}, {0x0800, 0x95FF}};

/// What lies outside those ranges, in the words of a warning, and whether
/// BLOAD refuses a load that touches it (NO BUFFERS AVAILABLE) or takes it
/// and breaks BASIC.SYSTEM. Past $FFFF there is no memory at all.
struct memory_region {
    address_range range;
    const char* words;
    bool refused;
};

inline constexpr memory_region memory_regions[] = {
    {{0x0000, 0x01FF}, "the zero page and stack ($0000-$01FF)", true},
    {{0x0400, 0x07FF}, "text page 1 ($0400-$07FF)", true},
    {{0x9600, 0x99FF}, "HIMEM and BLOAD's file buffer ($9600-$99FF)", true},
    {{0x9A00, 0xB9FF}, "BASIC.SYSTEM ($9A00-$B9FF)", true},
    {{0xBA00, 0xBDFF}, "BASIC.SYSTEM's own buffers ($BA00-$BDFF)", false},
    {{0xBE00, 0xBEFF}, "BASIC.SYSTEM's global page ($BE00-$BEFF)", true},
    {{0xBF00, 0xBFFF}, "ProDOS's global page ($BF00-$BFFF)", true},
    {{0xC000, 0xFFFF}, "the I/O space and ROM ($C000-$FFFF)", true},
};

/// Whether `inner` lies wholly within one of the ranges BLOAD takes.
[[nodiscard]] bool bload_takes(address_range inner);

/// The regions of memory_regions that `occupied` overlaps, in order.
[[nodiscard]] std::vector<const memory_region*> regions_overlapped(address_range occupied);

/// True when `name` (a name without a tag) is a ProDOS name: 1 to 15
/// characters, a letter first, then letters, digits and dots.
[[nodiscard]] bool is_prodos_name(std::string_view name);

/// True when `name` is a DOS 3.3 name: 1 to 30 characters, the first at
/// '@' or above, no comma.
[[nodiscard]] bool is_dos_3_3_name(std::string_view name);

/// A ProDOS name made from `name`, to suggest: every character that may not
/// stand there becomes '.' (a run of them one), an 'X' goes in front of a
/// first character that is not a letter, and a name past 15 characters is
/// cut to 15, an ending of up to four characters after its last '.' (.BIN)
/// kept, so that it still reads as a name.
[[nodiscard]] std::string prodos_name_from(std::string_view name);

/// A DOS 3.3 name made from `name`: commas become dots, an 'X' goes in
/// front of a first character below '@', and the name is cut at 30.
[[nodiscard]] std::string dos_3_3_name_from(std::string_view name);

/// Where the aux type came from: the user's word (-a, or the ProDOS info of
/// an AppleSingle file), a header's load address, or nothing at all (0000).
enum class aux_origin { option, file, header, none };

/// What the rules look at: the copy as it will be on the Apple II.
struct copy_facts {
    /// The stored name, before its tag.
    std::string_view name;
    /// The type texts as numbers, when they are hex.
    std::optional<std::uint32_t> file_type;
    std::optional<std::uint32_t> aux_type;
    aux_origin aux_from = aux_origin::none;
    /// Where the program is built to run, when the input says so: the load
    /// address of a header that fits the file and is taken off, or the aux
    /// type of an AppleSingle BIN.
    std::optional<std::uint16_t> built_for;
    /// Whether the file itself states its type (AppleSingle's ProDOS info).
    bool typed_by_the_file = false;
    /// The header kept at the start of the copy, when -h keeps one that fits;
    /// the bytes of an AppleSingle wrapper kept in front of its data fork.
    std::optional<std::uint16_t> kept_header;
    std::int64_t kept_wrapper = 0;
    /// The copy's length, and its resource fork's (0: none).
    std::int64_t length = 0;
    std::int64_t resource_length = 0;
    /// Whether the copy is converted to text, and to DOS 3.3 text.
    bool converted_to_text = false;
    bool dos_3_3_text = false;
    /// Of a copy typed as an Applesoft program and not tokenized from a
    /// listing: whether its bytes are a program in the stored form (links
    /// that chain from its aux type to a 00 00 end link); none when not
    /// looked at.
    std::optional<bool> stored_program;
    /// And, with another aux type, whether it is one stored for $0801.
    bool stored_for_basic_start = false;
};

/// A rule the copy breaks.
enum class copy_rule {
    not_a_prodos_name,   ///< cadius refuses the name, CiderPress II changes it
    not_a_dos_3_3_name,  ///< DOS 3.3 cannot name the text
    sys_built_elsewhere, ///< a system program whose header or info says it runs elsewhere than $2000
    sys_given_elsewhere, ///< a raw system program given another address by -a
    sys_too_large,       ///< the boot loader refuses a system program this long
    bin_outside_bload,   ///< BRUN and BLOAD cannot load the BIN where its aux type says
    bin_without_address, ///< a BIN kept whole with no -a: it would load at $0000
    keeps_a_header,      ///< a program that keeps its DOS 3.3 header in front of its code
    keeps_apple_single,  ///< a program that keeps its AppleSingle wrapper in front of its code
    too_large_for_prodos, ///< the copy is more than a ProDOS file holds
    resource_too_large,   ///< its resource fork is more than a ProDOS fork holds
    basic_not_stored,    ///< typed as an Applesoft program, but its bytes are not one in stored form
    basic_stored_elsewhere, ///< a program stored for $0801, given another aux type
};

/// The rules the copy breaks, in the order they are told.
[[nodiscard]] std::vector<copy_rule> broken_rules(const copy_facts& facts);

/// The addresses a BIN's bytes occupy, from its aux type on (which must be
/// set).
[[nodiscard]] address_range bin_range(const copy_facts& facts);

/// What the Apple II will not show of a text as the PC did.
struct text_facts {
    /// Converted (+t, +d), to DOS 3.3 text (+d), or copied unchanged and
    /// only typed as text.
    bool converted = false;
    bool dos_3_3 = false;
    /// What the transfer saw.
    bool byte_order_mark = false;
    bool high_bytes = false;
    bool utf_8 = false;
    bool seven_bit_printable = false;
    bool nul_in_the_copy = false;
    bool line_feed = false;
    /// Whether the file is a program, not a text: a DOS 3.3 header that
    /// fits it exactly, or AppleSingle typed other than as text.
    bool program = false;
    /// The length of the converted copy.
    std::int64_t written = 0;
};

/// A rule the text breaks.
enum class text_rule {
    line_feeds_unconverted, ///< typed as ProDOS text, but its lines end with LF
    byte_order_mark,        ///< comes out as "o;?" at the start
    not_seven_bit_ascii,    ///< each such byte comes out as the character $80 below it
    nul_in_dos_3_3_text,    ///< DOS 3.3 reads a text only up to its first $00
    program_not_text,       ///< a program converted as a text becomes garbage
    too_large_for_prodos,   ///< the converted copy is more than a ProDOS file holds
};

/// The rules the text breaks, in the order they are told. A text saved on
/// an Apple II has bit 7 set on every byte and converts to exactly its
/// ASCII: its high bytes break nothing; a program's bytes are no text, so
/// they are told as that alone.
[[nodiscard]] std::vector<text_rule> broken_text_rules(const text_facts& facts);

/// The longest line Applesoft takes, in characters, its number and blanks
/// included; it cuts a typed line there.
inline constexpr std::size_t applesoft_line_limit = 239;

/// The ROM's line entry (LINGET) refuses a digit once the number so far is
/// this ($1900) or more, with a SYNTAX ERROR: the highest line is 63999.
inline constexpr std::uint32_t line_number_refused_from = 6400;
inline constexpr std::uint32_t highest_line_number = line_number_refused_from * 10 - 1;

/// Six-digit numbers whose first five digits make $AB00-$ABFF get past that
/// check into other code of the ROM, which stops at a BRK.
inline constexpr std::uint32_t line_entry_runs_on_from = 0xAB00 * 10;
inline constexpr std::uint32_t line_entry_runs_on_to = 0xABFF * 10 + 9;

/// The file type of an Applesoft program, and where BASIC.SYSTEM keeps it.
inline constexpr std::uint32_t basic_type = 0xFC;
inline constexpr std::uint32_t basic_start = 0x0801;

/// HIMEM under BASIC.SYSTEM: LOAD and RUN take a program only when it ends
/// below it (with its file buffer there), so at most 36350 bytes from $0801.
inline constexpr std::uint32_t basic_system_himem = 0x9600;

/// What the rules look at of an Applesoft program made from a listing.
struct program_facts {
    std::uint32_t start = basic_start;
    std::int64_t size = 0;
    std::int64_t lines = 0;
    /// The file type it is given; none when that is not hex.
    std::optional<std::uint32_t> file_type = basic_type;
};

/// A rule the program breaks.
enum class program_rule {
    no_lines,   ///< the listing held no program line
    past_himem, ///< it does not end below HIMEM: LOAD and RUN refuse it
    past_ffff,  ///< it reaches past $FFFF, where no 16-bit link points: it cannot be written
    not_bas,    ///< typed as something other than a program (FC): LOAD and RUN do not take it
    below_basic_start, ///< stored for an address below $0801, where the text page or the zero page is
};

/// The rules the program breaks, in the order they are told.
[[nodiscard]] std::vector<program_rule> broken_program_rules(const program_facts& facts);

} // namespace apple
