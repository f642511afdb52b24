// Warnings, and the checks of a copy against the Apple II: each rule is a
// condition on what the run knows of the copy and the message it is owed,
// in one table, so that a new rule is a row and no step grows a check.
#include "front/checks.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "front/console.h"
#include "front/options.h"

namespace {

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
    /// The header kept at the start of the copy, when -h keeps one that fits.
    std::optional<std::uint16_t> kept_header;
    std::int64_t length = 0;
    text_conversion text = text_conversion::none;
};

constexpr std::uint32_t bin_type = 0x06;
constexpr std::uint32_t text_type = 0x04;
constexpr std::uint32_t sys_type = 0xFF;
/// Every loader of ProDOS 8 puts a system program here and starts it.
constexpr std::uint32_t sys_address = 0x2000;
/// The boot loader of ProDOS 8 1.9 and later refuses a system program of
/// this many bytes or more ($2000-$BEFF), saying "** System program too
/// large **".
constexpr std::int64_t sys_refused_length = 0x9F00;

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
constexpr address_range bload_ranges[] = {{0x0200, 0x03FF}, {0x0800, 0x95FF}};

/// What lies outside those ranges, in the words of a warning, and whether
/// BLOAD refuses a load that touches it (NO BUFFERS AVAILABLE) or takes it
/// and breaks BASIC.SYSTEM.
struct memory_region {
    address_range range;
    const char* words;
    bool refused;
};

constexpr memory_region memory_regions[] = {
    {{0x0000, 0x01FF}, "the zero page and stack ($0000-$01FF)", true},
    {{0x0400, 0x07FF}, "text page 1 ($0400-$07FF)", true},
    {{0x9600, 0x99FF}, "HIMEM and BLOAD's file buffer ($9600-$99FF)", true},
    {{0x9A00, 0xB9FF}, "BASIC.SYSTEM ($9A00-$B9FF)", true},
    {{0xBA00, 0xBDFF}, "BASIC.SYSTEM's own buffers ($BA00-$BDFF)", false},
    {{0xBE00, 0xBEFF}, "BASIC.SYSTEM's global page ($BE00-$BEFF)", true},
    {{0xBF00, 0xBFFF}, "ProDOS's global page ($BF00-$BFFF)", true},
    {{0xC000, 0xFFFF}, "the I/O space and ROM ($C000-$FFFF)", true},
    {{0x10000, UINT64_MAX}, "what lies past $FFFF, the top of memory", true},
};

/// Whether `inner` lies wholly within one of the ranges BLOAD takes.
bool bload_takes(address_range inner)
{
    for (const address_range& range : bload_ranges)
        if (inner.first >= range.first && inner.last <= range.last)
            return true;
    return false;
}

/// `value` as "$" and at least four uppercase hex digits, as Apple II
/// addresses are written.
std::string address_text(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "$%04llX", static_cast<unsigned long long>(value));
    return text;
}

/// An ASCII letter, as ProDOS names take them.
bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

/// An ASCII digit.
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

/// A DOS 3.3 name made from `name`: commas become dots, an 'X' goes in
/// front of a first character below '@', and the name is cut at 30.
std::string dos_3_3_name_from(std::string_view name)
{
    std::string made(name.empty() || static_cast<unsigned char>(name[0]) < '@' ? 1 : 0, 'X');
    for (char c : name)
        made += c == ',' ? '.' : c;
    return made.substr(0, 30);
}

/// The addresses a BIN's bytes occupy, from its aux type on.
address_range bin_range(const copy_facts& facts)
{
    return {*facts.aux_type, *facts.aux_type + static_cast<std::uint64_t>(facts.length) - 1};
}

// ---- The rules: each says whether it applies, and what it says then.

bool breaks_the_name_rule(const copy_facts& facts)
{
    return facts.text == text_conversion::dos_3_3 ? !is_dos_3_3_name(facts.name) : !is_prodos_name(facts.name);
}

std::string name_message(const copy_facts& facts)
{
    std::string quoted(1, '"');
    quoted.append(facts.name).push_back('"');
    if (facts.text == text_conversion::dos_3_3)
        return quoted + " is not a DOS 3.3 name (1 to 30 characters, the first at @ or above, no comma), so DOS 3.3 "
                        "cannot name the file; rename the input, e.g. to " + dos_3_3_name_from(facts.name);
    return quoted + " is not a ProDOS name (1 to 15 letters, digits and dots, a letter first), so cadius refuses it "
                    "and CiderPress II changes it on the way in; rename the input, e.g. to " +
           prodos_name_from(facts.name);
}

bool sys_built_elsewhere(const copy_facts& facts)
{
    return facts.file_type == sys_type && facts.built_for && *facts.built_for != sys_address;
}

std::string sys_address_message(const copy_facts& facts)
{
    return "ProDOS loads a system program (FF) at $2000 and starts it there, whatever its aux type, but this one "
           "is built for " + address_text(*facts.built_for) +
           " and will crash; assemble it for $2000, or tag it as a BIN with +b";
}

/// A raw system program given an address by -a: nothing in the file says
/// where it was built for, and the address given is not where it will run.
bool sys_given_elsewhere(const copy_facts& facts)
{
    return facts.file_type == sys_type && !facts.built_for && !facts.typed_by_the_file &&
           facts.aux_from == aux_origin::option && facts.aux_type && *facts.aux_type != sys_address &&
           *facts.aux_type != 0;
}

std::string sys_given_message(const copy_facts& facts)
{
    return "ProDOS starts every system program (FF) at $2000, whatever its aux type, so a program built for " +
           address_text(*facts.aux_type) +
           ", as -a says, will crash; assemble it for $2000 and tag it -a2000, or tag it as a BIN with +b";
}

bool sys_too_large(const copy_facts& facts)
{
    return facts.file_type == sys_type && facts.length >= sys_refused_length;
}

std::string sys_length_message(const copy_facts& facts)
{
    return "a system program of " + std::to_string(facts.length) +
           " bytes does not start at boot: the ProDOS 8 boot loader (1.9 and later) takes at most 40703 bytes "
           "($2000-$BEFE) and otherwise says ** System program too large **; make it smaller, or have it load the "
           "rest itself";
}

/// A BIN that BRUN and BLOAD cannot load where its aux type says. An aux
/// type of 0000 that the user gave (-a, or the file's own ProDOS info) says
/// that a program of its own loads the file.
bool bin_outside_bload(const copy_facts& facts)
{
    if (facts.file_type != bin_type || !facts.aux_type || facts.length < 1 || facts.aux_from == aux_origin::none)
        return false;
    if (*facts.aux_type == 0 && facts.aux_from != aux_origin::header)
        return false;
    return !bload_takes(bin_range(facts));
}

std::string bin_range_message(const copy_facts& facts)
{
    const address_range occupied = bin_range(facts);
    std::string overlapped;
    bool refused = false;
    std::size_t named = 0;
    for (const memory_region& region : memory_regions)
        if (occupied.first <= region.range.last && occupied.last >= region.range.first) {
            overlapped.append(named++ == 0 ? "" : ", ").append(region.words);
            refused |= region.refused;
        }
    std::string message = "a BIN of " + std::to_string(facts.length) + " bytes at " + address_text(occupied.first) +
                          " occupies " + address_text(occupied.first) + "-" + address_text(occupied.last) +
                          ", which overlaps " + overlapped;
    message += refused ? ", so BRUN and BLOAD under BASIC.SYSTEM refuse it (NO BUFFERS AVAILABLE)"
                       : ": BLOAD takes it, but the load breaks BASIC.SYSTEM";
    return message + "; load it within $0800-$95FF (or $0200-$03FF), or, if a program of its own reads it in, "
                     "tag it -a0000";
}

/// A BIN kept whole with no -a: the 0000 it gets is no load address, and
/// BRUN would load it at $0000.
bool bin_without_address(const copy_facts& facts)
{
    return facts.file_type == bin_type && facts.aux_from == aux_origin::none && facts.text == text_conversion::none &&
           facts.length >= 1;
}

std::string no_address_message(const copy_facts&)
{
    return "the copy has no load address (aux type 0000), so BRUN would load it at $0000; give its load address "
           "with -a, as in -a0803, or -a0000 if a program of its own loads it";
}

bool keeps_a_header(const copy_facts& facts)
{
    return facts.kept_header && (facts.file_type == bin_type || facts.file_type == sys_type);
}

std::string kept_header_message(const copy_facts& facts)
{
    return "the copy keeps the file's 4-byte DOS 3.3 header (load address " + address_text(*facts.kept_header) +
           ") in front of the code, where the Apple II will run it as code; leave out -h to take it off";
}

struct rule {
    bool (*applies)(const copy_facts&);
    std::string (*message)(const copy_facts&);
};

constexpr std::array rules = {
    rule{breaks_the_name_rule, name_message},  rule{sys_built_elsewhere, sys_address_message},
    rule{sys_given_elsewhere, sys_given_message}, rule{sys_too_large, sys_length_message},
    rule{bin_outside_bload, bin_range_message}, rule{bin_without_address, no_address_message},
    rule{keeps_a_header, kept_header_message},
};

/// What the rules need, gathered from the settings and the examination.
copy_facts facts_of(const run_settings& settings, const input_contents& contents)
{
    copy_facts facts;
    facts.name = settings.output_name;
    facts.file_type = hex_value(settings.file_type);
    facts.aux_type = hex_value(settings.aux_type);
    facts.aux_from = settings.aux_from;
    if (settings.read_as == framing::dos_header && contents.fitting_header)
        facts.built_for = contents.fitting_header;
    else if (contents.file_type == bin_type && contents.aux_type)
        facts.built_for = contents.aux_type;
    facts.typed_by_the_file = contents.file_type.has_value();
    if (settings.read_as == framing::whole_file)
        facts.kept_header = contents.fitting_header;
    facts.length = contents.content.length;
    facts.text = settings.text;
    return facts;
}

} // namespace

void report_warning(run_settings& settings, std::string_view name, std::string_view finding)
{
    report_problem(settings.console, settings.errors, name, "warning: " + std::string(finding));
    ++settings.warnings;
}

int stop_if_strict(run_settings& settings)
{
    if (!settings.strict || settings.warnings == 0)
        return 0;
    report_problem(settings.console, settings.errors, "brimwell", "--strict: a warning ends the run, so no copy is made");
    return 1;
}

std::string header_advice(const run_settings& settings, const input_contents& contents)
{
    if (hex_value(settings.file_type) == text_type)
        return "; a text has no header and no load address: give +t to convert it, or -h -t04 to copy it as it is";
    std::string type_option = type_option_for(settings.file_type);
    std::string aux_type = !settings.aux_type.empty() ? settings.aux_type : settings.file_type == "ff" ? "2000" : "0803";
    const std::string options = "-h " + type_option + " -a" + aux_type;
    if (contents.segments > 0)
        return ". Have the assembler write one image (dasm -f3, then " + options + "; 64tass --apple-ii)";
    const std::string raw = "the file has no header, give -h with its type and load address, as in " + options;
    // A shorter length field loses nothing: the copy keeps every byte.
    if (contents.stated_length.value_or(0) < contents.content.length)
        return "; if " + raw;
    const std::string origin =
        "it starts with a 2-byte load address (ACME's cbm format, its default when !to names none; dasm -f1; "
        "64tass without --apple-ii), the copy loses 2 bytes of code: have the assembler write the 4-byte header "
        "(ACME apple, dasm -f2, 64tass --apple-ii)";
    // A 2-byte origin's first two bytes are a load address, and its code
    // follows at once: the length field is code, and reaches past the file.
    const std::uint16_t first_two = contents.load_address.value_or(0);
    const bool looks_like_an_origin = bload_takes({first_two, first_two});
    return ", so its first four bytes are most likely no header. If " + (looks_like_an_origin ? origin : raw) +
           ". If " + (looks_like_an_origin ? raw : origin);
}

void check_copy(run_settings& settings, const input_contents& contents)
{
    const copy_facts facts = facts_of(settings, contents);
    for (const rule& each : rules)
        if (each.applies(facts))
            report_warning(settings, settings.input_name, each.message(facts));
}

void check_text(run_settings& settings, const input_contents& contents, const text_findings& found)
{
    auto in_the_file = [&contents](std::int64_t offset) { return std::to_string(contents.content.offset + offset); };
    if (settings.text == text_conversion::none) {
        if (found.line_feed)
            report_warning(settings, settings.input_name,
                           "the copy is typed as ProDOS text (04), but its lines end with LF, and ProDOS text ends "
                           "them with CR; give +t to convert them");
        return;
    }
    if (found.byte_order_mark)
        report_warning(settings, settings.input_name,
                       "the text starts with a UTF-8 byte-order mark (EF BB BF), which comes out as \"o;?\" at the "
                       "start of the copy; save the text without one");
    const bool utf_8 = found.utf_8 && found.utf_8_pending == 0;
    // A text saved on an Apple II has bit 7 set on every byte, and the
    // conversion gives exactly its ASCII: only a PC text is warned.
    const bool apple_ii_text = !found.seven_bit_printable && !utf_8;
    if (found.high_bytes > 0 && !apple_ii_text) {
        const char* effect = settings.text == text_conversion::dos_3_3
                                 ? "DOS 3.3 text sets bit 7 of every byte, so each comes out as the ASCII character "
                                   "$80 below it"
                                 : "the copy clears bit 7 of each, so each comes out as the ASCII character $80 below "
                                   "it";
        report_warning(settings, settings.input_name,
                       std::to_string(found.high_bytes) +
                           (found.high_bytes == 1 ? " byte of the text is" : " bytes of the text are") +
                           " not 7-bit ASCII (" + (utf_8 ? "UTF-8, " : "") + "the first at offset " +
                           in_the_file(found.first_high) + "), and " + effect +
                           (utf_8 ? " (e acute, C3 A9, shows as \"C)\")" : "") +
                           "; convert the text to ASCII first, as with iconv -f " + (utf_8 ? "UTF-8" : "LATIN1") +
                           " -t ASCII//TRANSLIT (on Windows, PowerShell's Set-Content -Encoding ascii)");
    }
    if (settings.text == text_conversion::dos_3_3 && found.first_nul >= 0)
        report_warning(settings, settings.input_name,
                       "the copy holds $00 bytes (from a $00 or $80 in the text, the first at offset " +
                           in_the_file(found.first_nul) +
                           "), and DOS 3.3 reads a text file only up to its first $00; remove them from the text");
}

bool is_prodos_name(std::string_view name)
{
    if (name.empty() || name.size() > 15 || !is_letter(name[0]))
        return false;
    for (char c : name)
        if (!is_letter(c) && !is_digit(c) && c != '.')
            return false;
    return true;
}

bool is_dos_3_3_name(std::string_view name)
{
    return !name.empty() && name.size() <= 30 && static_cast<unsigned char>(name[0]) >= '@' &&
           name.find(',') == std::string_view::npos;
}

std::string prodos_name_from(std::string_view name)
{
    std::string made(name.empty() || !is_letter(name[0]) ? 1 : 0, 'X');
    for (char c : name)
        made += is_letter(c) || is_digit(c) ? c : '.';
    if (made.size() > 15)
        made.replace(7, made.size() - 13, "..");
    return made;
}

std::optional<std::uint32_t> hex_value(std::string_view text)
{
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        std::uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value << 4 | digit;
    }
    return value;
}
