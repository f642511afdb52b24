// Reading the AppleSingle wrapper: the header, the entry table and the
// ProDOS file info entry.
#include "convert/apple_single.h"

#include <climits>

#include <array>
#include <vector>

#include "convert/transfer.h"

namespace {

constexpr std::int64_t header_length = apple_single_header_length;
constexpr std::int64_t entry_length = 12;
constexpr std::uint32_t magic = 0x00051600;
constexpr std::uint32_t version_1 = 0x00010000;
constexpr std::uint32_t version_2 = 0x00020000;
constexpr std::uint32_t data_fork_id = 1;
constexpr std::uint32_t resource_fork_id = 2;
constexpr std::uint32_t prodos_info_id = 11;
constexpr std::int64_t prodos_info_length = 8;

std::uint32_t big_endian_32(const std::uint8_t* bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

std::uint16_t big_endian_16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

/// The examination refused, for `why`.
apple_single_status refuse(refused_input& refused, refusal why, std::int64_t number = 0)
{
    refused = refused_input{why, number};
    return apple_single_status::refused;
}

/// The examination's end for a read of a part that should be there.
apple_single_status read_outcome(transfer_status status, refused_input& refused)
{
    if (status == transfer_status::read_failed)
        return apple_single_status::read_failed;
    return refuse(refused, refusal::apple_single_shrunk);
}

/// Of a file shorter than the magic and the version: damaged AppleSingle
/// when it holds the whole magic and the start of a version, else not
/// AppleSingle at all.
apple_single_status cut_in_its_version(std::span<const std::uint8_t> head, refused_input& refused)
{
    if (head.size() <= 4 || big_endian_32(&head[0]) != magic)
        return apple_single_status::not_apple_single;
    // Versions 1 and 2 differ in their second byte only.
    std::span<const std::uint8_t> version = head.subspan(4);
    for (std::size_t at = 0; at < version.size(); ++at)
        if (at == 1 ? version[at] != 0x01 && version[at] != 0x02 : version[at] != 0x00)
            return apple_single_status::not_apple_single;
    return refuse(refused, refusal::apple_single_cut);
}

} // namespace

apple_single_status read_apple_single(byte_source& input, std::span<const std::uint8_t> head,
                                     input_contents& contents, refused_input& refused)
{
    const std::int64_t file_length = contents.file_length;
    if (head.size() < 8)
        return cut_in_its_version(head, refused);
    std::uint32_t version = big_endian_32(&head[4]);
    if (big_endian_32(&head[0]) != magic || (version != version_1 && version != version_2))
        return apple_single_status::not_apple_single;
    // From here on the file is AppleSingle: a part of it that does not fit
    // is damage, never a sign of another kind of file.
    if (static_cast<std::int64_t>(head.size()) < header_length)
        return refuse(refused, refusal::apple_single_cut);
    std::int64_t entries = big_endian_16(&head[24]);
    if (entries < 1) {
        // Those 26 bytes are also a whole DOS binary: 22 bytes at $0500.
        if (file_length == header_length)
            return apple_single_status::not_apple_single;
        return refuse(refused, refusal::apple_single_empty);
    }
    transfer_status status;
    if (header_length + entries * entry_length > file_length)
        return refuse(refused, refusal::apple_single_table, entries);
    std::vector<std::uint8_t> table(static_cast<std::size_t>(entries * entry_length));
    status = read_at(input, header_length, table);
    if (status != transfer_status::ok)
        return read_outcome(status, refused);

    extent prodos_info;
    bool seen[3] = {false, false, false};
    for (std::size_t at = 0; at < table.size(); at += entry_length) {
        std::uint32_t id = big_endian_32(&table[at]);
        extent entry{big_endian_32(&table[at + 4]), big_endian_32(&table[at + 8])};
        int slot = id == data_fork_id ? 0 : id == resource_fork_id ? 1 : id == prodos_info_id ? 2 : -1;
        // Unknown entries are not the tool's business; of a repeated one
        // the first counts.
        if (slot < 0 || seen[slot])
            continue;
        seen[slot] = true;
        if (entry.offset + entry.length > file_length)
            return refuse(refused, refusal::apple_single_entry, id);
        (slot == 0 ? contents.content : slot == 1 ? contents.resource_fork : prodos_info) = entry;
    }
    contents.apple_single = true;
    if (!seen[2])
        return apple_single_status::ok;
    if (prodos_info.length < prodos_info_length)
        return refuse(refused, refusal::apple_single_info);
    std::array<std::uint8_t, prodos_info_length> info{};
    status = read_at(input, prodos_info.offset, info);
    if (status != transfer_status::ok)
        return read_outcome(status, refused);
    // A tag holds the low byte of the file type and the low 16 bits of the
    // aux type.
    contents.file_type = info[3];
    contents.aux_type = big_endian_16(&info[6]);
    return apple_single_status::ok;
}

namespace {

void put_32(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_16(std::vector<std::uint8_t>& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

constexpr std::uint32_t real_name_id = 3;
constexpr std::uint32_t dates_id = 8;
constexpr std::uint32_t dates_length = 16;

std::uint32_t entry_count(const apple_single_file& file)
{
    return file.resource_length > 0 ? 5 : 4;
}

/// Where each entry of the file starts, in the order they stand.
struct apple_single_layout {
    std::uint32_t name_at, dates_at, info_at, resource_at, data_at;
};

apple_single_layout layout_of(const apple_single_file& file)
{
    apple_single_layout layout{};
    layout.name_at = static_cast<std::uint32_t>(header_length + entry_count(file) * entry_length);
    layout.dates_at = layout.name_at + static_cast<std::uint32_t>(file.name.size());
    layout.info_at = layout.dates_at + dates_length;
    layout.resource_at = layout.info_at + static_cast<std::uint32_t>(prodos_info_length);
    layout.data_at = layout.resource_at + file.resource_length;
    return layout;
}

} // namespace

std::int32_t apple_single_date(std::int64_t unix_seconds)
{
    // 2000-01-01 00:00:00 UTC.
    constexpr std::int64_t epoch = 946'684'800;
    const std::int64_t seconds = unix_seconds - epoch;
    if (seconds <= INT32_MIN || seconds > INT32_MAX)
        return apple_single_unknown_date;
    return static_cast<std::int32_t>(seconds);
}

std::vector<std::uint8_t> apple_single_prefix(const apple_single_file& file, std::uint32_t data_length)
{
    const std::uint32_t count = entry_count(file);
    const auto [name_at, dates_at, info_at, resource_at, data_at] = layout_of(file);
    const std::uint32_t name_length = static_cast<std::uint32_t>(file.name.size());
    std::vector<std::uint8_t> bytes;
    put_32(bytes, magic);
    put_32(bytes, version_2);
    bytes.insert(bytes.end(), 16, 0);
    put_16(bytes, static_cast<std::uint16_t>(count));
    auto entry = [&bytes](std::uint32_t id, std::uint32_t offset, std::uint32_t length) {
        put_32(bytes, id);
        put_32(bytes, offset);
        put_32(bytes, length);
    };
    entry(real_name_id, name_at, name_length);
    entry(dates_id, dates_at, dates_length);
    entry(prodos_info_id, info_at, static_cast<std::uint32_t>(prodos_info_length));
    if (file.resource_length > 0)
        entry(resource_fork_id, resource_at, file.resource_length);
    entry(data_fork_id, data_at, data_length);
    bytes.insert(bytes.end(), file.name.begin(), file.name.end());
    // Created, modified, backed up (never), accessed.
    put_32(bytes, static_cast<std::uint32_t>(file.created));
    put_32(bytes, static_cast<std::uint32_t>(file.modified));
    put_32(bytes, static_cast<std::uint32_t>(apple_single_unknown_date));
    put_32(bytes, static_cast<std::uint32_t>(file.accessed));
    put_16(bytes, file.access);
    put_16(bytes, file.file_type);
    put_32(bytes, file.aux_type);
    return bytes;
}

std::int64_t apple_single_data_at(const apple_single_file& file)
{
    return layout_of(file).data_at;
}

std::int64_t apple_single_data_length_at(const apple_single_file& file)
{
    // The data fork's entry is the table's last; its length, the entry's
    // last field.
    return header_length + entry_count(file) * entry_length - 4;
}

std::vector<std::uint8_t> apple_single_length_field(std::uint32_t length)
{
    std::vector<std::uint8_t> bytes;
    put_32(bytes, length);
    return bytes;
}
