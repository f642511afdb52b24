// Evaluating an expression of constants as the ROM's FRMEVL does, as far as
// its floating point leaves the outcome sure; see applesoft_value.h.
#include "apple/applesoft_value.h"

#include "apple/applesoft_run.h"

#include <algorithm>
#include <cmath>

namespace apple {

namespace {

namespace t = token;

/// The ROM's largest number (OVERFLOW past it), and the smallest it keeps
/// from 0 (below it a result underflows to 0).
constexpr double largest = 1.7014118e38;
constexpr double smallest = 2.9387359e-39;
/// Below this an inexact value may be one that underflows to 0.
constexpr double near_underflow = smallest * 1e6;
/// How far, against the magnitudes met, a handful of the ROM's 32-bit
/// roundings can move a value: far more than they do.
constexpr double rounding = 1e-6;
/// A whole number the ROM's 32-bit mantissa holds without rounding.
constexpr double whole_limit = 4294967296.0;

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

constant_value known(double value, bool exact, double scale)
{
    if (!std::isfinite(value) || std::fabs(value) > largest)
        return {constant_kind::unsure};
    return {constant_kind::known, value, exact, std::max(scale, std::fabs(value))};
}

constant_value unsure() { return {constant_kind::unsure}; }

bool is_exact_whole(double value) { return std::fabs(value) < whole_limit && value == std::trunc(value); }

constant_value of_truth(truth state)
{
    if (state == truth::unsure)
        return unsure();
    return known(state == truth::is_true ? 1 : 0, true, 1);
}

/// Reads the bytes of one expression; `not_constant_` once it meets what
/// no constant is.
class constant_reader {
public:
    explicit constant_reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    constant_value read()
    {
        constant_value value = binary(0);
        if (not_constant_)
            return {};
        return value;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t p_ = 0;
    bool not_constant_ = false;

    std::uint8_t at(std::size_t p) const { return p < bytes_.size() ? bytes_[p] : 0; }

    static int precedence(std::uint8_t c)
    {
        switch (c) {
        case t::power:
            return 125;
        case t::times:
        case t::divide:
            return 123;
        case t::plus:
        case t::minus:
            return 121;
        case t::greater:
        case t::equal:
        case t::less:
            return 100;
        case t::and_:
            return 80;
        case t::or_:
            return 70;
        default:
            return 0;
        }
    }

    /// Operators of `least` precedence or more, left to right.
    constant_value binary(int least)
    {
        constant_value left = element();
        for (;;) {
            const std::uint8_t op = at(p_);
            const int level = precedence(op);
            if (level == 0 || level < least || not_constant_)
                return left;
            int relation = 0;
            if (level == 100) {
                // A run of >, = and <: the outcomes it is true for.
                while (at(p_) >= t::greater && at(p_) <= t::less)
                    relation |= 1 << (at(p_++) - t::greater);
            } else {
                ++p_;
            }
            constant_value right = binary(level + 1);
            left = level == 100 ? compared(left, right, relation) : applied(op, left, right);
        }
    }

    constant_value element()
    {
        const std::uint8_t c = at(p_);
        if (c == t::plus) {
            ++p_;
            return element();
        }
        if (c == t::minus) {
            ++p_;
            constant_value value = element();
            value.value = -value.value;
            return value;
        }
        if (c == t::not_) {
            ++p_;
            const truth state = truth_of(element());
            return of_truth(state == truth::unsure ? truth::unsure
                                                   : state == truth::is_true ? truth::is_false : truth::is_true);
        }
        if (is_digit(c) || c == '.')
            return number();
        if (c == '(') {
            ++p_;
            constant_value inner = binary(0);
            if (at(p_) == ')')
                ++p_;
            return inner;
        }
        not_constant_ = true;
        return {};
    }

    /// A number as FIN reads it: digits, one '.', then E, a sign, digits.
    constant_value number()
    {
        std::uint64_t digits = 0;
        int significant = 0;
        int exponent = 0;
        bool point = false;
        for (; is_digit(at(p_)) || (at(p_) == '.' && !point); ++p_) {
            if (at(p_) == '.') {
                point = true;
                continue;
            }
            if (significant < 18) {
                digits = digits * 10 + static_cast<std::uint64_t>(at(p_) - '0');
                significant += digits != 0;
                exponent -= point;
            } else {
                exponent += !point;
            }
        }
        if (at(p_) == 'E') {
            ++p_;
            const bool negative = at(p_) == '-' || at(p_) == t::minus;
            if (negative || at(p_) == '+' || at(p_) == t::plus)
                ++p_;
            int written = 0;
            for (; is_digit(at(p_)); ++p_)
                written = std::min(written * 10 + (at(p_) - '0'), 1000);
            exponent += negative ? -written : written;
        }
        if (digits == 0)
            return known(0, true, 0);
        // Only a whole number of few digits is read without rounding; it is
        // worked out in whole numbers, as no power of ten below 1 is exact.
        std::uint64_t whole = digits;
        bool exact = significant <= 9;
        for (int shift = exponent; exact && shift < 0; ++shift) {
            exact = whole % 10 == 0;
            whole /= 10;
        }
        for (int shift = exponent; exact && shift > 0; --shift) {
            exact = whole < static_cast<std::uint64_t>(whole_limit);
            whole *= 10;
        }
        exact = exact && whole < static_cast<std::uint64_t>(whole_limit);
        const double value = exact ? static_cast<double>(whole) : static_cast<double>(digits) * std::pow(10.0, exponent);
        if (!exact && value < near_underflow)
            return unsure();
        return known(value, exact, std::fabs(value));
    }

    static constant_value compared(const constant_value& left, const constant_value& right, int relation)
    {
        if (left.kind != constant_kind::known || right.kind != constant_kind::known)
            return unsure();
        const double difference = left.value - right.value;
        const bool exact = left.exact && right.exact;
        const double margin = std::max(left.scale, right.scale) * rounding;
        if (!exact && std::fabs(difference) <= margin)
            return unsure();
        const int outcome = difference > 0 ? 1 : difference == 0 ? 2 : 4;
        return known((relation & outcome) != 0 ? 1 : 0, true, 1);
    }

    static constant_value applied(std::uint8_t op, const constant_value& left, const constant_value& right)
    {
        // Both sides are evaluated, and either may stop the run (OVERFLOW,
        // DIVISION BY ZERO): AND and OR decide nothing past that.
        if (left.kind != constant_kind::known || right.kind != constant_kind::known)
            return unsure();
        if (op == t::and_ || op == t::or_) {
            const truth a = truth_of(left);
            const truth b = truth_of(right);
            const truth decides = op == t::and_ ? truth::is_false : truth::is_true;
            if (a == decides || b == decides)
                return of_truth(decides);
            if (a == truth::unsure || b == truth::unsure)
                return unsure();
            return of_truth(op == t::and_ ? truth::is_true : truth::is_false);
        }
        const double scale = std::max(left.scale, right.scale);
        const bool exact = left.exact && right.exact;
        switch (op) {
        case t::plus:
        case t::minus:
        case t::times: {
            const double value = op == t::plus    ? left.value + right.value
                                 : op == t::minus ? left.value - right.value
                                                  : left.value * right.value;
            return known(value, exact && is_exact_whole(value), scale);
        }
        case t::divide: {
            // DIVISION BY ZERO stops the run, and a divisor that rounding
            // may make 0 may stop it.
            if (truth_of(right) != truth::is_true)
                return unsure();
            const double value = left.value / right.value;
            return known(value, exact && is_exact_whole(value), std::max(scale, std::fabs(value)));
        }
        case t::power: {
            // By LOG and EXP: never exact; a negative base of a fraction is
            // ILLEGAL QUANTITY.
            if (left.value < 0 && right.value != std::trunc(right.value))
                return unsure();
            const double value = std::pow(left.value, right.value);
            return known(value, false, std::max(scale, std::fabs(value)));
        }
        default:
            return unsure();
        }
    }
};

} // namespace

constant_value value_of_constants(std::span<const std::uint8_t> expression)
{
    return constant_reader(expression).read();
}

truth truth_of(const constant_value& value)
{
    // 0 alone is false: surely 0, surely not, or either.
    if (value.kind != constant_kind::known)
        return truth::unsure;
    if (value.exact)
        return value.value == 0 ? truth::is_false : truth::is_true;
    const double margin = std::max(value.scale * rounding, near_underflow);
    return std::fabs(value.value) > margin ? truth::is_true : truth::unsure;
}

std::optional<std::uint32_t> whole_part_of(const constant_value& value)
{
    if (value.kind != constant_kind::known || value.value < 0)
        return std::nullopt;
    const double whole = std::floor(value.value);
    if (!value.exact) {
        // Rounding must not be able to move it across a whole number.
        const double margin = value.scale * rounding;
        if (value.value - whole <= margin || whole + 1 - value.value <= margin)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::min(whole, 4294967295.0));
}

} // namespace apple
