// Bytes in memory, as the readers and the transfer see a file.
#include "convert/bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

std::int64_t memory_source::read_some(std::span<std::uint8_t> buffer)
{
    // A seek may leave the position past the end; the inner min then makes the remainder 0 instead
    // of wrapping: 10 bytes at position 12 give 10 - 10.
    std::size_t count = std::min({buffer.size(), most_at_once_, bytes_.size() - std::min(position_, bytes_.size())});
    // An empty span may have a null pointer, which memcpy must not get even for 0 bytes.
    if (count > 0)
        std::memcpy(buffer.data(), bytes_.data() + position_, count);
    position_ += count;
    return static_cast<std::int64_t>(count);
}

int memory_source::seek_to(std::int64_t offset)
{
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    // Past the end is accepted, and the next read returns 0; the clamp matters where size_t is
    // narrower than 64 bits.
    position_ = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(offset), SIZE_MAX));
    return 0;
}

int memory_sink::write_all(std::span<const std::uint8_t> bytes)
{
    written.insert(written.end(), bytes.begin(), bytes.end());
    return 0;
}
