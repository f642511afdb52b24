// Where the readers and the transfer take their bytes from and put them:
// the open input and the copy in a run, memory in the tests and fuzzers.
// The convention is the system's: a count or 0, -1 with errno set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

/// Bytes to read, from a position that can be moved.
class byte_source {
public:
    virtual ~byte_source() = default;
    /// Reads up to buffer.size() bytes: the count read, 0 at the end, -1
    /// on failure.
    [[nodiscard]] virtual std::int64_t read_some(std::span<std::uint8_t> buffer) = 0;
    /// Moves the read position to `offset` bytes from the start; 0 or -1.
    [[nodiscard]] virtual int seek_to(std::int64_t offset) = 0;
};

/// Where bytes are written.
class byte_sink {
public:
    virtual ~byte_sink() = default;
    /// Writes all of `bytes`; 0, or -1 on failure.
    [[nodiscard]] virtual int write_all(std::span<const std::uint8_t> bytes) = 0;
};

/// Bytes in memory, read as a file would be; a read of more than
/// `most_at_once` bytes gets that many, as a pipe or a slow disk may give.
class memory_source final : public byte_source {
public:
    explicit memory_source(std::span<const std::uint8_t> bytes, std::size_t most_at_once = SIZE_MAX)
        : bytes_(bytes), most_at_once_(most_at_once)
    {
    }
    [[nodiscard]] std::int64_t read_some(std::span<std::uint8_t> buffer) override;
    [[nodiscard]] int seek_to(std::int64_t offset) override;

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t most_at_once_;
    std::size_t position_ = 0;
};

/// Bytes written, kept in memory.
class memory_sink final : public byte_sink {
public:
    [[nodiscard]] int write_all(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t> written;
};
