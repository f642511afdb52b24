// cadius's _FileInformation.txt: the file a folder of host files keeps
// their ProDOS types in, one line a file, NAME=Field(value),..., as
// Merlin 32 writes it beside what it assembles and cadius reads it when it
// adds the files. Read as cadius reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

/// What a file's line says.
struct file_information {
    std::optional<std::uint8_t> file_type;
    std::optional<std::uint16_t> aux_type;
    std::optional<std::uint8_t> access;
    /// Type or AuxType given with another number of digits than 2 and 4,
    /// which cadius passes over.
    bool type_of_another_width = false;
    bool aux_type_of_another_width = false;
};

/// The name of the file beside the input.
inline constexpr std::string_view file_information_name = "_FileInformation.txt";

/// The line for `name` (the file's name, untagged) in `text` (the whole of
/// a _FileInformation.txt): names compared without regard to case; lines
/// with no '=' (comments) passed over, and any line for the name after the
/// first; LF or CR LF line ends; fields in any order, each right after the
/// '=' or a ',', their names without regard to case. None when no line
/// names the file.
[[nodiscard]] std::optional<file_information> file_information_for(std::string_view text, std::string_view name);

/// The address of the first byte of object code in `listing`, a Merlin 32
/// listing (NAME_Output.txt): the first line whose Address column holds
/// object code, "| 00/0803 : A9 C1 ...", gives 0803. None when no line
/// does.
[[nodiscard]] std::optional<std::uint16_t> merlin_first_address(std::string_view listing);
