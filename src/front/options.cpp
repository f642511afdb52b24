// The dash and plus options.
#include "front/options.h"

#include "front/console.h"

std::size_t lowercase_in_place(std::string& text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text.size();
}

void apply_dash_option(run_settings& settings, std::string& work)
{
    std::size_t length = lowercase_in_place(work);
    if (length < 2)
        return;
    switch (work[1]) {
    case 'a':
        if (length == 6) {
            settings.aux_type = work.substr(2);
            write_formatted(settings.console, "-a Aux Type %s\n", settings.aux_type);
        }
        break;
    case 'h':
        if (length == 2) {
            settings.strip_header = false;
            settings.keep_whole_file = true;
            write_line(settings.console, "-h Do Not Strip Header!");
        }
        break;
    case 't':
        if (length == 4) {
            settings.file_type = work.substr(2);
            write_formatted(settings.console, "-t FileType %s\n", settings.file_type);
        }
        break;
    default:
        break;
    }
}

namespace {

/// One shortcut: its letter, file type, echo, the line after it (if any)
/// and what it does to the other settings. A text has no header to strip,
/// but its wrapper is still taken off; only +n keeps the file whole.
struct plus_option {
    char letter;
    const char* file_type;
    const char* echo;
    const char* notice;
    bool keeps_header;
    bool keeps_whole_file;
    bool converts_text;
    std::uint8_t high_bit;
};

constexpr plus_option plus_options[] = {
    {'b', "06", "+b FileType %s\n", nullptr, false, false, false, 0x00},
    {'d', "04", "+d FileType %s\n", "   No Header. Convert to DOS 3.3 Text!", true, false, true, 0x80},
    {'n', "f2", "+n FileType %s (NON)\n", "   Header if any remains intact!", true, true, false, 0x00},
    {'p', "f8", "+p FileType %s\n", nullptr, false, false, false, 0x00},
    {'s', "ff", "+s FileType %s\n", nullptr, false, false, false, 0x00},
    {'t', "04", "+t FileType %s\n", "   No Header. Convert to ProDOS Text!", true, false, true, 0x00},
};

} // namespace

void apply_plus_option(run_settings& settings, std::string& work)
{
    std::size_t length = lowercase_in_place(work);
    if (length != 2)
        return;
    for (const plus_option& option : plus_options) {
        if (option.letter != work[1])
            continue;
        settings.file_type = option.file_type;
        write_formatted(settings.console, option.echo, settings.file_type);
        if (option.notice != nullptr)
            write_line(settings.console, option.notice);
        // These settings only ever move one way within a run.
        if (option.keeps_header)
            settings.strip_header = false;
        if (option.keeps_whole_file)
            settings.keep_whole_file = true;
        if (option.converts_text)
            settings.text_mode = true;
        settings.high_bit |= option.high_bit;
        return;
    }
}
