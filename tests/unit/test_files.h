// Scratch files for the unit tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using bytes = std::vector<std::uint8_t>;

/// Text-like bytes with many line ends of every kind, and some high bytes.
[[nodiscard]] bytes sample_text(std::size_t size, unsigned seed);

/// A directory of its own for one test, removed with everything in it when
/// the test ends.
class scratch_directory {
public:
    scratch_directory();
    ~scratch_directory();
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;

    /// The path of `name` inside the directory, as a string for the tool.
    [[nodiscard]] std::string path(const std::string& name) const;
    /// Creates `name` holding `content`; returns its path.
    std::string write(const std::string& name, const bytes& content) const;
    /// The content of `name`.
    [[nodiscard]] bytes read(const std::string& name) const;

private:
    std::filesystem::path root_;
};

/// A console stand-in: a stream on a file in a scratch directory of its
/// own, whose text can be read back. Not std::tmpfile: the Windows runtime
/// names its files in one shared place, and tests run side by side there.
class captured_console {
public:
    captured_console();
    ~captured_console();
    captured_console(const captured_console&) = delete;
    captured_console& operator=(const captured_console&) = delete;

    [[nodiscard]] std::FILE* stream() const { return stream_; }
    /// Everything written so far.
    [[nodiscard]] std::string text() const;

private:
    scratch_directory scratch_;
    std::FILE* stream_;
};
