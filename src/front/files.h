// The run's open files as the readers and the transfer see them: the input
// as a byte source, a copy as a byte sink.
#pragma once

#include "convert/bytes.h"
#include "platform/platform.h"

/// The open input as the readers and the transfer read it.
class file_source final : public byte_source {
public:
    explicit file_source(platform::file& input) : input_(input) {}
    [[nodiscard]] std::int64_t read_some(std::span<std::uint8_t> buffer) override
    {
        return platform::read_some(input_, buffer);
    }
    [[nodiscard]] int seek_to(std::int64_t offset) override { return platform::seek_to(input_, offset); }

private:
    platform::file& input_;
};

/// A copy as the transfer writes it.
class file_sink final : public byte_sink {
public:
    explicit file_sink(platform::file& output) : output_(output) {}
    [[nodiscard]] int write_all(std::span<const std::uint8_t> bytes) override
    {
        return platform::write_all(output_, bytes);
    }

private:
    platform::file& output_;
};
