/*
 * Gives the tests repeatable sample bytes, a private directory and a stream whose output can be
 * read back. A captured console owns a scratch directory, so its file goes away with it. Both
 * classes need a running test, because the directory's name is made from the current test's.
 */
#include "test_files.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

bytes sample_text(std::size_t size, unsigned seed)
{
    // The standard fixes this generator's sequence, so a seed gives the same text on every
    // platform.
    std::mt19937 random(seed);
    static constexpr std::uint8_t alphabet[] = {'A', 'b', ' ', 0x0D, 0x0A, 0x8D, 0x8A, 0x00, 0x80, 0xE1, 'z', '.'};
    bytes text(size);
    for (auto& b : text)
        b = alphabet[random() % sizeof alphabet];
    return text;
}

scratch_directory::scratch_directory()
{
    // One test may hold several directories, such as its own and two consoles'; the counter keeps
    // their names apart.
    static std::atomic<unsigned> counter{0};
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("brimwell-unit-") + test->test_suite_name() + "-" + test->name() + "-" +
                       std::to_string(counter++);
    for (char& c : name)
        if (c == '/')
            c = '_';
    // Below the current directory, where partial outputs are made, so that
    // placing one into the scratch directory is a rename on one file system.
    root_ = std::filesystem::current_path() / name;
    // The counter restarts at 0 in each process, so a run that was cut short may have left this
    // name behind.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
}

scratch_directory::~scratch_directory()
{
    // Taking the error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string scratch_directory::path(const std::string& name) const
{
    return (root_ / name).string();
}

std::string scratch_directory::write(const std::string& name, const bytes& content) const
{
    std::string where = path(name);
    // Binary mode keeps Windows from writing 0x0A as CR LF.
    std::ofstream out(where, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    // Flushing here brings out a buffered write error that closing in the destructor would hide.
    if (!out.flush())
        throw std::runtime_error("cannot write " + where);
    return where;
}

bytes scratch_directory::read(const std::string& name) const
{
    std::ifstream in(path(name), std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The directory is declared before the stream, so it exists when the file is opened.
captured_console::captured_console() : stream_(std::fopen(scratch_.path("console").c_str(), "w+b"))
{
    if (stream_ == nullptr)
        throw std::runtime_error("cannot open " + scratch_.path("console"));
}

captured_console::~captured_console()
{
    // Closed before the directory member is destroyed, since Windows will not remove an open file.
    std::fclose(stream_);
}

std::string captured_console::text() const
{
    std::fflush(stream_);
    long end = std::ftell(stream_);
    std::string text(static_cast<std::size_t>(end), '\0');
    std::rewind(stream_);
    std::size_t count = std::fread(text.data(), 1, text.size(), stream_);
    text.resize(count);
    // Back to the end, so that later output is appended; C also requires a reposition between
    // reading and writing.
    std::fseek(stream_, 0, SEEK_END);
    return text;
}
