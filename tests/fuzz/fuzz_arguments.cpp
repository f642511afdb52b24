// Fuzzes the argument pass: an arbitrary list of arguments (the input split
// at NUL bytes) goes through the options, the tag check and the lookup, and
// the settings must come out well formed whatever the bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "convert/tag.h"
#include "front/settings.h"
#include "front/steps.h"
#include "fuzz/fuzz_support.h"

namespace {

/// The tag rule, written out here rather than taken from the code under
/// test: exactly six characters after the last '#' of the last path
/// component.
bool names_a_tagged_file(const std::string& argument)
{
    std::size_t slash = argument.find_last_of('/');
    std::string file_name = slash == std::string::npos ? argument : argument.substr(slash + 1);
    std::size_t hash = file_name.find_last_of('#');
    return hash != std::string::npos && file_name.size() - hash - 1 == 6;
}

bool has_uppercase(const std::string& text)
{
    for (char c : text)
        if (c >= 'A' && c <= 'Z')
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::FILE* sink = std::fopen("/dev/null", "w");
    std::vector<std::string> arguments{"brimwell"};
    arguments.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back() += static_cast<char>(data[i]);
    }
    const std::vector<std::string> as_typed = arguments;
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());

    run_settings settings;
    reporter out;
    out.console = sink;
    out.errors = sink;
    const bool stopped = ends(read_arguments(settings, out, static_cast<int>(argv.size()), argv.data()));
    require(arguments == as_typed, "the arguments are never changed");

    bool any_tagged = false;
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (!arguments[i].empty() && arguments[i][0] != '-' && arguments[i][0] != '+')
            any_tagged |= names_a_tagged_file(arguments[i]);
    // A --for that names no disk tool stops it too.
    bool asks_for_a_tool = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::string lowered = arguments[i];
        for (char& c : lowered)
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        asks_for_a_tool |= lowered.starts_with("--for=");
    }
    require(!settings.refused_option || asks_for_a_tool, "only a --for refuses an option");
    require(!stopped || any_tagged || settings.refused_option || (settings.strict && out.warnings > 0),
            "only a tagged name, a --for that names no tool, or a warning under --strict, stops the pass");
    if (stopped)
        return 0;

    platform::file input;
    input_contents contents;
    int open_error = 0;
    if (ends(examine_input(settings, out, input, contents, open_error)))
        return 0;
    supply_defaults(settings, out, contents);
    require(settings.file_type.size() == 2, "the file type is two characters");
    require(settings.aux_type.empty() || settings.aux_type.size() == 4, "the aux type is empty or four characters");
    require(!has_uppercase(settings.file_type) && !has_uppercase(settings.aux_type), "type texts are lowercase");
    require(settings.text == text_conversion::none || settings.read_as != framing::dos_header,
            "a text has no header to strip");

    if (!ends(check_type_texts(settings, out)) && settings.aux_type.size() == 4) {
        std::string name = "X";
        append_attribute_tag(name, settings.file_type, settings.aux_type);
        // Values are not checked, so one with a '#' of its own moves the
        // last '#' into the tag.
        bool plain = (settings.file_type + settings.aux_type).find('#') == std::string::npos;
        require(name == "X#" + settings.file_type + settings.aux_type, "the tag is '#', file type, aux type");
        require(!plain || names_a_tagged_file(name), "a composed name carries a tag");
        require(name.find('/') == std::string::npos, "a composed name is one plain file name");
    }
    return 0;
}
