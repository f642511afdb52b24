// Test doubles for the readers and the transfer: bytes in memory, read and
// written as a file would be.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "convert/bytes.h"

/// Bytes in memory, read as a file would be; a read of more than
/// `most_at_once` bytes gets that many, as a pipe or a slow disk may give.
class memory_source final : public byte_source {
public:
    explicit memory_source(std::span<const std::uint8_t> bytes, std::size_t most_at_once = SIZE_MAX)
        : bytes_(bytes), most_at_once_(most_at_once)
    {
    }
    [[nodiscard]] std::int64_t read_some(std::span<std::uint8_t> buffer) override
    {
        std::size_t count =
            std::min({buffer.size(), most_at_once_, bytes_.size() - std::min(position_, bytes_.size())});
        if (count > 0)
            std::memcpy(buffer.data(), bytes_.data() + position_, count);
        position_ += count;
        return static_cast<std::int64_t>(count);
    }
    [[nodiscard]] int seek_to(std::int64_t offset) override
    {
        if (offset < 0) {
            errno = EINVAL;
            return -1;
        }
        position_ = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(offset), SIZE_MAX));
        return 0;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t most_at_once_;
    std::size_t position_ = 0;
};

/// Bytes written, kept in memory.
class memory_sink final : public byte_sink {
public:
    [[nodiscard]] int write_all(std::span<const std::uint8_t> bytes) override
    {
        written.insert(written.end(), bytes.begin(), bytes.end());
        return 0;
    }
    std::vector<std::uint8_t> written;
};
