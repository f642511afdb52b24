// Attribute tags: the "#TTAAAA" suffix that carries a ProDOS file type (TT)
// and auxiliary type (AAAA) in a file name, as archivers and disk-image
// managers read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// Length of a tag: '#', two file-type characters, four aux-type characters.
inline constexpr std::size_t attribute_tag_length = 7;

/// True when exactly six characters follow the last '#' in `name` (what
/// they are is not examined), so the name already carries a tag.
[[nodiscard]] bool has_attribute_tag(std::string_view name);

/// `value` as `digits` lowercase hex digits with leading zeros, as type
/// texts are written ("%02x", "%04x").
[[nodiscard]] std::string type_text(std::uint32_t value, std::size_t digits);

/// `text` as a hex number, when it holds 1 to 8 hex digits (of either
/// case) and nothing else, as a type text that is a type does.
[[nodiscard]] std::optional<std::uint32_t> hex_value(std::string_view text);

/// Appends '#', `file_type` and `aux_type` to `output_name`.
void append_attribute_tag(std::string& output_name, std::string_view file_type, std::string_view aux_type);
