// Parsing a stored Applesoft line as the ROM's interpreter does when it runs
// it (NEWSTT, EXECUTE_STATEMENT, FRMEVL, PTRGET, LINGET and the statement
// routines), only as far as it reaches; see applesoft_run.h.
#include "apple/applesoft_run.h"

#include "apple/apple_ii.h"
#include "apple/applesoft_value.h"

#include <algorithm>
#include <optional>
#include <string>

namespace apple {

namespace {

namespace t = token;

/// How a parse ended.
enum class parsed {
    ok,      ///< on, at `at`
    failed,  ///< ?SYNTAX ERROR at `at`
    unknown, ///< the interpreter is left (USR, CALL...): nothing more is known
};

struct result {
    parsed how = parsed::ok;
    std::size_t at = 0;
};

result ok_at(std::size_t at) { return {parsed::ok, at}; }
result fails_at(std::size_t at) { return {parsed::failed, at}; }
result unknown_at(std::size_t at) { return {parsed::unknown, at}; }

/// How a statement ended, for the line's walk.
enum class then_what {
    go_on,      ///< the statement ended at `at` (a ':' or the line end): check it, and go on
    line_done,  ///< nothing more of the line runs (a jump, a skip, the end)
    after_colon ///< the rest up to the next ':' is passed over unparsed (GOSUB, DATA, DEF)
};

struct statement_end {
    result parse;
    then_what next = then_what::go_on;
};

bool is_letter(std::uint8_t c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

/// What the whole program tells the walk of each line: the lines it holds,
/// the functions it calls, and what its READs read.
struct program_reading {
    std::vector<std::uint32_t> numbers;
    /// The names FN calls, by the two characters that tell names apart.
    std::vector<std::string> called;
    bool reads = false;
    bool reads_a_string = false;

    /// Whether every READ there is reads numbers: a DATA item is then read
    /// as a number whatever READ takes it.
    [[nodiscard]] bool reads_numbers_only() const { return reads && !reads_a_string; }
};

/// A ?SYNTAX ERROR at `stop`, in the statement that starts at `statement`.
run_fault syntax_fault(std::size_t statement, std::size_t stop)
{
    return run_fault{run_fault_kind::syntax_error, 0, 0, 0, statement, 0, stop, 0};
}

/// A name's first two characters, which are all Applesoft tells apart.
std::string name_key(std::span<const std::uint8_t> bytes, std::size_t p)
{
    std::string key;
    for (; p < bytes.size() && key.size() < 2 && (is_letter(bytes[p]) || (!key.empty() && is_digit(bytes[p]))); ++p)
        key += static_cast<char>(bytes[p]);
    return key;
}

/// The lines a program holds, and the line being walked.
class line_parser {
public:
    line_parser(std::span<const std::uint8_t> body, const program_reading& facts) : body_(body), facts_(facts) {}

    /// The first fault of the line, if any: kind, stop, target, statement;
    /// past the statements' own, a function's body that stops the ROM when
    /// the program calls it.
    std::optional<run_fault> walk();
    /// A jump to a missing line that only some values of an ON's selector
    /// take, before the stop `walk` found later on the line, which the
    /// others meet; the run alone tells which.
    [[nodiscard]] const std::optional<run_fault>& jump_before_the_stop() const { return jump_before_the_stop_; }

private:
    std::span<const std::uint8_t> body_;
    const program_reading& facts_;
    /// Where a function's body defined on the line stops the ROM when FN
    /// calls it, and the DEF's statement.
    std::optional<std::pair<std::size_t, std::size_t>> body_stop_;
    std::size_t statement_ = 0;
    /// A jump to a line the program does not hold, met first.
    std::optional<std::pair<std::size_t, std::uint32_t>> missing_;
    std::optional<run_fault> jump_before_the_stop_;

    /// The statements of the line in the order the ROM runs them.
    std::optional<run_fault> walk_statements();

    std::uint8_t at(std::size_t p) const { return p < body_.size() ? body_[p] : 0; }
    bool ends_statement(std::size_t p) const { return at(p) == 0 || at(p) == ':'; }

    /// An expression from `p`; `worth`, when asked, what it is worth when
    /// it is made of constants alone.
    result expression(std::size_t p, constant_value* worth = nullptr);
    result expression_from(std::size_t p);
    result element(std::size_t p);
    result number(std::size_t p);
    result variable(std::size_t p, bool subscripts = true);
    /// A simple real variable's name (FOR's, DEF FN's and its parameter's),
    /// no subscript after it.
    result simple_real(std::size_t p);
    result arguments(std::size_t p, int least, int most);
    result line_number(std::size_t p, std::uint32_t& number, bool checked = true);
    bool holds(std::uint32_t number) const
    {
        return std::binary_search(facts_.numbers.begin(), facts_.numbers.end(), number);
    }
    /// A jump to `number`, ended at `p`: ok there, or the line stops.
    bool jumps_to(std::uint32_t number, std::size_t p);
    /// The statement from `p` on, its keyword's token at `p` (a name there:
    /// an assignment); each part after it parsed by a routine of its own,
    /// which takes `p` past the keyword.
    statement_end statement(std::size_t p);
    /// A name, =, an expression (LET's, or with no keyword).
    result assignment(std::size_t p);
    statement_end print_statement(std::size_t p);
    statement_end input_statement(std::size_t p);
    statement_end next_statement(std::size_t p);
    result for_statement(std::size_t p);
    /// GOTO's or GOSUB's (`returns`) line number, and whether the line goes
    /// on after it when the jump comes back.
    statement_end jump_statement(std::size_t p, bool returns);
    statement_end onerr_statement(std::size_t p);
    statement_end run_statement(std::size_t p);
    result list_statement(std::size_t p);
    statement_end del_statement(std::size_t p);
    statement_end def_statement(std::size_t p);
    /// HLIN's and VLIN's two ends, AT, and where.
    result line_drawing(std::size_t p);
    /// DRAW's and XDRAW's shape, then AT and where, if given.
    result shape_drawing(std::size_t p);
    result hplot_statement(std::size_t p);
    statement_end if_statement(std::size_t p);
    statement_end on_statement(std::size_t p);
    statement_end list_of_variables(std::size_t p);
    result list_of_expressions(std::size_t p, int count);
};

result line_parser::number(std::size_t p)
{
    // Digits with at most one '.', then an E, a sign and digits, each part
    // optional; the number ends at the first byte that does not fit.
    bool point = false;
    while (is_digit(at(p)) || (at(p) == '.' && !point)) {
        point |= at(p) == '.';
        ++p;
    }
    if (at(p) == 'E') {
        ++p;
        if (at(p) == '+' || at(p) == '-' || at(p) == t::plus || at(p) == t::minus)
            ++p;
        while (is_digit(at(p)))
            ++p;
    }
    return ok_at(p);
}

result line_parser::variable(std::size_t p, bool subscripts)
{
    if (!is_letter(at(p)))
        return fails_at(p);
    ++p;
    while (is_letter(at(p)) || is_digit(at(p)))
        ++p;
    if (at(p) == '$' || at(p) == '%')
        ++p;
    if (!subscripts || at(p) != '(')
        return ok_at(p);
    for (;;) {
        result index = expression(p + 1);
        if (index.how != parsed::ok)
            return index;
        p = index.at;
        if (at(p) == ')')
            return ok_at(p + 1);
        if (at(p) != ',')
            return fails_at(p);
    }
}

result line_parser::simple_real(std::size_t p)
{
    result name = variable(p, false);
    if (name.how != parsed::ok)
        return name;
    // A string is the run's TYPE MISMATCH; an integer the ROM refuses.
    if (at(name.at - 1) == '$')
        return unknown_at(name.at);
    if (at(name.at - 1) == '%')
        return fails_at(name.at - 1);
    return name;
}

result line_parser::arguments(std::size_t p, int least, int most)
{
    // `p` is just past the '('.
    for (int count = 1;; ++count) {
        result argument = expression(p);
        if (argument.how != parsed::ok)
            return argument;
        p = argument.at;
        if (at(p) == ')' && count >= least)
            return ok_at(p + 1);
        if (at(p) != ',' || count == most)
            return fails_at(p);
        ++p;
    }
}

result line_parser::element(std::size_t p)
{
    const std::uint8_t c = at(p);
    if (c == t::minus || c == t::plus || c == t::not_)
        return element(p + 1);
    if (is_digit(c) || c == '.')
        return number(p);
    if (c == '"') {
        ++p;
        while (at(p) != 0 && at(p) != '"')
            ++p;
        return ok_at(at(p) == '"' ? p + 1 : p);
    }
    if (c == '(') {
        result inner = expression(p + 1);
        if (inner.how != parsed::ok)
            return inner;
        return at(inner.at) == ')' ? ok_at(inner.at + 1) : fails_at(inner.at);
    }
    if (c == t::fn) {
        result name = variable(p + 1, false);
        if (name.how != parsed::ok)
            return name;
        // An integer name is no function's: the ROM stops at its '%' (a
        // string name's is the run's TYPE MISMATCH).
        if (at(name.at - 1) == '%')
            return fails_at(name.at - 1);
        if (at(name.at - 1) == '$')
            return unknown_at(name.at);
        if (at(name.at) != '(')
            return fails_at(name.at);
        return arguments(name.at + 1, 1, 1);
    }
    if (c == t::usr)
        return unknown_at(p);
    if (c == t::scrn)
        return arguments(p + 1, 2, 2);
    if (c >= t::sgn && c <= t::mid) {
        if (at(p + 1) != '(')
            return fails_at(p + 1);
        if (c == t::left || c == t::right)
            return arguments(p + 2, 2, 2);
        if (c == t::mid)
            return arguments(p + 2, 2, 3);
        return arguments(p + 2, 1, 1);
    }
    if (is_letter(c))
        return variable(p);
    return fails_at(p);
}

result line_parser::expression(std::size_t p, constant_value* worth)
{
    result whole = expression_from(p);
    if (worth != nullptr && whole.how == parsed::ok) {
        const std::size_t from = std::min(p, body_.size());
        *worth = value_of_constants(body_.subspan(from, std::min(whole.at, body_.size()) - from));
    }
    return whole;
}

result line_parser::expression_from(std::size_t p)
{
    result left = element(p);
    if (left.how != parsed::ok)
        return left;
    p = left.at;
    for (;;) {
        const std::uint8_t c = at(p);
        if (c >= t::plus && c <= t::or_) {
            left = element(p + 1);
        } else if (c >= t::greater && c <= t::less) {
            // A run of relations, each at most once, in any order.
            bool seen[3] = {};
            while (at(p) >= t::greater && at(p) <= t::less) {
                bool& again = seen[at(p) - t::greater];
                if (again)
                    return fails_at(p);
                again = true;
                ++p;
            }
            left = element(p);
        } else {
            return ok_at(p);
        }
        if (left.how != parsed::ok)
            return left;
        p = left.at;
    }
}

result line_parser::line_number(std::size_t p, std::uint32_t& number, bool checked)
{
    // Digits only; none is line 0. A digit read once the value is 6400 or
    // more would pass 63999: SYNTAX ERROR there.
    number = 0;
    while (is_digit(at(p))) {
        if (checked && number >= line_number_refused_from)
            return fails_at(p);
        number = number * 10 + static_cast<std::uint32_t>(at(p) - '0');
        ++p;
    }
    return ok_at(p);
}

bool line_parser::jumps_to(std::uint32_t number, std::size_t p)
{
    if (holds(number))
        return true;
    if (!missing_)
        missing_ = std::make_pair(p, number);
    return false;
}

result line_parser::list_of_expressions(std::size_t p, int count)
{
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (at(p) != ',')
                return fails_at(p);
            ++p;
        }
        result value = expression(p);
        if (value.how != parsed::ok)
            return value;
        p = value.at;
    }
    return ok_at(p);
}

statement_end line_parser::list_of_variables(std::size_t p)
{
    for (;;) {
        result name = variable(p);
        if (name.how != parsed::ok)
            return {name};
        p = name.at;
        if (at(p) != ',')
            return {ok_at(p)};
        ++p;
    }
}

statement_end line_parser::if_statement(std::size_t p)
{
    constant_value worth;
    result condition = expression(p, &worth);
    if (condition.how != parsed::ok)
        return {condition};
    p = condition.at;
    const std::uint8_t word = at(p);
    if (word != t::then && word != t::goto_)
        return {fails_at(p)};
    // False, the rest of the line is passed over unread; of a constant
    // that rounding may make 0, nothing is said.
    if (worth.kind != constant_kind::not_constant && truth_of(worth) != truth::is_true)
        return {ok_at(p), then_what::line_done};
    ++p;
    if (word == t::goto_ || is_digit(at(p))) {
        std::uint32_t target = 0;
        result number = line_number(p, target);
        if (number.how != parsed::ok)
            return {number};
        jumps_to(target, number.at);
        return {number, then_what::line_done};
    }
    if (ends_statement(p))
        return {ok_at(p)};
    // A statement, as at the start of one.
    return statement(p);
}

statement_end line_parser::on_statement(std::size_t p)
{
    constant_value worth;
    result chooser = expression(p, &worth);
    if (chooser.how != parsed::ok)
        return {chooser};
    p = chooser.at;
    const std::uint8_t word = at(p);
    if (word != t::goto_ && word != t::gosub)
        return {fails_at(p)};
    const bool constant = worth.kind != constant_kind::not_constant;
    const std::optional<std::uint32_t> chosen = whole_part_of(worth);
    // Past 255, or below 0, the ROM stops with ILLEGAL QUANTITY before the
    // list; of a selector that rounding may move, nothing is said.
    if (constant && (!chosen || *chosen > 255))
        return {unknown_at(p)};
    const std::uint32_t selector = chosen.value_or(0);
    ++p;
    const then_what after = word == t::goto_ ? then_what::line_done : then_what::after_colon;
    for (std::uint32_t entry = 1;; ++entry) {
        std::uint32_t target = 0;
        // Only the entries up to the one chosen are read; with a selector
        // only the run knows, every entry may be, but not every one is.
        // An entry read is a line number, 63999 at most, or the ROM stops
        // reading it.
        result number = line_number(p, target, true);
        if (number.how != parsed::ok)
            return {number};
        p = number.at;
        if (!constant || entry == selector)
            jumps_to(target, p);
        if (constant && entry == selector)
            return {ok_at(p), after};
        if (at(p) != ',')
            return {ok_at(p)};
        ++p;
    }
}

result line_parser::assignment(std::size_t p)
{
    result name = variable(p);
    if (name.how != parsed::ok)
        return name;
    if (at(name.at) != t::equal)
        return fails_at(name.at);
    return expression(name.at + 1);
}

statement_end line_parser::print_statement(std::size_t p)
{
    while (!ends_statement(p)) {
        const std::uint8_t item = at(p);
        if (item == ';' || item == ',') {
            ++p;
            continue;
        }
        result value = expression(item == t::tab || item == t::spc ? p + 1 : p);
        if (value.how != parsed::ok)
            return {value};
        p = value.at;
        if (item == t::tab || item == t::spc) {
            if (at(p) != ')')
                return {fails_at(p)};
            ++p;
        }
    }
    return {ok_at(p)};
}

statement_end line_parser::input_statement(std::size_t p)
{
    if (at(p) == '"') {
        result prompt = element(p);
        if (at(prompt.at) != ';')
            return {fails_at(prompt.at)};
        p = prompt.at + 1;
    }
    return list_of_variables(p);
}

statement_end line_parser::next_statement(std::size_t p)
{
    if (ends_statement(p))
        return {ok_at(p)};
    statement_end names = list_of_variables(p);
    // Whether it matches a FOR is the run's to tell, and how far NEXT
    // reads a name that is not its loop's too.
    if (names.parse.how == parsed::ok && !ends_statement(names.parse.at))
        return {unknown_at(names.parse.at)};
    return names;
}

result line_parser::for_statement(std::size_t p)
{
    result name = simple_real(p);
    if (name.how != parsed::ok)
        return name;
    p = name.at;
    if (at(p) != t::equal)
        return fails_at(p);
    result from = expression(p + 1);
    if (from.how != parsed::ok)
        return from;
    if (at(from.at) != t::to)
        return fails_at(from.at);
    result to = expression(from.at + 1);
    if (to.how != parsed::ok || at(to.at) != t::step)
        return to;
    return expression(to.at + 1);
}

statement_end line_parser::jump_statement(std::size_t p, bool returns)
{
    std::uint32_t target = 0;
    result number = line_number(p, target);
    if (number.how != parsed::ok)
        return {number};
    if (!jumps_to(target, number.at))
        return {number, then_what::line_done};
    return {number, returns ? then_what::after_colon : then_what::line_done};
}

statement_end line_parser::onerr_statement(std::size_t p)
{
    if (at(p) != t::goto_)
        return {fails_at(p)};
    std::uint32_t target = 0;
    result number = line_number(p + 1, target, false);
    jumps_to(target, number.at);
    return {number, then_what::line_done};
}

statement_end line_parser::run_statement(std::size_t p)
{
    if (ends_statement(p))
        return {ok_at(p), then_what::line_done};
    std::uint32_t target = 0;
    result number = line_number(p, target);
    if (number.how == parsed::ok)
        jumps_to(target, number.at);
    return {number, then_what::line_done};
}

result line_parser::list_statement(std::size_t p)
{
    std::uint32_t ignored = 0;
    result first = line_number(p, ignored);
    if (first.how != parsed::ok)
        return first;
    p = first.at;
    if (at(p) == ',' || at(p) == t::minus)
        return line_number(p + 1, ignored);
    return first;
}

statement_end line_parser::del_statement(std::size_t p)
{
    std::uint32_t from = 0;
    std::uint32_t ignored = 0;
    if (!is_digit(at(p)))
        return {fails_at(p)};
    result first = line_number(p, from);
    if (first.how != parsed::ok)
        return {first};
    if (at(first.at) != ',')
        return {fails_at(first.at)};
    // With no second number the ROM looks for the first line at or past
    // the first number for both ends: from the program's first line on,
    // that deletes it and ends the program; past it, nothing, and the run
    // goes on.
    if (!is_digit(at(first.at + 1)))
        return {ok_at(first.at + 1),
                !facts_.numbers.empty() && from <= facts_.numbers.front() ? then_what::line_done : then_what::go_on};
    result last = line_number(first.at + 1, ignored);
    return {last, last.how == parsed::ok ? then_what::line_done : then_what::go_on};
}

statement_end line_parser::def_statement(std::size_t p)
{
    if (at(p) != t::fn)
        return {fails_at(p)};
    const std::size_t name_start = p + 1;
    result name = simple_real(name_start);
    if (name.how != parsed::ok)
        return {name};
    p = name.at;
    if (at(p) != '(')
        return {fails_at(p)};
    result parameter = simple_real(p + 1);
    if (parameter.how != parsed::ok)
        return {parameter};
    p = parameter.at;
    if (at(p) != ')')
        return {fails_at(p)};
    if (at(p + 1) != t::equal)
        return {fails_at(p + 1)};
    // The body is parsed only when FN calls it: then it is one expression,
    // up to a ':' or the line end.
    const std::string key = name_key(body_, name_start);
    if (!body_stop_ && std::find(facts_.called.begin(), facts_.called.end(), key) != facts_.called.end()) {
        result body = expression(p + 2);
        if (body.how == parsed::ok && !ends_statement(body.at))
            body = fails_at(body.at);
        if (body.how == parsed::failed)
            body_stop_ = std::make_pair(body.at, statement_);
    }
    return {ok_at(p + 2), then_what::after_colon};
}

result line_parser::line_drawing(std::size_t p)
{
    result ends = list_of_expressions(p, 2);
    if (ends.how != parsed::ok)
        return ends;
    if (at(ends.at) != t::at)
        return fails_at(ends.at);
    return expression(ends.at + 1);
}

result line_parser::shape_drawing(std::size_t p)
{
    result shape = expression(p);
    if (shape.how != parsed::ok || at(shape.at) != t::at)
        return shape;
    return list_of_expressions(shape.at + 1, 2);
}

result line_parser::hplot_statement(std::size_t p)
{
    if (at(p) != t::to) {
        result from = list_of_expressions(p, 2);
        if (from.how != parsed::ok)
            return from;
        p = from.at;
    }
    while (at(p) == t::to) {
        result to = list_of_expressions(p + 1, 2);
        if (to.how != parsed::ok)
            return to;
        p = to.at;
    }
    return ok_at(p);
}

statement_end line_parser::statement(std::size_t p)
{
    const std::uint8_t c = at(p);
    if (c == 0 || c == ':')
        return {ok_at(p)};
    if (c >= 0xC0)
        return {c <= t::mid ? fails_at(p) : unknown_at(p)};
    if (c < 0x80)
        return {assignment(p)};
    const std::size_t q = p + 1;
    switch (c) {
    case t::let:
        return {assignment(q)};
    case t::end:
    case t::stop:
    case t::return_:
    case t::new_:
    case t::cont:
        // Takes nothing; what follows runs only through CONT, or never.
        return {ok_at(q), ends_statement(q) ? then_what::line_done : then_what::go_on};
    case t::text:
    case t::gr:
    case t::hgr:
    case t::hgr2:
    case t::home:
    case t::inverse:
    case t::flash:
    case t::normal:
    case t::trace:
    case t::notrace:
    case t::pop:
    case t::clear:
    case t::restore:
        return {ok_at(q)};
    case t::rem:
        return {ok_at(q), then_what::line_done};
    case t::data:
        return {ok_at(q), then_what::after_colon};
    case t::resume:
    case t::ampersand:
    case t::load:
    case t::save:
    case t::shload:
    case t::read:
        // Left to what runs then (a routine, the tape, the DATA it reads).
        return {unknown_at(q)};
    case t::store:
    case t::recall: {
        result name = variable(q, false);
        return {name.how == parsed::ok ? unknown_at(name.at) : name};
    }
    case t::call:
    case t::pr:
    case t::in:
    case t::wait: {
        // Its arguments are read before the machine takes over.
        result value = list_of_expressions(q, c == t::wait ? 2 : 1);
        return {value.how == parsed::ok ? unknown_at(value.at) : value};
    }
    case t::print:
        return print_statement(q);
    case t::input:
        return input_statement(q);
    case t::get:
    case t::dim:
        return list_of_variables(q);
    case t::next:
        return next_statement(q);
    case t::for_:
        return {for_statement(q)};
    case t::if_:
        return if_statement(q);
    case t::on:
        return on_statement(q);
    case t::goto_:
    case t::gosub:
        return jump_statement(q, c == t::gosub);
    case t::onerr:
        return onerr_statement(q);
    case t::run:
        return run_statement(q);
    case t::list:
        return {list_statement(q)};
    case t::del:
        return del_statement(q);
    case t::def:
        return def_statement(q);
    case t::color:
    case t::hcolor:
    case t::rot:
    case t::scale:
    case t::speed:
    case t::htab:
    case t::vtab:
    case t::himem:
    case t::lomem:
        return {list_of_expressions(q, 1)};
    case t::plot:
    case t::poke:
        return {list_of_expressions(q, 2)};
    case t::hlin:
    case t::vlin:
        return {line_drawing(q)};
    case t::draw:
    case t::xdraw:
        return {shape_drawing(q)};
    case t::hplot:
        return {hplot_statement(q)};
    default:
        return {unknown_at(q)};
    }
}

std::optional<run_fault> line_parser::walk()
{
    std::optional<run_fault> found = walk_statements();
    if (found || !body_stop_)
        return found;
    return syntax_fault(body_stop_->second, body_stop_->first);
}

std::optional<run_fault> line_parser::walk_statements()
{
    std::size_t p = 0;
    // A missing line that only some values jump to (ON with a selector the
    // run decides): the others go on along the line, and a stop there is
    // said too, as the ROM meets it whenever the selector is 0 or past the
    // list.
    std::optional<run_fault> jump_by_value;
    for (;;) {
        statement_ = p;
        statement_end done = statement(p);
        // A statement that ends in what the ROM cannot read (an ON entry
        // that is no line number) stops there whichever entry it takes but
        // one: that is said rather than the jump.
        const bool cut_short = done.parse.how == parsed::ok && done.next == then_what::go_on &&
                               !ends_statement(done.parse.at);
        if (done.parse.how == parsed::ok && missing_ && !cut_short && !jump_by_value) {
            run_fault missing{run_fault_kind::undefined_line, 0, 0, 0, statement_, 0, missing_->first, missing_->second};
            if (done.next != then_what::go_on)
                return missing;
            jump_by_value = missing;
        }
        if (done.parse.how == parsed::unknown)
            return jump_by_value;
        if (done.parse.how == parsed::failed) {
            jump_before_the_stop_ = jump_by_value;
            return syntax_fault(statement_, done.parse.at);
        }
        p = done.parse.at;
        if (done.next == then_what::line_done)
            return jump_by_value;
        if (done.next == then_what::after_colon) {
            // To the next ':' outside quotes, as DATA is passed over.
            bool quoted = false;
            while (at(p) != 0 && (quoted || at(p) != ':')) {
                quoted ^= at(p) == '"';
                ++p;
            }
        } else if (!ends_statement(p)) {
            jump_before_the_stop_ = jump_by_value;
            return syntax_fault(statement_, p);
        }
        if (at(p) == 0)
            return jump_by_value;
        ++p;
    }
}

/// Notes what a line's body tells of the whole program: the functions FN
/// calls, and what READ reads (a '$' anywhere in its list counts as a
/// string read). REM's text, DATA's items and what is quoted are no code.
void note_program_reading(std::span<const std::uint8_t> body, program_reading& facts)
{
    bool quoted = false;
    for (std::size_t p = 0; p < body.size(); ++p) {
        const std::uint8_t c = body[p];
        if (c == '"')
            quoted = !quoted;
        if (quoted)
            continue;
        if (c == t::rem)
            return;
        if (c == t::data || c == t::read) {
            std::size_t end = p + 1;
            for (bool in_quotes = false; end < body.size() && (in_quotes || body[end] != ':'); ++end)
                in_quotes ^= body[end] == '"';
            if (c == t::read) {
                facts.reads = true;
                const auto list_end = body.begin() + static_cast<std::ptrdiff_t>(end);
                facts.reads_a_string |= std::find(body.begin() + static_cast<std::ptrdiff_t>(p), list_end, '$') != list_end;
                continue;
            }
            p = end - 1;
        } else if (c == t::fn && (p == 0 || body[p - 1] != t::def)) {
            std::string key = name_key(body, p + 1);
            if (!key.empty() && std::find(facts.called.begin(), facts.called.end(), key) == facts.called.end())
                facts.called.push_back(std::move(key));
        }
    }
}

/// Where a numeric READ stops on the DATA item from `p` on (as FIN reads
/// a number, blanks passed over, then a ',', a ':' or the line end), and
/// where the item after it starts; npos for the stop when it reads it.
std::pair<std::size_t, std::size_t> numeric_item(std::span<const std::uint8_t> body, std::size_t p)
{
    auto at = [&body](std::size_t i) -> std::uint8_t { return i < body.size() ? body[i] : 0; };
    auto blanks = [&](std::size_t i) {
        while (at(i) == ' ')
            ++i;
        return i;
    };
    p = blanks(p);
    if (at(p) == '+' || at(p) == '-')
        p = blanks(p + 1);
    for (bool point = false; is_digit(at(p)) || (at(p) == '.' && !point); p = blanks(p + 1))
        point |= at(p) == '.';
    if (at(p) == 'E') {
        p = blanks(p + 1);
        if (at(p) == '+' || at(p) == '-')
            p = blanks(p + 1);
        while (is_digit(at(p)))
            p = blanks(p + 1);
    }
    if (at(p) == ',')
        return {std::string::npos, p + 1};
    if (at(p) == ':' || at(p) == 0)
        return {std::string::npos, std::string::npos};
    return {p, std::string::npos};
}

/// The first DATA item of the line that a numeric READ stops on: its
/// place, and its statement's start. READ finds DATA only where a
/// statement starts, at the line's start or after a ':'.
std::optional<std::pair<std::size_t, std::size_t>> numeric_data_stop(std::span<const std::uint8_t> body)
{
    bool quoted = false;
    for (std::size_t p = 0; p < body.size(); ++p) {
        const bool starts = p == 0 || (!quoted && body[p - 1] == ':');
        if (body[p] == '"')
            quoted = !quoted;
        if (quoted || !starts)
            continue;
        if (body[p] == t::rem)
            return std::nullopt;
        if (body[p] != t::data)
            continue;
        for (std::size_t item = p + 1; item != std::string::npos;) {
            const auto [stop, next] = numeric_item(body, item);
            if (stop != std::string::npos)
                return std::make_pair(stop, p);
            item = next;
        }
    }
    return std::nullopt;
}

} // namespace

std::vector<run_fault> faults_when_run(std::span<const std::uint8_t> stored)
{
    // The lines, each its number and body: link, number, body, $00.
    struct line {
        std::uint32_t number;
        std::size_t body;
        std::size_t length;
    };
    std::vector<line> lines;
    program_reading facts;
    for (std::size_t at = 0; at + 4 <= stored.size() && (stored[at] | stored[at + 1]) != 0;) {
        const std::size_t body = at + 4;
        const auto end = std::find(stored.begin() + static_cast<std::ptrdiff_t>(body), stored.end(), 0);
        if (end == stored.end())
            break;
        const std::size_t length = static_cast<std::size_t>(end - stored.begin()) - body;
        lines.push_back({static_cast<std::uint32_t>(stored[at + 2] | stored[at + 3] << 8), body, length});
        facts.numbers.push_back(lines.back().number);
        at = body + length + 1;
    }
    std::sort(facts.numbers.begin(), facts.numbers.end());
    for (const line& each : lines)
        note_program_reading(stored.subspan(each.body, each.length), facts);
    std::vector<run_fault> faults;
    for (const line& each : lines) {
        const std::span<const std::uint8_t> body = stored.subspan(each.body, each.length);
        line_parser parser(body, facts);
        std::optional<run_fault> stop = parser.walk();
        // A DATA item that no number is, where every READ reads numbers:
        // the ROM stops in the DATA line when a READ meets it.
        if (!stop && facts.reads_numbers_only())
            if (const auto item = numeric_data_stop(body))
                stop = syntax_fault(item->second, item->first);
        for (std::optional<run_fault> fault : {parser.jump_before_the_stop(), stop}) {
            if (!fault)
                continue;
            fault->line = each.number;
            fault->body = each.body;
            fault->body_length = each.length;
            // The statement runs to the ':' or the line end that closes it.
            std::size_t end = fault->statement;
            bool quoted = false;
            while (end < each.length && (quoted || stored[each.body + end] != ':')) {
                quoted ^= stored[each.body + end] == '"';
                ++end;
            }
            fault->statement_end = std::max(end, std::min(fault->stop, each.length));
            faults.push_back(*fault);
        }
    }
    return faults;
}

} // namespace apple
