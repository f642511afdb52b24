// Reading _FileInformation.txt as cadius does.
#include "convert/file_information.h"

#include "convert/tag.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

bool same_without_case(std::string_view first, std::string_view second)
{
    // Views of different length compare unequal, so a prefix never matches. The casts matter
    // because toupper is undefined for a negative char.
    return std::ranges::equal(first, second, [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    });
}

/// `text` as hex digits alone, exactly `digits` of them.
std::optional<std::uint32_t> hex_of_width(std::string_view text, std::size_t digits)
{
    // hex_value alone takes 1 to 8 digits; fixing the width first is what lets the callers narrow
    // the result to 8 or 16 bits without loss.
    return text.size() == digits ? hex_value(text) : std::nullopt;
}

/// The value of `field` in `line`, as cadius finds it: the first place
/// the field's name (of either case) stands right after the '=' or a ','
/// and right before a '(', up to the ')'; none without the ')'.
std::optional<std::string_view> field_value(std::string_view line, std::string_view field)
{
    // Starts at 1 because the byte before the name is read, and stops while there is still a byte
    // after it for the '('.
    for (std::size_t at = 1; at + field.size() < line.size(); ++at) {
        // The delimiter in front keeps "Type" from matching inside "AuxType(2000)", where an 'x'
        // precedes it.
        if ((line[at - 1] != '=' && line[at - 1] != ',') || line[at + field.size()] != '(' ||
            !same_without_case(line.substr(at, field.size()), field))
            continue;
        const std::string_view rest = line.substr(at + field.size() + 1);
        const std::size_t close = rest.find(')');
        // The first match settles the search. With no ')' the value is empty, not absent, so it
        // fails the width test in fields_of.
        return close == std::string_view::npos ? std::string_view() : rest.substr(0, close);
    }
    return std::nullopt;
}

/// What a file's line says, read field by field.
file_information fields_of(std::string_view line)
{
    file_information found;
    if (const auto value = field_value(line, "Type")) {
        if (const auto type = hex_of_width(*value, 2))
            found.file_type = static_cast<std::uint8_t>(*type);
        else
            found.type_of_another_width = true;
    }
    if (const auto value = field_value(line, "AuxType")) {
        if (const auto aux = hex_of_width(*value, 4))
            found.aux_type = static_cast<std::uint16_t>(*aux);
        else
            found.aux_type_of_another_width = true;
    }
    // Unlike the two types, an access of another width leaves no flag, only an unset field.
    if (const auto value = field_value(line, "Access"))
        if (const auto access = hex_of_width(*value, 2))
            found.access = static_cast<std::uint8_t>(*access);
    return found;
}

} // namespace

std::optional<file_information> file_information_for(std::string_view text, std::string_view name)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line feed takes all that remains, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        if (same_without_case(line.substr(0, equals), name))
            return fields_of(line);
    }
    return std::nullopt;
}

std::optional<std::uint16_t> merlin_first_address(std::string_view listing)
{
    // The bounds test comes first because substr throws when its start is past the end.
    auto hex_at = [&listing](std::size_t at, std::size_t digits) {
        return at + digits <= listing.size() ? hex_of_width(listing.substr(at, digits), digits) : std::nullopt;
    };
    for (std::size_t bar = listing.find('|'); bar != std::string_view::npos; bar = listing.find('|', bar + 1)) {
        std::size_t at = listing.find_first_not_of(' ', bar + 1);
        // In "| 00/0803 : A9", `at` is 2, the '/' is at 4 and the address starts at 5; the two
        // digits before the '/' are checked but not returned.
        if (at == std::string_view::npos || !hex_at(at, 2) || at + 2 >= listing.size() || listing[at + 2] != '/')
            continue;
        const std::optional<std::uint32_t> address = hex_at(at + 3, 4);
        std::size_t colon = address ? listing.find_first_not_of(' ', at + 7) : std::string_view::npos;
        if (colon == std::string_view::npos || listing[colon] != ':')
            continue;
        // Only spaces are skipped, so a row with nothing after its colon stops at the line end and
        // the search moves to the next '|'.
        const std::size_t code = listing.find_first_not_of(' ', colon + 1);
        if (code != std::string_view::npos && hex_at(code, 2))
            return static_cast<std::uint16_t>(*address);
    }
    return std::nullopt;
}
