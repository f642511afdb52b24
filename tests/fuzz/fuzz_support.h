// What the fuzz targets share: a property check that stops the run, and a
// file made from the fuzzer's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

/// Aborts, naming the property, when `holds` is false, so that libFuzzer
/// keeps the input as a finding.
inline void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

/// Writes `content` to a file of its own and names it `name`.
inline void stage(const std::string& name, const std::uint8_t* content, std::size_t size)
{
    platform::file no_input;
    platform::partial_output staged;
    require(platform::create_partial(staged, no_input) == 0, "input created");
    require(platform::write_all(staged.content(), {content, size}) == 0, "input written");
    require(platform::place_partial(staged, name, platform::placement_turn{}) == 0, "input placed");
}
