// What an Applesoft expression made of constants alone is worth when the
// ROM evaluates it: an IF's condition, an ON's selector. Only what is sure
// is told: the ROM's arithmetic is 5-byte floating point, and a value that
// its rounding could move across 0, or across a whole number, is unsure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace apple {

enum class constant_kind {
    not_constant, ///< a name, a string, a function: the run's
    unsure,       ///< constants, but the ROM's rounding, or an error it stops on, decides
    known,        ///< `value`, within what rounding can move it
};

struct constant_value {
    constant_kind kind = constant_kind::not_constant;
    double value = 0;
    /// The ROM holds `value` to the last bit: a whole number it reads and
    /// adds, subtracts, multiplies and divides without rounding.
    bool exact = false;
    /// The largest magnitude met on the way: how far rounding may have
    /// moved an inexact value.
    double scale = 0;
};

/// The stored expression (tokens, digits; parsed already) as the ROM
/// evaluates it, with its precedence: unary - and NOT, ^, * and /, + and -,
/// the relations, AND, OR.
[[nodiscard]] constant_value value_of_constants(std::span<const std::uint8_t> expression);

enum class truth { is_false, is_true, unsure };

/// An IF's verdict on the value: false is 0 alone.
[[nodiscard]] truth truth_of(const constant_value& value);

/// The whole number the ROM takes of the value (ON's selector), when it is
/// sure and 0 or more.
[[nodiscard]] std::optional<std::uint32_t> whole_part_of(const constant_value& value);

} // namespace apple
