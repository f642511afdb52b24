// The words for each finding: what the Apple II (or the disk-image tool)
// does, and what to do about it. Which rule a copy breaks is the Apple II
// rules' to say (apple/), what the input holds the steps'; only the words
// are written here.
#include "front/findings.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <span>

#include "apple/apple_ii.h"
#include "apple/applesoft_run.h"
#include "convert/applesoft.h"
#include "convert/tag.h"
#include "convert/transfer.h"
#include "front/files.h"
#include "front/options.h"

namespace {

/// `value` as "$" and at least four uppercase hex digits, as Apple II
/// addresses are written.
std::string address_text(std::uint64_t value)
{
    // Room for "$", the sixteen digits a 64-bit value can need and the terminating NUL. The width
    // of four is a minimum, so $803 prints as "$0803" while an address past the top of memory
    // still shows in full, as $10000 does.
    char text[24];
    std::snprintf(text, sizeof text, "$%04llX", static_cast<unsigned long long>(value));
    return text;
}

// Serves the rule words, which pass a name. The overload further down takes a std::string and
// writes the same quotes.
std::string quoted(std::string_view name)
{
    // Built with the count-and-character constructor, giving a string of one quote mark. append
    // returns the string itself, which lets push_back close the quotes in the same statement.
    std::string text(1, '"');
    text.append(name).push_back('"');
    return text;
}

/// What a file or fork of `length` bytes is told, past what ProDOS holds.
std::string too_large_words(const std::string& what, std::int64_t length)
{
    // `what` is the subject of the sentence and has to read well before "is": the callers pass
    // "the copy", "its resource fork" and "the converted copy".
    return what + " is " + std::to_string(length) +
           " bytes, and a ProDOS file holds at most " + std::to_string(apple::prodos_largest_file) +
           " (its length is 24 bits), so no ProDOS disk image or archive takes it whole; split it";
}

/// Where BRUN and BLOAD load a BIN, as the warnings name it: "$0800-$95FF
/// (or $0200-$03FF)".
std::string bload_ranges_words()
{
    // The words rest on the order of the table: entry 1 is named first as the main range, and
    // entry 0 goes in the parentheses as the low one. Reordering apple::bload_ranges would swap
    // them in the warnings that quote them.
    const apple::address_range& main = apple::bload_ranges[1];
    const apple::address_range& low = apple::bload_ranges[0];
    return address_text(main.first) + "-" + address_text(main.last) + " (or " + address_text(low.first) + "-" +
           address_text(low.last) + ")";
}

/// The highest address, "$FFFF".
std::string top_words()
{
    // memory_end is one past the last address, as the comparison with occupied.last in
    // bin_range_words also takes it, so the last address there is lies one below.
    return address_text(apple::memory_end - 1);
}

// Words for a BIN that does not fit where BLOAD may put it. Running past the top of memory is
// answered first and alone; otherwise the regions it touches are named, and whether one of them is
// refused decides what the warning says will happen.
std::string bin_range_words(const apple::copy_facts& facts)
{
    // The range is inclusive: `last` is the address of the final byte, not the one after it. That
    // is why reaching memory_end itself already counts as past the top.
    const apple::address_range occupied = apple::bin_range(facts);
    if (occupied.last >= apple::memory_end)
        return "a BIN of " + std::to_string(facts.length) + " bytes at " + address_text(occupied.first) +
               " reaches past " + top_words() + ", the top of the Apple II's memory, so BRUN and BLOAD refuse it; "
               "load it within " + bload_ranges_words() + ", or, if a program of its own reads it in, tag it -a0000";
    // Collects the words of each region the BIN touches, with ", " in front of all but the first,
    // so that a single warning covers the whole overlap.
    std::string overlapped;
    bool refused = false;
    for (const apple::memory_region* region : apple::regions_overlapped(occupied)) {
        overlapped.append(overlapped.empty() ? "" : ", ").append(region->words);
        // One refused region is enough for the whole load. A BIN that touches a region BLOAD
        // tolerates and another it refuses must get the refusal wording, so the flag is gathered
        // over the whole loop and read only after it.
        refused |= region->refused;
    }
    std::string message = "a BIN of " + std::to_string(facts.length) + " bytes at " + address_text(occupied.first) +
                          " occupies " + address_text(occupied.first) + "-" + address_text(occupied.last) +
                          ", which overlaps " + overlapped;
    // The two endings predict different things: a refusal at once, or a load that succeeds and
    // makes later file commands fail. The advice that follows is the same for both.
    message += refused ? ", so BRUN and BLOAD under BASIC.SYSTEM refuse it (NO BUFFERS AVAILABLE)"
                       : ": BLOAD takes it, but BASIC.SYSTEM's later file commands use those buffers, and may "
                         "fail once the load has written there";
    return message + "; load it within " + bload_ranges_words() +
           ", or, if a program of its own reads it in, tag it -a0000";
}

/// The warning a broken rule is owed.
std::string rule_words(apple::copy_rule rule, const apple::copy_facts& facts)
{
    // Each case returns, so the order of the cases has no effect. Those that dereference an
    // optional (built_for, aux_type, kept_header) need the rule to be given only for facts that
    // hold the value, so a new rule that reads one must keep to that as well.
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
        return "ProDOS loads a system program (FF) at " + address_text(apple::sys_address) +
               " and starts it there, whatever its aux type, but this one is built for " +
               address_text(*facts.built_for) + " and will crash; assemble it for " + address_text(apple::sys_address) +
               ", or tag it as a BIN with +b";
    // Differs from the case above in where the address came from: there it is what the program is
    // built for, here it is the aux type given with -a. The advice therefore spells out the -a
    // option, whose digits type_text writes without the "$" that address_text puts in front.
    case apple::copy_rule::sys_given_elsewhere:
        return "ProDOS starts every system program (FF) at " + address_text(apple::sys_address) +
               ", whatever its aux type, so a program built for " + address_text(*facts.aux_type) +
               ", as -a says, will crash; assemble it for " + address_text(apple::sys_address) + " and tag it -a" +
               type_text(apple::sys_address, 4) + ", or tag it as a BIN with +b";
    case apple::copy_rule::sys_too_large:
        // sys_refused_length is the first length that is refused, so the largest accepted is one
        // less, and its last byte lies two below start plus refused length. With a start of $2000
        // and a refused length of $101, $100 bytes would fit, at $2000-$20FF, and $2000 + $101 - 2
        // is $20FF.
        return "a system program of " + std::to_string(facts.length) +
               " bytes does not start at boot: the ProDOS 8 boot loader (1.9 and later) takes at most " +
               std::to_string(apple::sys_refused_length - 1) + " bytes (" + address_text(apple::sys_address) + "-" +
               address_text(apple::sys_address + apple::sys_refused_length - 2) +
               ") and otherwise says ** System program too large **; make it smaller, or have it load the rest "
               "itself";
    case apple::copy_rule::bin_outside_bload:
        return bin_range_words(facts);
    case apple::copy_rule::bin_without_address:
        return "the copy has no load address (aux type 0000), so BRUN would load it at $0000; give its load address "
               "with -a, as in -a0803, or -a0000 if a program of its own loads it";
    case apple::copy_rule::keeps_a_header:
        return "the copy keeps the file's 4-byte DOS 3.3 header (load address " + address_text(*facts.kept_header) +
               ") in front of the code, where the Apple II will run it as code; leave out -h to take it off";
    case apple::copy_rule::keeps_apple_single:
        return "the copy keeps the file's AppleSingle wrapper (" + std::to_string(facts.kept_wrapper) +
               " bytes) in front of the code, where the Apple II will run it as code; leave out -h to take it off "
               "(the type and aux type then come from the file)";
    case apple::copy_rule::too_large_for_prodos:
        return too_large_words("the copy", facts.length);
    case apple::copy_rule::resource_too_large:
        return too_large_words("its resource fork", facts.resource_length);
    case apple::copy_rule::basic_stored_elsewhere:
        return "the copy is an Applesoft program stored for " + address_text(apple::basic_start) +
               " (its links chain from there), but its aux type is " + address_text(*facts.aux_type) +
               ", the address it is taken as saved from; give -a0801";
    // A missing aux type is worded as basic_start, so the address named in the warning is there
    // whether or not one was set.
    case apple::copy_rule::basic_not_stored:
        return "the copy is typed as an Applesoft program (FC), but its bytes are no program in the form the Apple "
               "II stores (links that chain from " + address_text(facts.aux_type.value_or(apple::basic_start)) +
               " to a 00 00 end link): it is a listing or other text, or a DOS 3.3 A file with its 2-byte length "
               "in front, and the Apple II will list garbage; give --applesoft to tokenize a listing";
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, which
    // lets a compiler that checks switches point out a rule added without words.
    return {};
}

/// The four bytes a header was read from, as text ("10 H", a line end as
/// \n or \r), when each is printable ASCII or a line end; empty when not.
std::string header_as_text(const input_contents& contents)
{
    // Both halves of the header are needed to rebuild its four bytes. Without them the result is
    // empty, which header_advice takes as "not text".
    if (!contents.load_address || !contents.stated_length)
        return {};
    // Widened to 32 bits so that the four expressions in the loop's braces have one type, as the
    // deduction of an initializer list requires.
    const std::uint32_t address = *contents.load_address;
    const auto length = static_cast<std::uint32_t>(*contents.stated_length);
    std::string shown;
    // The header holds two little-endian words, so taking the low byte of each first gives the
    // bytes back in file order. A file that starts "10 H" (31 30 20 48) was read as address $3031
    // and length $4820, and comes out here as 31, 30, 20, 48.
    for (std::uint32_t byte : {address & 0xFF, address >> 8, length & 0xFF, length >> 8 & 0xFF}) {
        // A line end is written as a backslash and a letter, so that the warning quoting it stays
        // on one line.
        if (byte == '\n' || byte == '\r')
            shown += byte == '\n' ? "\\n" : "\\r";
        else if (byte >= 0x20 && byte < 0x7F)
            shown += static_cast<char>(byte);
        else
            return {};
    }
    return shown;
}

/// What to do about a header doubt, to follow its words.
std::string header_advice(const run_settings& settings, const input_contents& contents)
{
    // Each text returned here starts with its own punctuation, because warn_of_header_doubt
    // appends it directly to the doubt. The type is compared as a number, so "4" and "04" both
    // match, and a type that is not hex gives an empty optional, which equals no type.
    if (hex_value(settings.file_type) == apple::text_type)
        return "; a text has no header and no load address: give +t to convert it, or -h -t04 to copy it as it is";
    std::string type_option = type_option_for(settings.file_type);
    // An aux type the user gave wins, so the suggested command keeps it. Without one, a system
    // program gets the address ProDOS starts it at, and other types get 0803 as an example.
    std::string aux_type = !settings.aux_type.empty()      ? settings.aux_type
                           : settings.file_type == "ff" ? type_text(apple::sys_address, 4)
                                                        : "0803";
    const std::string options = "-h " + type_option + " -a" + aux_type;
    // Comes before the looks at the first bytes and the length, as warn_of_header_doubt also asks
    // about segments first. The doubt and the advice joined to it then speak of the same thing.
    if (contents.segments > 0)
        return ". Have the assembler write one image (dasm -f3, then " + options + "; 64tass --apple-ii)";
    // `head` is not empty inside this block, so head[0] can be read without a further test.
    if (std::string head = header_as_text(contents); !head.empty()) {
        // A leading line number makes it a BASIC listing.
        if (head[0] >= '0' && head[0] <= '9')
            return "; its first four bytes are text, \"" + head +
                   "\", so the file is most likely an Applesoft listing: give --applesoft to tokenize it (or +t "
                   "for a text)";
        return "; its first four bytes are text, \"" + head +
               "\", so the file is most likely a text: give +t to convert it to ProDOS text";
    }
    // Written without a leading "if", so that it can follow "; if " as well as ". If " in the
    // sentences below. `origin` is cut the same way.
    const std::string raw = "the file has no header, give -h with its type and load address, as in " + options;
    // A shorter length field loses nothing: the copy keeps every byte.
    if (contents.stated_length.value_or(0) < contents.content.length)
        return "; if " + raw;
    // The other reading of a header whose length reaches past the end of the file: only the first
    // two bytes are an address, and the two after them, taken for a length, are already code.
    const std::string origin =
        "it starts with a 2-byte load address (ACME's cbm format, its default when !to names none; dasm -f1; "
        "64tass without --apple-ii), the copy loses 2 bytes of code: have the assembler write the 4-byte header "
        "(ACME apple, dasm -f2, 64tass --apple-ii)";
    // A 2-byte origin's first two bytes are a load address, and its code
    // follows at once: the length field is code, and reaches past the file.
    const std::uint16_t first_two = contents.load_address.value_or(0);
    // Asks about a range of a single byte at the first word of the file. A file starting 00 08
    // gives $0800, which lies in the main BLOAD range, so the 2-byte origin is the likelier story.
    // One starting 4C 00 gives $004C, which lies in neither range, so the file more likely has no
    // header.
    const bool looks_like_an_origin = apple::bload_takes({first_two, first_two});
    // Both explanations are given, the likelier first, because four bytes cannot settle which one
    // is true.
    return ", so its first four bytes are most likely no header. If " + (looks_like_an_origin ? origin : raw) +
           ". If " + (looks_like_an_origin ? raw : origin);
}

/// What to say of `count` bytes of a text that are not 7-bit ASCII, the
/// first at `first`, and what becomes of them (`effect`).
std::string not_ascii_words(std::int64_t count, const std::string& first, bool utf_8, const char* effect,
                            const text_findings& found)
{
    // The file's own first such character: its bytes, and each as the
    // Apple II shows it, bit 7 aside.
    std::string bytes;
    // Gathers what the Apple II will show in place of the one character, beside `bytes`, which
    // gathers what the file holds. For C3 A9 the two become C3 A9 and "C" and ")".
    std::string shown;
    bool nul = false;
    // A length of 0 means the transfer kept no character. The loop then does nothing, and the
    // parenthesis about the first character is left out below.
    for (int index = 0; index < found.first_character_length; ++index) {
        const std::uint8_t byte = found.first_character[index];
        // Dropping bit 7 is what makes a multi-byte character come out as several unrelated ones:
        // C3 becomes 43, a "C", and A9 becomes 29, a ")".
        const std::uint8_t low = byte & 0x7F;
        // One buffer serves both formats in turn. The longest text in it is a blank or "$" and two
        // digits, with the NUL after them.
        char hex[8];
        std::snprintf(hex, sizeof hex, "%s%02X", index == 0 ? "" : " ", static_cast<unsigned>(byte));
        bytes += hex;
        std::snprintf(hex, sizeof hex, "$%02X", static_cast<unsigned>(low));
        // A code that prints is shown as the character in quotes, and a control code or DEL as its
        // hex value, read from `hex` as the line above has just left it.
        const std::string each = low >= 0x20 && low < 0x7F ? std::string("\"") + static_cast<char>(low) + "\"" : hex;
        // Any byte of the character may be the one that turns into a NUL. In E2 80 94 it is the
        // middle one, since 80 without bit 7 is 00, so the flag has to be gathered over all of
        // them.
        nul |= low == 0;
        // Nothing goes before the first, " and " before the last, and a comma before those
        // between, so that E2 80 94 reads "b", $00 and $14.
        shown += (index == 0 ? "" : index + 1 == found.first_character_length ? " and " : ", ") + each;
    }
    const std::string character =
        found.first_character_length == 0
            ? std::string()
            : " (the first, " + bytes + ", shows as " + shown +
                  (nul ? ": a NUL inside the Apple II text, where one character of " +
                             std::to_string(found.first_character_length) + " bytes was"
                       : "") +
                  ")";
    // `first` arrives already counted from the start of the file, as check_text adds the offset of
    // the content. The encoding named for iconv follows `utf_8`: bytes that are not valid UTF-8
    // are taken as LATIN1.
    return std::to_string(count) + (count == 1 ? " byte of the text is" : " bytes of the text are") +
           " not 7-bit ASCII (" + (utf_8 ? "UTF-8, " : "") + "the first at offset " + first + "), and " + effect +
           character + "; convert the text to ASCII first, as with iconv -f " + (utf_8 ? "UTF-8" : "LATIN1") +
           " -t ASCII//TRANSLIT (on Windows, PowerShell's Set-Content -Encoding ascii)";
}

/// The line a finding is about: its number, or its line in the text.
std::string line_named(const listing_finding& finding)
{
    // The line's own number is preferred, as that is what the user sees in the listing. A line
    // without one can only be found by counting lines of the text, and the words say which of the
    // two is meant.
    return finding.number.empty() ? "line " + std::to_string(finding.text_line) + " of the text"
                                  : "line " + finding.number;
}

/// A control character as a warning names it.
std::string control_named(std::int64_t byte)
{
    // Enough for the control codes it is given: "$", two digits and the NUL.
    char text[8];
    std::snprintf(text, sizeof text, "$%02X", static_cast<unsigned>(byte));
    return std::string(text) + (byte == 9 ? ", a TAB" : "");
}

/// The warning a finding of the listing is owed.
std::string listing_words(const listing_finding& finding)
{
    const std::string line = line_named(finding);
    // finding.value means something else for each doubt: the byte a line without a number starts
    // with, the count of characters in a line too long, the number of the earlier line when the
    // order is wrong, and the byte itself for a control character. Read it only together with the
    // doubt.
    switch (finding.doubt) {
    case listing_doubt::number_too_high: {
        const std::string highest = std::to_string(apple::highest_line_number);
        // The length is tested first, which keeps std::stoul to six characters, too few to
        // overflow. A longer number skips the comparison and gets the plain wording below.
        if (finding.number.size() == 6 && std::stoul(finding.number) >= apple::line_entry_runs_on_from &&
            std::stoul(finding.number) <= apple::line_entry_runs_on_to)
            return line + ": a line number above " + highest + ", which the Apple II's line entry, from " +
                   std::to_string(apple::line_entry_runs_on_from) + " to " +
                   std::to_string(apple::line_entry_runs_on_to) +
                   ", does not refuse with a SYNTAX ERROR but runs on into other code, which stops at a BRK; nothing "
                   "of the line is stored, so it is left out: number it " + highest + " or below";
        return line + ": a line number above " + highest + " is a SYNTAX ERROR on the Apple II, which stores nothing "
               "of the line, so it is left out; number it " + highest + " or below";
    }
    case listing_doubt::no_number:
        // The parenthesis appears only when the line starts with a control character, the case
        // where it may look numbered on screen. A TAB in front of the 10 is an example: value is
        // 9, and the words name it as "$09, a TAB".
        return line + " has no line number" +
               (finding.value < 0x20 ? " (it starts with " + control_named(finding.value) +
                                           ", which Applesoft does not pass over as it does a blank)"
                                     : std::string()) +
               ", so an EXEC of the listing would run it at once, not store it; it is left out: number it, or "
               "remove it";
    case listing_doubt::too_long:
        return line + ": " + std::to_string(finding.value) +
               " characters, and Applesoft takes " + std::to_string(apple::applesoft_line_limit) +
               " at most (its number and blanks included): the rest is cut off, "
               "as typing it would be; split the line";
    case listing_doubt::number_again:
        return line + " is given again: the later line replaces the earlier, which is lost; give each line a "
                      "number of its own";
    case listing_doubt::out_of_order:
        // Here `value` is a line number, that of the line which stood before this one in the text
        // although its number is higher.
        return line + " comes after line " + std::to_string(finding.value) +
               " in the text, and Applesoft keeps its lines in order of number: the program is sorted so, as LIST "
               "will show it";
    case listing_doubt::deletes:
        return line + ": a line number with nothing after it deletes the line of that number, as typing it does; "
                      "remove it unless that is meant";
    case listing_doubt::keyword_in_name:
        // `word` is the name as the listing has it, and `reading` is how Applesoft splits it up
        // around the keyword it finds.
        return line + ": Applesoft reads the name " + finding.word + " as " + finding.reading +
               ", for it finds its keywords even inside names; rename it so that it holds none (Applesoft tells names "
               "apart by their first two letters)";
    case listing_doubt::control_character:
        return line + ": a control character (" + control_named(finding.value) +
               ") outside quotes, which Applesoft keeps in the line and refuses when it runs (SYNTAX ERROR); "
               "remove it";
    case listing_doubt::nul_ends_line:
        return line + ": a $00 byte, where Applesoft ends the line, so what follows it is lost; remove it";
    }
    return {};
}


/// The bytes of a stored line from `from` to `to` as LIST shows them: each
/// keyword with a blank on either side, blanks run together, none at
/// either end; a byte LIST would not show as a character shown as '?'.
std::string as_listed(std::span<const std::uint8_t> body, std::size_t from, std::size_t to)
{
    std::string shown;
    // Adds a blank only where one is missing, and none at the start, so two keywords in a row are
    // parted by one blank and a leading keyword has none before it.
    auto blank = [&shown] {
        if (!shown.empty() && shown.back() != ' ')
            shown += ' ';
    };
    // Both limits are tested because `to` may lie past the bytes of the line. When `from` is at or
    // past either limit, the result is empty.
    for (std::size_t at = from; at < to && at < body.size(); ++at) {
        const std::uint8_t c = body[at];
        // applesoft_keyword gives an empty view for a byte that is no token, which is what tells
        // tokens from characters here. The bytes BA 22 48 49 22 become PRINT "HI".
        if (std::string_view keyword = applesoft_keyword(c); !keyword.empty()) {
            blank();
            shown += keyword;
            shown += ' ';
        } else {
            shown += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
        }
    }
    // A keyword at the end leaves the blank it put behind itself. Removing it also makes a stretch
    // of nothing but blanks empty, which run_fault_words reads as the end of the statement.
    while (!shown.empty() && shown.back() == ' ')
        shown.pop_back();
    return shown;
}

/// Why a line stops with ?SYNTAX ERROR, where a keyword made of letters
/// stands at the stop: Applesoft found it inside a name or across a blank.
std::string keyword_read_there(std::span<const std::uint8_t> body, std::size_t stop)
{
    // The stop may be just past the last byte, when the statement ends too soon. The 0 used then
    // is no token, so no keyword is found and nothing is added.
    const std::uint8_t c = stop < body.size() ? body[stop] : 0;
    const std::string_view keyword = applesoft_keyword(c);
    // Only a keyword of letters alone can form by accident within a name or over a blank. An
    // operator such as +, or a keyword with a sign in it such as TAB( or CHR$, is left without
    // this explanation.
    if (keyword.empty() || !std::all_of(keyword.begin(), keyword.end(), [](char k) { return k >= 'A' && k <= 'Z'; }))
        return {};
    // Accepts digits too, since an Applesoft name may hold them after its first letter. The test
    // against the size comes first and guards the reads.
    auto letter = [&body](std::size_t at) {
        return at < body.size() && ((body[at] >= 'A' && body[at] <= 'Z') || (body[at] >= '0' && body[at] <= '9'));
    };
    // A name ending in A before THEN: "A THEN" is read "AT HEN".
    if (c == apple::token::at && stop + 3 < body.size() && body[stop + 1] == 'H' && body[stop + 2] == 'E' &&
        body[stop + 3] == 'N') {
        // Walks back from the AT token to the start of the name it broke. What is left in the line
        // is the name without its final A, which went into the keyword.
        std::size_t first = stop;
        while (first > 0 && letter(first - 1))
            --first;
        // For BA THEN the stored line holds B, the token AT and HEN, so `before` is "B", the name
        // is given back as "BA" and the reading is "B AT HEN". For A THEN, `before` is empty.
        std::string before(body.begin() + static_cast<std::ptrdiff_t>(first),
                           body.begin() + static_cast<std::ptrdiff_t>(stop));
        std::string name = before;
        name += 'A';
        std::string read = before;
        // The blank parts the rest of the name from AT. A name of the single letter A leaves
        // nothing in front, and the reading must not start with a blank.
        if (!read.empty())
            read += ' ';
        read += "AT HEN";
        return ": " + name + " THEN is read " + read + ", for Applesoft finds its keywords across blanks; put " + name +
               " on the other side of the comparison, or in parentheses, (" + name + ") THEN";
    }
    return ": Applesoft reads the keyword " + std::string(keyword) +
           " there, found inside a name or across a blank; rename the name so that no keyword forms in it or with "
           "what follows it, or put it in parentheses";
}

/// `text` in double quotes.
std::string quoted(std::string text)
{
    // The parameter is the function's own string, so it can be changed in place. A std::string
    // argument matches this overload exactly and is taken here rather than by the string_view one,
    // which would need a conversion.
    text.insert(text.begin(), '"');
    text += '"';
    return text;
}

/// Whether `a` becomes `b` by one letter changed, added or left out, or
/// two neighbours swapped: a typing slip.
bool one_slip_apart(std::string_view a, std::string_view b)
{
    // Puts the shorter word in `a`, so that a letter left out and a letter added become one case.
    // Only the local views are swapped.
    if (a.size() > b.size())
        std::swap(a, b);
    if (b.size() - a.size() > 1)
        return false;
    // The length of the common start. A single slip has to lie right there, so the comparisons
    // that follow only check that the remainders agree once it is stepped over.
    std::size_t same = 0;
    while (same < a.size() && a[same] == b[same])
        ++same;
    if (a.size() == b.size()) {
        // Equal words have no slip between them, and the answer is no: a word that is a keyword
        // needs no correction.
        if (same == a.size())
            return false;
        // One changed, or two swapped.
        const bool swapped = same + 1 < a.size() && a[same] == b[same + 1] && a[same + 1] == b[same] &&
                             a.substr(same + 2) == b.substr(same + 2);
        // For GOSUP and GOSUB, `same` is 4, and what follows the changed letter is empty in both,
        // so they match. PRITN and PRINT part at 3 with T and N crossed, which the swap test
        // accepts. same + 1 is at most the size, where substr still gives an empty view.
        return swapped || a.substr(same + 1) == b.substr(same + 1);
    }
    // `b` has one letter more, and skipping it must make the rest agree. INPUT and INPUUT part at
    // 4, leaving "T" in both. When `a` is the whole start of `b`, both remainders are empty and
    // match.
    return a.substr(same) == b.substr(same + 1);
}

/// What to say of a statement that starts, in the listing, with a word one
/// slip away from a statement's keyword (PRITN, INPUUT, GOSUP), where the
/// word is no name being given a value; empty when none.
std::string likely_keyword(const line_source& source, std::size_t statement)
{
    const std::string_view text(source.text);
    // source_column counts columns from 1, as the warnings show them, so one is taken off to index
    // the text.
    std::size_t at = static_cast<std::size_t>(source_column(source, statement) - 1);
    std::string word;
    // The word is read from the listing rather than from the stored line, where keywords inside it
    // may already be tokens. The casts to unsigned char are needed because std::isalpha and
    // std::toupper are undefined for negative values.
    for (; at < text.size() && std::isalpha(static_cast<unsigned char>(text[at])); ++at)
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(text[at])));
    while (at < text.size() && text[at] == ' ')
        ++at;
    // Words under three letters are passed over, since one slip would turn them into too many
    // others. A following =, (, $ or % marks a variable: PRITN = 5 is an assignment to a name,
    // while PRITN X is likely a mistyped PRINT.
    if (word.size() < 3 || (at < text.size() && std::string_view("=($%").find(text[at]) != std::string_view::npos))
        return {};
    // The statements' keywords, END to NEW.
    for (std::uint8_t token = 0x80; token < 0xC0; ++token) {
        const std::string_view keyword = applesoft_keyword(token);
        // The first keyword one slip away, in the order of the tokens, is the one suggested, even
        // if a later one would fit as well. Short keywords such as IF and ON are skipped for the
        // same reason as short words.
        if (keyword.size() >= 3 && one_slip_apart(word, keyword))
            return ": " + word + " is no keyword; " + std::string(keyword) + " was likely meant";
    }
    return {};
}

/// The warning for a line the Apple II stops on; `readings`, what the
/// name warnings of that line said of it; `source`, where the line came
/// from in the listing, when known.
std::string run_fault_words(std::span<const std::uint8_t> stored, const apple::run_fault& fault,
                            const std::string& readings, const line_source* source)
{
    // The fault's statement, statement_end and stop count from the start of this body, not of the
    // whole program, so they may be used only with this span.
    const std::span<const std::uint8_t> body = stored.subspan(fault.body, fault.body_length);
    const std::string statement = quoted(as_listed(body, fault.statement, fault.statement_end));
    const std::string line = "line " + std::to_string(fault.line);
    if (fault.kind == apple::run_fault_kind::undefined_line) {
        const std::string target = "line " + std::to_string(fault.target);
        // ONERR is told apart because there the jump is taken when an error happens. Failing to
        // find the line is an error too, which takes the same jump again. The size is tested
        // first, as a statement may begin at the very end of the body.
        if (body.size() > fault.statement && body[fault.statement] == apple::token::onerr)
            return line + ": " + statement + " sends the first error to " + target +
                   ", which the program does not hold, so the Apple II stops there with ?UNDEF'D STATEMENT ERROR, "
                   "again and again; add " + target + ", or name a line that is there";
        return line + ": " + statement + " jumps to " + target +
               ", which the program does not hold, so the Apple II stops there with ?UNDEF'D STATEMENT ERROR; add " +
               target + ", or name a line that is there";
    }
    // Empty when the ROM stops only after the last byte of the statement. The warning then says
    // "the end of the statement" instead of quoting nothing.
    const std::string rest = as_listed(body, fault.stop, fault.statement_end);
    // Where the ROM stops in a function's body, or in a DATA item, it is
    // another statement that got it there.
    std::string why;
    // A byte of $80 or more is a keyword's token, a lower one is a character, and 0 stands for a
    // statement with nothing in it. The choice of `why` below rests on these three cases.
    const std::uint8_t keyword = body.size() > fault.statement ? body[fault.statement] : 0;
    // Held to the size of the body, so that the iterator never passes its end.
    const auto stop = body.begin() + static_cast<std::ptrdiff_t>(std::min(fault.stop, body.size()));
    // Looks for the "=" token between the start of the statement and the stop. In DEF FN A(X) = X
    // * the stop comes after it, so the fault lies in the function's body. A stop before any "="
    // is a fault in the DEF itself and gets no such explanation.
    const bool in_the_body =
        std::find(body.begin() + static_cast<std::ptrdiff_t>(fault.statement), stop, apple::token::equal) != stop;
    if (keyword == apple::token::def && in_the_body)
        why = ": FN reads a function's body each time the program calls it";
    else if (keyword == apple::token::data)
        why = ": every READ of the program reads a number, and the item is none";
    // A statement of no keyword: a name, or a keyword mistyped.
    if (source != nullptr && why.empty() && keyword != 0 && keyword < 0x80)
        why = likely_keyword(*source, fault.statement);
    // The order of the parts is place, statement, stopping point, then the explanations. The last
    // three may each be empty and bring their own punctuation when they are not, so they can be
    // joined without further tests.
    return line + ": the Apple II stops with ?SYNTAX ERROR when it runs " + statement + ", at " +
           (rest.empty() ? std::string("the end of the statement") : quoted(rest)) + why +
           keyword_read_there(body, fault.stop) + readings;
}

/// Whether the content is AppleSingle that its ProDOS info types as
/// something other than a text.
bool typed_as_program(const input_contents& contents)
{
    // Both optionals have to hold before the type is compared. AppleSingle without ProDOS info
    // does not count as a program here.
    return contents.apple_single && contents.file_type && *contents.file_type != apple::text_type;
}

/// Whether the DOS 3.3 header that fits a listing is only its first four
/// characters ("100 ", say): for a listing, text there is no program's
/// header.
bool header_reads_as_text(const run_settings& settings, const input_contents& contents)
{
    auto printable = [](std::uint64_t byte) { return byte >= 0x20 && byte < 0x7F; };
    // A header that fits exactly gives a length of the file's size less its own four bytes, so the
    // two length bytes can be worked out from the size. A file starting "100 " (31 30 30 20) reads
    // as a header with length $2030, or 8240, and fits only if the file has 8244 bytes.
    const std::uint64_t after_header = static_cast<std::uint64_t>(contents.file_length) - 4;
    // All four bytes have to be printable, and the listing must be meant for the tokenizer.
    // fitting_header is tested before it is dereferenced.
    return settings.applesoft && contents.fitting_header && printable(*contents.fitting_header & 0xFFu) &&
           printable(*contents.fitting_header >> 8) && printable(after_header & 0xFF) &&
           printable(after_header >> 8 & 0xFF);
}

/// What the text rules look at, from the settings, the examination and
/// what the transfer saw.
apple::text_facts text_facts_of(const run_settings& settings, const input_contents& contents,
                                const text_findings& found)
{
    apple::text_facts facts;
    // --applesoft counts as a conversion although settings.text may be none, because the tokenizer
    // reads the input as a text too.
    facts.converted = settings.text != text_conversion::none || settings.applesoft;
    facts.dos_3_3 = settings.text == text_conversion::dos_3_3;
    facts.byte_order_mark = found.byte_order_mark;
    facts.high_bytes = found.high_bytes > 0;
    // A text that ends in the middle of a multi-byte character still has bytes pending and is not
    // called UTF-8, even if everything before fitted.
    facts.utf_8 = found.utf_8 && found.utf_8_pending == 0;
    facts.seven_bit_printable = found.seven_bit_printable;
    // first_nul is an offset, and 0 is a valid one, so "none" is a negative number.
    facts.nul_in_the_copy = found.first_nul >= 0;
    facts.line_feed = found.line_feed;
    // Two signs make it a program: a DOS 3.3 header that fits, unless the file is AppleSingle or
    // the header is only a listing's first characters, or AppleSingle info with a type other than
    // text. Neither matters for a copy taken without a conversion.
    facts.program = facts.converted && ((contents.fitting_header && !contents.apple_single &&
                                         !header_reads_as_text(settings, contents)) ||
                                        typed_as_program(contents));
    facts.written = found.written;
    return facts;
}

/// What to say of a program converted as a text, and what to leave out.
std::string program_not_text_words(const run_settings& settings, const input_contents& contents)
{
    // This repeats the test by which text_facts_of called the file a program. If it fails, the
    // other sign must have held, which is why fitting_header can be dereferenced in the second
    // wording.
    const bool typed_program = typed_as_program(contents);
    const std::string what =
        typed_program ? "it is AppleSingle, typed " + type_text(*contents.file_type, 2) + " at " +
                            address_text(contents.aux_type.value_or(0)) + " by its ProDOS info"
                      : "it starts with a DOS 3.3 header that fits it exactly (a program at " +
                            address_text(*contents.fitting_header) + ")";
    // Names the option that asked for the conversion, as the settings keep it, or "the conversion"
    // when none is kept. The same words serve twice in the sentence.
    const std::string asked = settings.conversion_option.empty() ? "the conversion" : settings.conversion_option;
    return "the file is a program, not a text: " + what + ", and " + asked +
           " turns its code into garbage; leave out " + asked +
           (typed_program ? ", and the type comes from the file"
                          : ", and the header is taken off and the copy typed BIN");
}

/// The tokenizer's findings on the listing, each as its warning, but a
/// name warning of a line the ROM stops on, which joins that line's entry
/// in `readings` instead.
void tell_listing_findings(const run_settings& settings, reporter& out, const applesoft_program& program,
                           std::map<std::string, std::string>& readings)
{
    // Each finding goes one of two ways: out at once as a warning with its line in the text, or
    // into `readings`, to be told with the fault that stops the line.
    for (const listing_finding& finding : program.findings) {
        // As the program numbers its lines (no leading zeros); a number
        // too long for any line is no line of it.
        const std::string number =
            finding.number.empty() || finding.number.size() > 9 ? std::string() : std::to_string(std::stoul(finding.number));
        // The key is written as the program writes its line numbers, so "0010" looks for "10". At
        // most nine digits reach std::stoul, and 999999999 fits an unsigned long of 32 bits. find
        // is used rather than [], which would add an entry for each line looked up.
        auto joined = readings.find(number);
        if (finding.doubt == listing_doubt::keyword_in_name && !finding.number.empty() && joined != readings.end())
            joined->second += "; Applesoft reads the name " + finding.word + " as " + finding.reading;
        else
            report_warning_at(out, settings.input_name, finding.text_line, 1, listing_words(finding));
    }
    // The tokenizer has already limited its list and only gives the count of the rest.
    if (program.findings_left_out > 0)
        report_warning(out, settings.input_name,
                       std::to_string(program.findings_left_out) + " more such warnings of the listing are not shown");
}

/// What stops each line when it runs, as a warning, with the name readings
/// of the line joined to it; a hundred at most, and how many more.
void tell_run_faults(const run_settings& settings, reporter& out, const applesoft_program& program,
                     const std::vector<apple::run_fault>& faults, std::map<std::string, std::string>& readings)
{
    const std::span<const std::uint8_t> stored(program.stored);
    // Counts the faults that deserve a warning, shown or not, so that the number left out can be
    // told at the end.
    std::size_t told = 0;
    for (const apple::run_fault& fault : faults) {
        // A control character there has had its warning already.
        const std::size_t at = fault.body + fault.stop;
        // The stop has to lie inside the body before stored[at] is read: a stop at the end of one
        // line would otherwise look at the bytes of the next.
        if (fault.kind == apple::run_fault_kind::syntax_error && fault.stop < fault.body_length && stored[at] < 0x20)
            continue;
        // The count goes up even when the warning is held back. With a limit of 100 and 103 faults
        // it ends at 103, and the last line reports 3 more. Leaving the loop here would lose that
        // number.
        if (++told > most_findings)
            continue;
        // The place in the listing: where the ROM stops, or the statement
        // whose jump is missing its line.
        auto source = std::lower_bound(
            program.sources.begin(), program.sources.end(), fault.body,
            [](const line_source& each, std::size_t body) { return each.stored_body < body; });
        // lower_bound gives the first source at or after the body, which may belong to a later
        // line. Only an exact match is the fault's own line, and without one the warning goes out
        // with no place in the text.
        const bool placed = source != program.sources.end() && source->stored_body == fault.body;
        // Creates an empty entry for a line that has none, as with a jump to a missing line, so
        // nothing is added to its words.
        const std::string words =
            run_fault_words(stored, fault, readings[std::to_string(fault.line)], placed ? &*source : nullptr);
        if (placed)
            report_warning_at(out, settings.input_name, source->text_line,
                              source_column(*source, fault.kind == apple::run_fault_kind::syntax_error
                                                         ? fault.stop
                                                         : fault.statement),
                              words);
        else
            report_warning(out, settings.input_name, words);
    }
    if (told > most_findings)
        report_warning(out, settings.input_name,
                       std::to_string(told - most_findings) + " more such warnings of the program are not shown");
}

/// The rules `broken` of the program stored from `start`, in their order;
/// one that refuses the program is said last.
void tell_program_rules(const run_settings& settings, reporter& out, std::uint16_t start,
                        const applesoft_program& program, const std::vector<apple::program_rule>& broken)
{
    // Shared by the two rules about size, which put different endings to it.
    const std::string size = "the program is " + std::to_string(program.size) + " bytes from " + address_text(start);
    for (apple::program_rule rule : broken) {
        switch (rule) {
        case apple::program_rule::no_lines:
            report_warning(out, settings.input_name,
                           "the text holds no program line (a line number, then what it does), so the copy is an "
                           "empty program");
            break;
        case apple::program_rule::past_himem:
            // The address named is the one just past the program, and it has to stay below HIMEM,
            // hence the extra 1 in the largest size. From $0801 with HIMEM at $9600, 36350 bytes
            // end at $95FF and are taken, while 36351 end at $9600 and are not.
            report_warning(out, settings.input_name,
                           size + " and ends at " + address_text(start + static_cast<std::uint64_t>(program.size)) +
                               ", not below HIMEM (" + address_text(apple::basic_system_himem) +
                               ") under BASIC.SYSTEM, so LOAD and RUN refuse it (PROGRAM TOO LARGE): from " +
                               address_text(apple::basic_start) + " a program may be " +
                               std::to_string(apple::basic_system_himem - apple::basic_start - 1) +
                               " bytes at most; make it smaller, or have it "
                               "load the rest itself");
            break;
        case apple::program_rule::not_bas:
            report_warning(out, settings.input_name,
                           "the copy is the program tokenized from the listing, but it is typed " + settings.file_type +
                               ", not FC (BAS), so LOAD and RUN under BASIC.SYSTEM do not take it; leave the type to "
                               "--applesoft, or give -tfc");
            break;
        case apple::program_rule::below_basic_start:
            report_warning(out, settings.input_name,
                           "the program is stored for " + address_text(start) +
                               ", below " + address_text(apple::basic_start) +
                               ", where the zero page, the stack or the text page is, not a program; "
                               "leave the aux type to --applesoft, or give -a0801");
            break;
        case apple::program_rule::past_ffff:
            // Goes out as a problem and not as a warning, because here the copy is not written at
            // all.
            report_problem(out, settings.input_name,
                           size + " and would reach past " + top_words() +
                               ", where its 16-bit links cannot point, so it cannot be "
                                  "written; nothing written");
            // Leaves the function, not just the switch: after "nothing written", a remark on the
            // copy would make no sense.
            return;
        }
    }
}

} // namespace

// Gives an empty string for input that is not AppleSingle. Otherwise it tells the ProDOS type and
// aux type in two and four digits, with 0000 for an aux type that is missing, or says that there
// is no type.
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
    // Put before each message but the first, since a file that changed while it was read need not
    // be AppleSingle at all.
    const std::string damaged = "Damaged AppleSingle file: ";
    switch (refused.why) {
    case refusal::input_changed:
        return "File ended before its measured length; it changed while it was read";
    case refusal::apple_single_cut:
        return damaged + "it ends before its count of entries";
    case refusal::apple_single_empty:
        return damaged + "it has no entries";
    case refusal::apple_single_table:
        // refused.number is the count of entries in this message, but the number of a single entry
        // in the next.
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
    // Segments are asked about first, and a stated length only when there are none. With neither
    // there is no doubt, and nothing is written.
    if (contents.segments > 0) {
        doubt = "the file holds " + std::to_string(contents.segments) +
                " segments, each with its own 4-byte header; the copy keeps the later headers in the program";
    } else if (contents.stated_length) {
        // The two lengths are not tested for being equal, so a stated length alone brings the
        // warning. A header that says 300 before 260 bytes gives "a length of 300 but 260 bytes
        // follow", and the advice explains what the file may be instead.
        const std::int64_t stated = *contents.stated_length;
        const std::int64_t present = contents.content.length;
        doubt = "the header gives a length of " + std::to_string(stated) + " but " + std::to_string(present) +
                (present == 1 ? " byte follows" : " bytes follow");
        // Only a length that is too short gets this addition: the extra bytes are kept, so the
        // user is told that nothing is lost. One that is too long is left to the advice.
        if (stated < present)
            doubt += ": the file is longer than its header says (padding, or data behind the program), and the copy "
                     "keeps all " + std::to_string(present) + " bytes";
    } else {
        return;
    }
    report_warning(out, settings.input_name, doubt + header_advice(settings, contents));
}

void check_copy(const run_settings& settings, reporter& out, const apple::copy_facts& facts)
{
    // The warnings come in the order broken_rules gives them, one for each rule, with nothing held
    // back.
    for (apple::copy_rule rule : apple::broken_rules(facts))
        report_warning(out, settings.input_name, rule_words(rule, facts));
}

void check_text(const run_settings& settings, reporter& out, const input_contents& contents,
                const text_findings& found)
{
    // The transfer counts its offsets from the start of the content, while a user looks them up in
    // the file. With content that begins at offset 4, a byte found at 10 is reported at 14.
    auto in_the_file = [&contents](std::int64_t offset) { return std::to_string(contents.content.offset + offset); };
    const apple::text_facts facts = text_facts_of(settings, contents, found);
    for (apple::text_rule rule : apple::broken_text_rules(facts)) {
        switch (rule) {
        case apple::text_rule::line_feeds_unconverted:
            report_warning(out, settings.input_name,
                           "the copy is typed as ProDOS text (04), but its lines end with LF, and ProDOS text ends "
                           "them with CR; give +t to convert them");
            break;
        case apple::text_rule::byte_order_mark:
            // The three characters are the mark's bytes without bit 7: EF becomes 6F, "o", BB
            // becomes 3B, ";", and BF becomes 3F, "?".
            report_warning(out, settings.input_name,
                           "the text starts with a UTF-8 byte-order mark (EF BB BF), which comes out as \"o;?\" at "
                           "the start of the copy; save the text without one");
            break;
        case apple::text_rule::not_seven_bit_ascii: {
            // The applesoft setting is asked first, then DOS 3.3. Both ways of treating bit 7 show
            // the same character, the one $80 below, so $C1 appears as "A" ($41), and only the
            // reason given differs.
            const char* effect = settings.applesoft ? "Applesoft clears bit 7 of each, so each comes out as the ASCII "
                                                      "character $80 below it"
                                 : facts.dos_3_3    ? "DOS 3.3 text sets bit 7 of every byte, so each comes out as the "
                                                      "ASCII character $80 below it"
                                                    : "the copy clears bit 7 of each, so each comes out as the ASCII "
                                                      "character $80 below it";
            report_warning(out, settings.input_name,
                           not_ascii_words(found.high_bytes, in_the_file(found.first_high), facts.utf_8, effect, found));
            break;
        }
        case apple::text_rule::program_not_text:
            report_warning(out, settings.input_name, program_not_text_words(settings, contents));
            break;
        case apple::text_rule::too_large_for_prodos:
            // Measured by what was written, since it is the converted copy that has to fit,
            // whatever the size of the input.
            report_warning(out, settings.input_name, too_large_words("the converted copy", found.written));
            break;
        case apple::text_rule::nul_in_dos_3_3_text:
            report_warning(out, settings.input_name,
                           "the copy holds $00 bytes (from a $00 or $80 in the text, the first at offset " +
                               in_the_file(found.first_nul) +
                               "), and DOS 3.3 reads a text file only up to its first $00; remove them from the text");
            break;
        }
    }
}

void check_listing(const run_settings& settings, reporter& out, const input_contents& contents, std::uint16_t start,
                   const applesoft_program& program, const std::vector<apple::program_rule>& broken)
{
    // One warning a line: what stops a line when it runs says also what
    // the name warnings of the line would.
    const std::vector<apple::run_fault> faults = apple::faults_when_run(program.stored);
    std::map<std::string, std::string> readings;
    // The use of [] makes an empty entry for each line with a syntax error, and
    // tell_listing_findings takes the presence of the entry as the sign to hold a name warning
    // back. A line whose only fault is a missing jump target gets none, so its name warnings go
    // out on their own.
    for (const apple::run_fault& fault : faults)
        if (fault.kind == apple::run_fault_kind::syntax_error)
            readings[std::to_string(fault.line)];
    // Has to run before tell_run_faults, which reads the `readings` filled here. The rules of the
    // whole program come last, as one of them may say that nothing is written.
    tell_listing_findings(settings, out, program, readings);
    tell_run_faults(settings, out, program, faults, readings);
    check_text(settings, out, contents, program.text);
    tell_program_rules(settings, out, start, program, broken);
}

std::string load_words(const apple::load_finding& finding, const std::string& program, const apple::dos_load& load,
                       const std::string& copy_name, const apple::loaded_copy& copy)
{
    // The start of both kinds of message: the line of the program and its command. The kinds about
    // memory go on with `loads`, the one about types with the words at the end.
    const std::string what = program + " line " + std::to_string(load.line) + " (" + load.command + ")";
    const std::string loads = what + " loads " + copy_name + " into " + address_text(finding.first) + "-" +
                              address_text(finding.last) + ", over ";
    // The part of the load that falls on something else, a different range from the whole load
    // named in `loads`.
    const std::string covered = address_text(finding.covered_first) + "-" + address_text(finding.covered_last);
    switch (finding.rule) {
    case apple::load_rule::over_program:
        return loads + "the program itself (" + covered +
               "): the program is overwritten, and what it does after the load is undefined; build the BIN to load "
               "clear of it, above its end and its variables";
    case apple::load_rule::over_variables:
        return loads + "where Applesoft keeps the program's simple variables once it has made them (" + covered +
               ", 7 bytes a name from the program's end up): each overwrites the other; build the BIN to load clear "
               "of them";
    case apple::load_rule::over_arrays:
        return loads + "where Applesoft keeps the program's arrays (" + covered +
               " at the least, after its simple variables): each overwrites the other; build the BIN to load clear "
               "of them";
    case apple::load_rule::over_strings:
        return loads + "where Applesoft keeps the strings the program builds (downward from HIMEM, " +
               address_text(apple::basic_system_himem) + ", the first at " + address_text(finding.covered_first) +
               "): the load overwrites them; build the BIN to end well below HIMEM";
    // The only rule that leaves the switch: its words depend on the command as well and are put
    // together below.
    case apple::load_rule::type_refused:
        break;
    }
    const char* takes = "";
    switch (load.verb) {
    case apple::load_verb::brun:
        takes = "a BIN (06) or a SYS (FF)";
        break;
    case apple::load_verb::dash:
        takes = "a BIN, SYS, BAS or TXT";
        break;
    case apple::load_verb::run:
    case apple::load_verb::chain:
        takes = "a BAS (FC)";
        break;
    case apple::load_verb::exec:
    case apple::load_verb::bload:
        takes = "a TXT (04)";
        break;
    }
    // The mask keeps the type to two digits, as ProDOS types are written.
    char typed[8];
    std::snprintf(typed, sizeof typed, "%02X", static_cast<unsigned>(copy.file_type & 0xFF));
    return what + " names " + copy_name + ", typed " + typed + ", where " +
           apple::load_verb_name(load.verb) + " takes only " + takes +
           ": BASIC.SYSTEM stops with FILE TYPE MISMATCH; tag the copy as the command needs, or name another";
}

void check_file_information(const run_settings& settings, reporter& out, const input_contents& contents,
                            const file_information& line, bool address_from_listing)
{
    const std::string said = "its line in " + std::string(file_information_name);
    // The checks are separate, so a line with several faults gets a warning for each of them.
    if (line.type_of_another_width)
        report_warning(out, settings.input_name,
                       said + " gives a Type that is not two hex digits, which cadius passes over; write it as "
                              "Type(06), say");
    if (line.aux_type_of_another_width)
        report_warning(out, settings.input_name,
                       said + " gives an AuxType that is not four hex digits, which cadius passes over; write it as "
                              "AuxType(0803), say");
    // `access` is empty when the line gives none, which is not the same as an access given as 00:
    // that one is not remarked on.
    if (!line.access)
        report_warning(out, settings.input_name,
                       said + " gives no Access, so cadius adds the file with access $00, which the Apple II cannot "
                              "read; add Access(C3) to the line");
    // An aux type that is missing is not equal to 0 and brings no warning here. Nor does a 0000
    // when the address came from the assembler's listing or was given with -a, as the copy then
    // has an address after all.
    if (line.file_type == apple::bin_type && line.aux_type == 0 && !address_from_listing && settings.aux_type.empty())
        report_warning(out, settings.input_name,
                       said + " gives a BIN aux type 0000, as Merlin 32 writes it unless a link file gives AUX, and no " +
                           settings.output_name + "_Output.txt beside it gives the address, so BRUN would load it at "
                           "$0000; give -a0803, say, or AUX in the link file");
    // Needs both addresses, and is silent when they agree. A header for $0803 beside an AuxType of
    // 2000 is reported, because the file is taken whole and its header would be loaded in front of
    // the code.
    if (contents.fitting_header && line.aux_type && *contents.fitting_header != *line.aux_type)
        report_warning(out, settings.input_name,
                       "the file starts with a 4-byte header for " + address_text(*contents.fitting_header) +
                           " that fits it exactly, but " + said + " gives aux type " + address_text(*line.aux_type) +
                           ", and the file is taken whole, as cadius adds it, header and all; correct the line's "
                           "AuxType, or build the file without the header");
}
