// Warnings, and the checks of a copy against the Apple II: each rule is a
// condition on what the run knows of the copy and the message it is owed,
// in one table, so that a new rule is a row and no step grows a check.
#include "front/checks.h"

#include <array>

#include "convert/tag.h"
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
    /// Where the program is built to run, when the input says so: the load
    /// address of a header that fits the file and is taken off, or the aux
    /// type of an AppleSingle BIN.
    std::optional<std::uint16_t> built_for;
    /// The header kept at the start of the copy, when -h keeps one that fits.
    std::optional<std::uint16_t> kept_header;
    std::int64_t length = 0;
    text_conversion text = text_conversion::none;
};

constexpr std::uint32_t bin_type = 0x06;
constexpr std::uint32_t sys_type = 0xFF;
/// ProDOS loads a system program here and starts it.
constexpr std::uint32_t sys_address = 0x2000;
/// The first address no program may reach: ProDOS's global page.
constexpr std::uint32_t global_page = 0xBF00;
/// The lowest address a READ may fill: below it lie the zero page and stack.
constexpr std::uint32_t lowest_buffer = 0x0200;

/// `value` as "$" and at least four uppercase hex digits, as Apple II
/// addresses are written.
std::string address_text(std::uint32_t value)
{
    std::string digits = type_text(value, value > 0xFFFF ? 5 : 4);
    for (char& c : digits)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    return "$" + digits;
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

bool sys_too_large(const copy_facts& facts)
{
    return facts.file_type == sys_type && facts.length > static_cast<std::int64_t>(global_page - sys_address);
}

std::string sys_length_message(const copy_facts& facts)
{
    return "a system program of " + std::to_string(facts.length) +
           " bytes cannot be started: from $2000 it must end by $BEFF (40704 bytes; before ProDOS 8 1.9 by "
           "$B7FF, 38K, else *** SYSTEM PROGRAM TOO LARGE ***); make it smaller, or load the rest itself";
}

bool bin_out_of_range(const copy_facts& facts)
{
    if (facts.file_type != bin_type || !facts.aux_type || *facts.aux_type == 0 || facts.length < 1)
        return false;
    std::int64_t last = *facts.aux_type + facts.length - 1;
    return *facts.aux_type < lowest_buffer || last >= global_page;
}

std::string bin_range_message(const copy_facts& facts)
{
    auto last = static_cast<std::uint32_t>(*facts.aux_type + facts.length - 1);
    return "a BIN of " + std::to_string(facts.length) + " bytes at " + address_text(*facts.aux_type) +
           " occupies " + address_text(*facts.aux_type) + "-" + address_text(last) +
           ", and ProDOS loads nothing below $0200 or from $BF00 on (error $56; BLOAD says NO BUFFERS "
           "AVAILABLE); load it within $0200-$BEFF, or tag it -a0000 if a program of its own loads it";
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
    rule{breaks_the_name_rule, name_message},     rule{sys_built_elsewhere, sys_address_message},
    rule{sys_too_large, sys_length_message},      rule{bin_out_of_range, bin_range_message},
    rule{keeps_a_header, kept_header_message},
};

/// What the rules need, gathered from the settings and the examination.
copy_facts facts_of(const run_settings& settings, const input_contents& contents)
{
    copy_facts facts;
    facts.name = settings.output_name;
    facts.file_type = hex_value(settings.file_type);
    facts.aux_type = hex_value(settings.aux_type);
    if (settings.read_as == framing::dos_header && contents.fitting_header)
        facts.built_for = contents.fitting_header;
    else if (contents.file_type == bin_type && contents.aux_type)
        facts.built_for = contents.aux_type;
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
    std::string type_option = type_option_for(settings.file_type);
    std::string aux_type = !settings.aux_type.empty() ? settings.aux_type : settings.file_type == "ff" ? "2000" : "0803";
    const std::string options = "-h " + type_option + " -a" + aux_type;
    if (contents.segments > 0)
        return ". Have the assembler write one image (dasm -f3, then " + options + "; 64tass --apple-ii)";
    return "; if the file has no header, give -h with its type and load address, as in " + options +
           ". ACME's cbm format (its default when !to names none), dasm -f1 and 64tass without --apple-ii write a "
           "2-byte load address, and the copy loses 2 bytes of code: have them write the 4-byte header (ACME "
           "apple, dasm -f2, 64tass --apple-ii)";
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
    if (found.high_bytes > 0)
        report_warning(settings, settings.input_name,
                       std::to_string(found.high_bytes) +
                           (found.high_bytes == 1 ? " byte of the text is" : " bytes of the text are") +
                           " not 7-bit ASCII (the first at offset " + in_the_file(found.first_high) +
                           "), and the copy clears bit 7 of each, so letters and signs outside ASCII come out as "
                           "other characters; convert the text first, as with iconv -f UTF-8 -t ASCII//TRANSLIT");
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
