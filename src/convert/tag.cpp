// Recognising and composing attribute tags.
#include "convert/tag.h"

bool has_attribute_tag(std::string_view name)
{
    std::size_t hash = name.rfind('#');
    // Without the npos test, the subtraction would wrap to size + 1, and a six-character name with
    // no '#' would pass as tagged.
    return hash != std::string_view::npos && name.size() - hash == attribute_tag_length;
}

void append_attribute_tag(std::string& output_name, std::string_view file_type, std::string_view aux_type)
{
    // Neither view may point into `output_name`, since growing it can move its characters.
    output_name.reserve(output_name.size() + 1 + file_type.size() + aux_type.size());
    output_name += '#';
    output_name += file_type;
    output_name += aux_type;
}

std::string type_text(std::uint32_t value, std::size_t digits)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string text(digits, '0');
    // Fills from the last digit back, so 0x801 in four digits gives "0801"; higher digits that
    // don't fit are dropped.
    for (std::size_t place = digits; place-- > 0; value >>= 4)
        text[place] = hex[value & 0xF];
    return text;
}

std::optional<std::uint32_t> hex_value(std::string_view text)
{
    // Eight digits fill 32 bits, so the shift below never loses one.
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
