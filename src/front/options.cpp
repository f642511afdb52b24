// The dash and plus options.
#include "front/options.h"

#include <algorithm>
#include <cstdint>

#include "convert/tag.h"

namespace {

constexpr const char* option_list = "(options: -txx -axxxx -h +s +p +b +n +t +d --applesoft --strict)";

/// Turns A-Z into a-z in place, leaving every other byte alone (those of
/// 0x80 and above included, whatever the locale), and returns the length.
std::size_t lowercase_in_place(std::string& text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text.size();
}

/// Says on the error stream that the option argument `as_typed` was not
/// taken, and what was expected.
void warn_ignored(reporter& out, std::string_view as_typed, std::string_view expected)
{
    report_warning(out, "brimwell", std::string(as_typed) + " ignored: " + std::string(expected));
}

/// Says on the error stream that a type value taken as given is not hex,
/// so that an archiver will not read it as the type it names.
void warn_unless_hex(reporter& out, std::string_view as_typed, std::string_view value, const char* what)
{
    if (hex_value(value))
        return;
    report_warning(out, "brimwell",
                   std::string(as_typed) + ": " + std::string(value) + " is not hex, so archivers will not read it as " +
                       what);
}

/// A dash option with a value: its letter, the number of characters of the
/// value, the setting it fills, its echo, and what a warning says of it.
struct value_option {
    char letter;
    std::size_t length;
    std::string run_settings::*setting;
    const char* echo;
    const char* expected;
    const char* what;
};

constexpr value_option value_options[] = {
    {'a', 4, &run_settings::aux_type, "-a Aux Type %s\n",
     "an aux type takes four hex digits right after it, as in -a0803", "an aux type"},
    {'t', 2, &run_settings::file_type, "-t FileType %s\n",
     "a file type takes two hex digits right after it, as in -t06", "a file type"},
};

/// One shortcut: its letter, file type, echo, the line after it (if any)
/// and what it asks of the framing and the text. A text has no header to
/// strip, but its wrapper is still taken off; only +n keeps the file whole.
struct plus_option {
    char letter;
    const char* file_type;
    const char* echo;
    const char* notice;
    framing read_as;
    text_conversion text;
};

constexpr plus_option plus_options[] = {
    {'b', "06", "+b FileType %s\n", nullptr, framing::dos_header, text_conversion::none},
    {'d', "04", "+d FileType %s\n", "   No Header. Convert to DOS 3.3 Text!", framing::headerless,
     text_conversion::dos_3_3},
    {'n', "f2", "+n FileType %s (NON)\n", "   Header if any remains intact!", framing::whole_file,
     text_conversion::none},
    {'p', "f8", "+p FileType %s\n", nullptr, framing::dos_header, text_conversion::none},
    {'s', "ff", "+s FileType %s\n", nullptr, framing::dos_header, text_conversion::none},
    {'t', "04", "+t FileType %s\n", "   No Header. Convert to ProDOS Text!", framing::headerless,
     text_conversion::prodos},
};

/// A conversion asked by `as_typed` (+t, +d, --applesoft): the one asked
/// before it, if any, is ignored, and said so.
void ask_for_conversion(run_settings& settings, reporter& out, std::string_view as_typed)
{
    if (!settings.conversion_option.empty())
        warn_ignored(out, settings.conversion_option,
                     std::string(as_typed) + " comes after it, and the last conversion asked is the one made");
    settings.conversion_option = as_typed;
}

} // namespace

std::string type_option_for(std::string_view file_type)
{
    for (const plus_option& option : plus_options)
        if (option.file_type == file_type && option.read_as == framing::dos_header && option.text == text_conversion::none)
            return std::string{'+', option.letter};
    return "-t" + std::string(file_type);
}

void apply_dash_option(run_settings& settings, reporter& out, std::string& work, std::string_view as_typed)
{
    std::size_t length = lowercase_in_place(work);
    if (work == "--strict") {
        settings.strict = true;
        return;
    }
    if (work == "--applesoft") {
        ask_for_conversion(settings, out, as_typed);
        settings.applesoft = true;
        settings.text = text_conversion::none;
        settings.file_type = "fc";
        write_formatted(out, "--applesoft FileType %s\n", settings.file_type);
        write_line(out, "   No Header. Tokenize Applesoft BASIC!");
        settings.read_as = std::max(settings.read_as, framing::headerless);
        return;
    }
    if (work.starts_with("--for=")) {
        static constexpr std::pair<std::string_view, disk_tool> tools[] = {
            {"nulib2", disk_tool::nulib2},
            {"ciderpress", disk_tool::ciderpress},
            {"cadius", disk_tool::cadius},
            {"applecommander", disk_tool::applecommander}};
        const std::string_view tool = std::string_view(work).substr(6);
        for (const auto& [name, value] : tools)
            if (tool == name) {
                settings.for_tool = value;
                return;
            }
        report_problem(out, "brimwell",
                       std::string(as_typed) +
                           ": no such disk tool; give --for=nulib2, --for=ciderpress, --for=cadius or "
                           "--for=applecommander");
        settings.refused_option = true;
        return;
    }
    if (work == "--help" || work == "--version") {
        report_warning(out, "brimwell",
                       std::string(as_typed) + " passed over: it is taken only alone, as in brimwell " + work);
        return;
    }
    char letter = length < 2 ? '\0' : work[1];
    if (letter == 'h') {
        if (length != 2) {
            warn_ignored(out, as_typed, "-h takes nothing after it");
            return;
        }
        settings.read_as = framing::whole_file;
        write_line(out, "-h Do Not Strip Header!");
        return;
    }
    for (const value_option& option : value_options) {
        if (option.letter != letter)
            continue;
        if (length != 2 + option.length) {
            warn_ignored(out, as_typed, option.expected);
            return;
        }
        std::string& value = settings.*option.setting;
        value = work.substr(2);
        write_formatted(out, option.echo, value);
        warn_unless_hex(out, as_typed, value, option.what);
        return;
    }
    warn_ignored(out, as_typed, std::string("not an option ") + option_list);
}

void apply_plus_option(run_settings& settings, reporter& out, std::string& work, std::string_view as_typed)
{
    std::size_t length = lowercase_in_place(work);
    const plus_option* found = nullptr;
    for (const plus_option& option : plus_options)
        if (length == 2 && option.letter == work[1])
            found = &option;
    if (found == nullptr) {
        warn_ignored(out, as_typed, std::string("not an option ") + option_list);
        return;
    }
    // +t and +d together are one conversion: the later moves it on to
    // DOS 3.3 text; against --applesoft the last asked wins.
    if (found->text != text_conversion::none && settings.applesoft) {
        ask_for_conversion(settings, out, as_typed);
        settings.applesoft = false;
    } else if (found->text != text_conversion::none) {
        settings.conversion_option = as_typed;
    }
    settings.file_type = found->file_type;
    write_formatted(out, found->echo, settings.file_type);
    if (found->notice != nullptr)
        write_line(out, found->notice);
    // Once the header is kept, or text asked for, it stays so: later
    // options only move further down each list.
    settings.read_as = std::max(settings.read_as, found->read_as);
    settings.text = std::max(settings.text, found->text);
}
