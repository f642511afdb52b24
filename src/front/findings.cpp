// The words for each finding: what the Apple II (or the disk-image tool)
// does, and what to do about it. Which rule a copy breaks is the Apple II
// rules' to say (apple/); only the words are written here.
#include "front/findings.h"

#include <cstdint>
#include <cstdio>

#include "apple/apple_ii.h"
#include "convert/tag.h"
#include "front/options.h"

namespace {

/// `value` as "$" and at least four uppercase hex digits, as Apple II
/// addresses are written.
std::string address_text(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "$%04llX", static_cast<unsigned long long>(value));
    return text;
}

/// What the rules need, gathered from the settings and the examination.
apple::copy_facts facts_of(const run_settings& settings, const input_contents& contents)
{
    apple::copy_facts facts;
    facts.name = settings.output_name;
    facts.file_type = hex_value(settings.file_type);
    facts.aux_type = hex_value(settings.aux_type);
    facts.aux_from = settings.aux_from;
    if (settings.read_as == framing::dos_header && contents.fitting_header)
        facts.built_for = contents.fitting_header;
    else if (contents.file_type == apple::bin_type && contents.aux_type)
        facts.built_for = contents.aux_type;
    facts.typed_by_the_file = contents.file_type.has_value();
    if (settings.read_as == framing::whole_file)
        facts.kept_header = contents.fitting_header;
    facts.length = contents.content.length;
    facts.converted_to_text = settings.text != text_conversion::none;
    facts.dos_3_3_text = settings.text == text_conversion::dos_3_3;
    return facts;
}

std::string quoted(std::string_view name)
{
    std::string text(1, '"');
    text.append(name).push_back('"');
    return text;
}

std::string bin_range_words(const apple::copy_facts& facts)
{
    const apple::address_range occupied = apple::bin_range(facts);
    std::string overlapped;
    bool refused = false;
    for (const apple::memory_region* region : apple::regions_overlapped(occupied)) {
        overlapped.append(overlapped.empty() ? "" : ", ").append(region->words);
        refused |= region->refused;
    }
    std::string message = "a BIN of " + std::to_string(facts.length) + " bytes at " + address_text(occupied.first) +
                          " occupies " + address_text(occupied.first) + "-" + address_text(occupied.last) +
                          ", which overlaps " + overlapped;
    message += refused ? ", so BRUN and BLOAD under BASIC.SYSTEM refuse it (NO BUFFERS AVAILABLE)"
                       : ": BLOAD takes it, but the load breaks BASIC.SYSTEM";
    return message + "; load it within $0800-$95FF (or $0200-$03FF), or, if a program of its own reads it in, "
                     "tag it -a0000";
}

/// The warning a broken rule is owed.
std::string rule_words(apple::copy_rule rule, const apple::copy_facts& facts)
{
    switch (rule) {
    case apple::copy_rule::not_a_dos_3_3_name:
        return quoted(facts.name) + " is not a DOS 3.3 name (1 to 30 characters, the first at @ or above, no "
                                    "comma), so DOS 3.3 cannot name the file; rename the input, e.g. to " +
               apple::dos_3_3_name_from(facts.name);
    case apple::copy_rule::not_a_prodos_name:
        return quoted(facts.name) + " is not a ProDOS name (1 to 15 letters, digits and dots, a letter first), so "
                                    "cadius refuses it and CiderPress II changes it on the way in; rename the input, "
                                    "e.g. to " +
               apple::prodos_name_from(facts.name);
    case apple::copy_rule::sys_built_elsewhere:
        return "ProDOS loads a system program (FF) at $2000 and starts it there, whatever its aux type, but this one "
               "is built for " + address_text(*facts.built_for) +
               " and will crash; assemble it for $2000, or tag it as a BIN with +b";
    case apple::copy_rule::sys_given_elsewhere:
        return "ProDOS starts every system program (FF) at $2000, whatever its aux type, so a program built for " +
               address_text(*facts.aux_type) +
               ", as -a says, will crash; assemble it for $2000 and tag it -a2000, or tag it as a BIN with +b";
    case apple::copy_rule::sys_too_large:
        return "a system program of " + std::to_string(facts.length) +
               " bytes does not start at boot: the ProDOS 8 boot loader (1.9 and later) takes at most 40703 bytes "
               "($2000-$BEFE) and otherwise says ** System program too large **; make it smaller, or have it load "
               "the rest itself";
    case apple::copy_rule::bin_outside_bload:
        return bin_range_words(facts);
    case apple::copy_rule::bin_without_address:
        return "the copy has no load address (aux type 0000), so BRUN would load it at $0000; give its load address "
               "with -a, as in -a0803, or -a0000 if a program of its own loads it";
    case apple::copy_rule::keeps_a_header:
        return "the copy keeps the file's 4-byte DOS 3.3 header (load address " + address_text(*facts.kept_header) +
               ") in front of the code, where the Apple II will run it as code; leave out -h to take it off";
    }
    return {};
}

/// What to do about a header doubt, to follow its words.
std::string header_advice(const run_settings& settings, const input_contents& contents)
{
    if (hex_value(settings.file_type) == apple::text_type)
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
    const bool looks_like_an_origin = apple::bload_takes({first_two, first_two});
    return ", so its first four bytes are most likely no header. If " + (looks_like_an_origin ? origin : raw) +
           ". If " + (looks_like_an_origin ? raw : origin);
}

} // namespace

std::string examined_notice(const input_contents& contents)
{
    if (!contents.apple_single)
        return {};
    if (!contents.file_type)
        return "AppleSingle: no ProDOS file type";
    return "AppleSingle: FileType " + type_text(*contents.file_type, 2) + ", Aux Type " +
           type_text(contents.aux_type.value_or(0), 4);
}

std::string refusal_words(const refused_input& refused)
{
    const std::string damaged = "Damaged AppleSingle file: ";
    switch (refused.why) {
    case refusal::input_changed:
        return "File ended before its measured length; it changed while it was read";
    case refusal::apple_single_cut:
        return damaged + "it ends before its count of entries";
    case refusal::apple_single_empty:
        return damaged + "it has no entries";
    case refusal::apple_single_table:
        return damaged + "its table of " + std::to_string(refused.number) + " entries reaches past the end of the file";
    case refusal::apple_single_entry:
        return damaged + "entry " + std::to_string(refused.number) + " reaches past the end of the file";
    case refusal::apple_single_info:
        return damaged + "its ProDOS file info is shorter than 8 bytes";
    case refusal::apple_single_shrunk:
        return damaged + "it ended while it was read";
    }
    return {};
}

void warn_of_header_doubt(const run_settings& settings, reporter& out, const input_contents& contents)
{
    std::string doubt;
    if (contents.segments > 0) {
        doubt = "the file holds " + std::to_string(contents.segments) +
                " segments, each with its own 4-byte header; the copy keeps the later headers in the program";
    } else if (contents.stated_length) {
        const std::int64_t stated = *contents.stated_length;
        const std::int64_t present = contents.content.length;
        doubt = "the header gives a length of " + std::to_string(stated) + " but " + std::to_string(present) +
                (present == 1 ? " byte follows" : " bytes follow");
        if (stated < present)
            doubt += ": the file is longer than its header says (padding, or data behind the program), and the copy "
                     "keeps all " + std::to_string(present) + " bytes";
    } else {
        return;
    }
    report_warning(out, settings.input_name, doubt + header_advice(settings, contents));
}

void check_copy(const run_settings& settings, reporter& out, const input_contents& contents)
{
    const apple::copy_facts facts = facts_of(settings, contents);
    for (apple::copy_rule rule : apple::broken_rules(facts))
        report_warning(out, settings.input_name, rule_words(rule, facts));
}

void check_text(const run_settings& settings, reporter& out, const input_contents& contents,
                const text_findings& found)
{
    auto in_the_file = [&contents](std::int64_t offset) { return std::to_string(contents.content.offset + offset); };
    const bool utf_8 = found.utf_8 && found.utf_8_pending == 0;
    apple::text_facts facts;
    facts.converted = settings.text != text_conversion::none;
    facts.dos_3_3 = settings.text == text_conversion::dos_3_3;
    facts.byte_order_mark = found.byte_order_mark;
    facts.high_bytes = found.high_bytes > 0;
    facts.utf_8 = utf_8;
    facts.seven_bit_printable = found.seven_bit_printable;
    facts.nul_in_the_copy = found.first_nul >= 0;
    facts.line_feed = found.line_feed;
    for (apple::text_rule rule : apple::broken_text_rules(facts)) {
        switch (rule) {
        case apple::text_rule::line_feeds_unconverted:
            report_warning(out, settings.input_name,
                           "the copy is typed as ProDOS text (04), but its lines end with LF, and ProDOS text ends "
                           "them with CR; give +t to convert them");
            break;
        case apple::text_rule::byte_order_mark:
            report_warning(out, settings.input_name,
                           "the text starts with a UTF-8 byte-order mark (EF BB BF), which comes out as \"o;?\" at "
                           "the start of the copy; save the text without one");
            break;
        case apple::text_rule::not_seven_bit_ascii: {
            const char* effect = facts.dos_3_3 ? "DOS 3.3 text sets bit 7 of every byte, so each comes out as the "
                                                 "ASCII character $80 below it"
                                               : "the copy clears bit 7 of each, so each comes out as the ASCII "
                                                 "character $80 below it";
            report_warning(out, settings.input_name,
                           std::to_string(found.high_bytes) +
                               (found.high_bytes == 1 ? " byte of the text is" : " bytes of the text are") +
                               " not 7-bit ASCII (" + (utf_8 ? "UTF-8, " : "") + "the first at offset " +
                               in_the_file(found.first_high) + "), and " + effect +
                               (utf_8 ? " (e acute, C3 A9, shows as \"C)\")" : "") +
                               "; convert the text to ASCII first, as with iconv -f " + (utf_8 ? "UTF-8" : "LATIN1") +
                               " -t ASCII//TRANSLIT (on Windows, PowerShell's Set-Content -Encoding ascii)");
            break;
        }
        case apple::text_rule::nul_in_dos_3_3_text:
            report_warning(out, settings.input_name,
                           "the copy holds $00 bytes (from a $00 or $80 in the text, the first at offset " +
                               in_the_file(found.first_nul) +
                               "), and DOS 3.3 reads a text file only up to its first $00; remove them from the text");
            break;
        }
    }
}
