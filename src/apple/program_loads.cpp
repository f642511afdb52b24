// Reading a stored program for the files it loads and the memory it keeps,
// and the rules a load breaks against the copy it names.
#include "apple/program_loads.h"

#include "apple/applesoft_run.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

namespace apple {

namespace {

constexpr std::uint8_t chr_token = 0xE7;
constexpr std::uint8_t str_token = 0xE4;
constexpr std::uint8_t quote = '"';

/// What a simple variable takes: two bytes of name, five of value.
constexpr std::uint32_t simple_variable_bytes = 7;
/// The elements a dimension of an array used without a DIM gets.
constexpr std::uint32_t undimensioned_elements = 11;

/// One stored line: its number and its body, to the $00 that ends it.
struct stored_line {
    std::uint32_t number = 0;
    std::span<const std::uint8_t> body;
};

/// The lines of `stored`, walked by their ends (a link is checked only for
/// the 00 00 that ends the program, as the ROM does).
std::vector<stored_line> lines_of(std::span<const std::uint8_t> stored)
{
    std::vector<stored_line> lines;
    std::size_t at = 0;
    while (at + 4 <= stored.size() && stored[at + 1] != 0) {
        const auto end = std::find(stored.begin() + static_cast<std::ptrdiff_t>(at + 4), stored.end(), 0);
        if (end == stored.end())
            break;
        const std::size_t body = at + 4;
        const std::size_t stop = static_cast<std::size_t>(end - stored.begin());
        lines.push_back({static_cast<std::uint32_t>(stored[at + 2] | stored[at + 3] << 8),
                         stored.subspan(body, stop - body)});
        at = stop + 1;
    }
    return lines;
}

bool is_letter(std::uint8_t byte) { return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'); }
bool is_digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }
std::uint8_t upper(std::uint8_t byte) { return byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte; }

/// A name as Applesoft tells names apart: its first two characters and
/// its type ('$', '%' or none).
struct name_read {
    std::string key;
    char type = 0;
    std::size_t end = 0;
};

/// Reads the name that starts at `at` (a letter).
name_read read_name(std::span<const std::uint8_t> body, std::size_t at)
{
    name_read name;
    std::size_t length = 0;
    while (at < body.size() && (is_letter(body[at]) || is_digit(body[at]))) {
        if (length++ < 2)
            name.key += static_cast<char>(upper(body[at]));
        ++at;
    }
    if (at < body.size() && (body[at] == '$' || body[at] == '%')) {
        name.type = static_cast<char>(body[at]);
        name.key += name.type;
        ++at;
    }
    name.end = at;
    return name;
}

/// Past a number that starts at `at`: digits and points, and an exponent.
std::size_t past_number(std::span<const std::uint8_t> body, std::size_t at)
{
    while (at < body.size() && (is_digit(body[at]) || body[at] == '.'))
        ++at;
    if (at < body.size() && upper(body[at]) == 'E') {
        ++at;
        if (at < body.size() && (body[at] == token::plus || body[at] == token::minus || body[at] == '+' ||
                                 body[at] == '-'))
            ++at;
        while (at < body.size() && is_digit(body[at]))
            ++at;
    }
    return at;
}

/// Past a string constant whose opening quote is at `at`.
std::size_t past_string(std::span<const std::uint8_t> body, std::size_t at)
{
    const auto close = std::find(body.begin() + static_cast<std::ptrdiff_t>(at + 1), body.end(), quote);
    return close == body.end() ? body.size() : static_cast<std::size_t>(close - body.begin()) + 1;
}

/// The end of the statement that goes on at `at`: the ':' outside quotes,
/// or the line's end.
std::size_t statement_end(std::span<const std::uint8_t> body, std::size_t at)
{
    while (at < body.size() && body[at] != ':')
        at = body[at] == quote ? past_string(body, at) : at + 1;
    return at;
}

/// The statements of a line: from its start, each ':' outside quotes, and
/// each THEN (the statement an IF runs); REM ends the line, DATA its
/// statement.
std::vector<std::span<const std::uint8_t>> statements_of(std::span<const std::uint8_t> body)
{
    std::vector<std::span<const std::uint8_t>> statements;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at <= body.size()) {
        if (at == body.size() || body[at] == ':' || body[at] == token::then) {
            statements.push_back(body.subspan(start, at - start));
            start = at + 1;
            ++at;
            continue;
        }
        if (body[at] == token::rem) {
            statements.push_back(body.subspan(start, at - start));
            return statements;
        }
        if (body[at] == token::data) {
            at = statement_end(body, at);
            continue;
        }
        at = body[at] == quote ? past_string(body, at) : at + 1;
    }
    return statements;
}

/// The sizes a DIM gives an array, when every one is a constant.
std::optional<std::vector<std::uint32_t>> constant_sizes(std::span<const std::uint8_t> statement, std::size_t& at)
{
    std::vector<std::uint32_t> sizes;
    bool constant = true;
    int depth = 0;
    std::uint32_t value = 0;
    bool digits = false;
    for (; at < statement.size(); ++at) {
        const std::uint8_t byte = statement[at];
        if (byte == '(') {
            if (depth++ > 0)
                constant = false;
            continue;
        }
        if (depth == 1 && (byte == ',' || byte == ')')) {
            if (!digits)
                constant = false;
            sizes.push_back(value);
            value = 0;
            digits = false;
            if (byte == ')') {
                ++at;
                break;
            }
            continue;
        }
        if (byte == ')') {
            --depth;
            continue;
        }
        if (depth == 1 && is_digit(byte) && value < 100000) {
            value = value * 10 + (byte - '0');
            digits = true;
        } else {
            constant = false;
        }
    }
    if (!constant || sizes.empty())
        return std::nullopt;
    return sizes;
}

/// The dimensions of the subscript that opens at `at` ('('): its commas at
/// the first depth, plus one.
std::uint32_t dimensions_at(std::span<const std::uint8_t> statement, std::size_t at)
{
    std::uint32_t dimensions = 1;
    int depth = 0;
    for (; at < statement.size(); ++at) {
        if (statement[at] == quote) {
            at = past_string(statement, at) - 1;
        } else if (statement[at] == '(') {
            ++depth;
        } else if (statement[at] == ')') {
            if (--depth == 0)
                break;
        } else if (statement[at] == ',' && depth == 1) {
            ++dimensions;
        }
    }
    return dimensions;
}

/// What an array of `type` with these sizes takes: a header of 5 and 2 a
/// dimension, then its elements (5 a real, 2 an integer, 3 a string's
/// descriptor).
std::uint64_t array_bytes(char type, const std::vector<std::uint32_t>& sizes)
{
    const std::uint64_t element = type == '$' ? 3 : type == '%' ? 2 : 5;
    std::uint64_t elements = 1;
    for (std::uint32_t size : sizes)
        elements = std::min<std::uint64_t>(elements * (size + 1ULL), memory_end);
    return 5 + 2 * sizes.size() + elements * element;
}

/// What the program has named so far, and what it keeps.
struct names_seen {
    std::set<std::string> simple;
    /// Each array by its first appearance: its bytes, 0 where not known.
    std::map<std::string, std::uint64_t> arrays;
    bool keeps_built_string = false;
    bool moves_lomem = false;
    bool moves_himem = false;
    /// The string names set to CHR$(4).
    std::set<std::string> control_d;

    [[nodiscard]] std::uint32_t array_total() const
    {
        std::uint64_t total = 0;
        for (const auto& [key, bytes] : arrays)
            total += bytes;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(total, memory_end));
    }
};

/// Whether `expression` builds a string that is never empty: CHR$ or STR$
/// in it.
bool builds_string(std::span<const std::uint8_t> expression)
{
    for (std::size_t at = 0; at < expression.size(); ++at) {
        if (expression[at] == quote)
            at = past_string(expression, at) - 1;
        else if (expression[at] == chr_token || expression[at] == str_token)
            return true;
    }
    return false;
}

/// Notes what one statement names and keeps.
void note_statement(std::span<const std::uint8_t> statement, names_seen& seen)
{
    if (statement.empty())
        return;
    std::size_t first = statement[0] == token::let ? 1 : 0;
    if (statement[0] == token::lomem)
        seen.moves_lomem = true;
    if (statement[0] == token::himem)
        seen.moves_himem = true;
    // An assignment to a string name of something built, and GET into one.
    if (first < statement.size() && is_letter(statement[first])) {
        const name_read target = read_name(statement, first);
        std::size_t equals = target.end;
        if (equals < statement.size() && statement[equals] == '(') {
            int depth = 0;
            for (; equals < statement.size(); ++equals) {
                if (statement[equals] == '(')
                    ++depth;
                else if (statement[equals] == ')' && --depth == 0) {
                    ++equals;
                    break;
                }
            }
        }
        if (target.type == '$' && equals < statement.size() && statement[equals] == token::equal) {
            const auto value = statement.subspan(equals + 1);
            if (builds_string(value))
                seen.keeps_built_string = true;
            const std::uint8_t control_d[] = {chr_token, '(', '4', ')'};
            if (std::ranges::equal(value, control_d) && target.end == equals)
                seen.control_d.insert(target.key);
        }
    }
    if (statement[0] == token::get && statement.size() > 1 && is_letter(statement[1]) &&
        read_name(statement, 1).type == '$')
        seen.keeps_built_string = true;
    // Past & or CALL the machine's own code reads what follows as it
    // likes: no name there is surely a variable.
    bool in_dim = statement[0] == token::dim;
    for (std::size_t at = 0; at < statement.size();) {
        const std::uint8_t byte = statement[at];
        if (byte == quote) {
            at = past_string(statement, at);
        } else if (byte == token::data || byte == token::ampersand || byte == token::call) {
            return;
        } else if (byte == token::fn) {
            ++at;
            if (at < statement.size() && is_letter(statement[at])) {
                const name_read name = read_name(statement, at);
                // A name of its own, as DEF makes it.
                if (statement[0] == token::def)
                    seen.simple.insert("FN " + name.key);
                at = name.end;
            }
        } else if (is_letter(byte)) {
            const name_read name = read_name(statement, at);
            at = name.end;
            if (at < statement.size() && statement[at] == '(') {
                std::uint64_t bytes = 0;
                if (in_dim) {
                    // The subscripts are read on as any expression: a name
                    // in them is a variable.
                    std::size_t sizes_end = at;
                    if (auto sizes = constant_sizes(statement, sizes_end))
                        bytes = array_bytes(name.type, *sizes);
                    seen.arrays.emplace(name.key, bytes);
                    continue;
                }
                const std::vector<std::uint32_t> undimensioned(dimensions_at(statement, at),
                                                               undimensioned_elements - 1);
                seen.arrays.emplace(name.key, array_bytes(name.type, undimensioned));
            } else {
                seen.simple.insert(name.key);
            }
        } else if (is_digit(byte) || byte == '.') {
            at = past_number(statement, at);
        } else {
            ++at;
        }
    }
}

/// The DOS command that `statement` sends, if it is a PRINT of CHR$(4) (or
/// of a name set to it) and one string constant after it; the constant.
std::optional<std::string> dos_command(std::span<const std::uint8_t> statement, const names_seen& seen)
{
    if (statement.empty() || statement[0] != token::print)
        return std::nullopt;
    std::size_t at = 1;
    const std::uint8_t control_d[] = {chr_token, '(', '4', ')'};
    if (statement.size() >= at + 4 && std::equal(control_d, control_d + 4, statement.begin() + 1)) {
        at += 4;
    } else if (at < statement.size() && is_letter(statement[at])) {
        const name_read name = read_name(statement, at);
        if (!seen.control_d.contains(name.key))
            return std::nullopt;
        at = name.end;
    } else {
        return std::nullopt;
    }
    if (at < statement.size() && statement[at] == ';')
        ++at;
    if (at >= statement.size() || statement[at] != quote)
        return std::nullopt;
    const std::size_t end = past_string(statement, at);
    std::string command(statement.begin() + static_cast<std::ptrdiff_t>(at + 1),
                        statement.begin() + static_cast<std::ptrdiff_t>(end));
    if (!command.empty() && command.back() == '"')
        command.pop_back();
    // Anything printed after it is part of the command, built as the
    // program runs: its name cannot be known.
    std::size_t rest = end;
    if (rest < statement.size() && statement[rest] == ';')
        ++rest;
    if (rest != statement.size())
        return std::nullopt;
    return command;
}

std::string trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return "";
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

/// The load a DOS command makes, when it names its file: its verb, its
/// file and an ,A option.
std::optional<dos_load> load_of_command(const std::string& text)
{
    dos_load load;
    load.command = trimmed(text);
    std::string_view rest = load.command;
    if (rest.starts_with('-')) {
        load.verb = load_verb::dash;
        rest.remove_prefix(1);
    } else {
        const std::size_t blank = rest.find(' ');
        if (blank == std::string_view::npos)
            return std::nullopt;
        std::string verb;
        for (char c : rest.substr(0, blank))
            verb += static_cast<char>(upper(static_cast<std::uint8_t>(c)));
        static constexpr std::pair<std::string_view, load_verb> verbs[] = {
            {"BRUN", load_verb::brun}, {"BLOAD", load_verb::bload}, {"RUN", load_verb::run},
            {"CHAIN", load_verb::chain}, {"EXEC", load_verb::exec}};
        const auto found = std::ranges::find(verbs, std::string_view(verb), &std::pair<std::string_view, load_verb>::first);
        if (found == std::end(verbs))
            return std::nullopt;
        load.verb = found->second;
        rest.remove_prefix(blank);
    }
    const std::size_t comma = rest.find(',');
    load.name = trimmed(rest.substr(0, comma));
    // A name with a prefix is in another directory of the disk.
    if (load.name.empty() || load.name.find('/') != std::string::npos)
        return std::nullopt;
    std::string_view options = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    while (!options.empty()) {
        const std::size_t next = options.find(',');
        const std::string option = trimmed(options.substr(0, next));
        options = next == std::string_view::npos ? std::string_view() : options.substr(next + 1);
        if (option.size() < 2 || upper(static_cast<std::uint8_t>(option[0])) != 'A')
            continue;
        const bool hex = option[1] == '$';
        std::uint32_t value = 0;
        bool valid = option.size() > (hex ? 2u : 1u);
        for (std::size_t at = hex ? 2 : 1; valid && at < option.size(); ++at) {
            const auto c = upper(static_cast<std::uint8_t>(option[at]));
            const int digit = is_digit(c) ? c - '0' : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            valid = digit >= 0 && value < memory_end;
            value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(std::max(digit, 0));
        }
        // An address past 64 KiB, or one not written as a number, is the
        // command's own error.
        if (!valid || value >= memory_end)
            return std::nullopt;
        load.address = value;
    }
    return load;
}

/// The range [first, last] clipped to memory, or nothing when empty.
bool overlaps(std::uint32_t first, std::uint32_t last, std::uint64_t from, std::uint64_t to)
{
    return from <= to && first <= to && last >= from;
}

} // namespace

bool sends_dos_commands(std::span<const std::uint8_t> stored)
{
    // Every DOS command is a PRINT of CHR$(4), or of a name set to one.
    for (const stored_line& line : lines_of(stored))
        if (std::ranges::find(line.body, chr_token) != line.body.end())
            return true;
    return false;
}

program_loads read_program_loads(std::span<const std::uint8_t> stored)
{
    program_loads found;
    found.memory.end = static_cast<std::uint32_t>(std::min<std::uint64_t>(basic_start + stored.size(), memory_end));
    const std::vector<stored_line> lines = lines_of(stored);
    // The names set to CHR$(4) first, wherever they are set.
    names_seen whole;
    for (const stored_line& line : lines)
        for (std::span<const std::uint8_t> statement : statements_of(line.body))
            note_statement(statement, whole);
    names_seen by_then;
    by_then.control_d = whole.control_d;
    for (const stored_line& line : lines) {
        const auto statements = statements_of(line.body);
        for (std::span<const std::uint8_t> statement : statements)
            note_statement(statement, by_then);
        for (std::span<const std::uint8_t> statement : statements) {
            const std::optional<std::string> command = dos_command(statement, whole);
            if (!command)
                continue;
            std::optional<dos_load> load = load_of_command(*command);
            if (!load)
                continue;
            load->line = line.number;
            load->simple_variables_by_then = static_cast<std::uint32_t>(by_then.simple.size());
            load->array_bytes_by_then = by_then.array_total();
            load->keeps_built_string_by_then = by_then.keeps_built_string;
            found.loads.push_back(std::move(*load));
        }
    }
    program_memory& memory = found.memory;
    memory.simple_variables = static_cast<std::uint32_t>(whole.simple.size());
    memory.array_bytes = whole.array_total();
    memory.moves_lomem = whole.moves_lomem;
    memory.moves_himem = whole.moves_himem;
    memory.keeps_built_string = whole.keeps_built_string;
    return found;
}

std::vector<load_finding> broken_load_rules(const dos_load& load, const program_memory& memory,
                                            const loaded_copy& copy)
{
    std::vector<load_finding> broken;
    const std::uint32_t type = copy.file_type;
    bool taken = true;
    switch (load.verb) {
    case load_verb::brun:
        taken = type == bin_type || type == sys_type;
        break;
    case load_verb::dash:
        taken = type == bin_type || type == sys_type || type == basic_type || type == text_type;
        break;
    case load_verb::run:
    case load_verb::chain:
        taken = type == basic_type;
        break;
    case load_verb::exec:
        taken = type == text_type;
        break;
    case load_verb::bload:
        break;
    }
    if (!taken) {
        broken.push_back({load_rule::type_refused, 0, 0, 0, 0});
        return broken;
    }
    const bool loads_bytes = load.verb == load_verb::brun || load.verb == load_verb::bload || load.verb == load_verb::dash;
    if (type != bin_type || !loads_bytes || copy.length == 0)
        return broken;
    const std::uint32_t first = load.address.value_or(copy.aux_type) & 0xFFFF;
    const std::uint32_t last =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(first + copy.length - 1, memory_end - 1));
    // A BIN that runs and returns meets what the program has made by then;
    // one only loaded stays to be used, and meets all it ever makes.
    const bool whole = load.verb == load_verb::bload;
    const std::uint64_t variables =
        std::uint64_t{simple_variable_bytes} * (whole ? memory.simple_variables : load.simple_variables_by_then);
    const std::uint64_t arrays = whole ? memory.array_bytes : load.array_bytes_by_then;
    const bool strings = whole ? memory.keeps_built_string : load.keeps_built_string_by_then;
    auto note = [&](load_rule rule, std::uint64_t from, std::uint64_t to) {
        to = std::min<std::uint64_t>(to, memory_end - 1);
        if (overlaps(first, last, from, to))
            broken.push_back({rule, first, last, static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to)});
    };
    note(load_rule::over_program, memory.start, std::uint64_t{memory.end} - 1);
    if (!memory.moves_lomem && variables > 0)
        note(load_rule::over_variables, memory.end, memory.end + variables - 1);
    if (!memory.moves_lomem && arrays > 0)
        note(load_rule::over_arrays, memory.end + variables, memory.end + variables + arrays - 1);
    if (!memory.moves_himem && strings)
        note(load_rule::over_strings, basic_system_himem - 1, basic_system_himem - 1);
    return broken;
}

const char* load_verb_name(load_verb verb)
{
    switch (verb) {
    case load_verb::brun:
        return "BRUN";
    case load_verb::bload:
        return "BLOAD";
    case load_verb::dash:
        return "-";
    case load_verb::run:
        return "RUN";
    case load_verb::chain:
        return "CHAIN";
    case load_verb::exec:
        return "EXEC";
    }
    return "";
}

bool same_prodos_name(std::string_view first, std::string_view second)
{
    return std::ranges::equal(first, second, [](char a, char b) {
        return upper(static_cast<std::uint8_t>(a)) == upper(static_cast<std::uint8_t>(b));
    });
}

} // namespace apple
