// Where the readers and the transfer take their bytes from and put them:
// the open input and the copy in a run, memory in the tests and fuzzers.
// The convention is the system's: a count or 0, -1 with errno set.
#pragma once

#include <cstdint>
#include <span>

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
