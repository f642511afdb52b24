// The Applesoft tokenizer: the line-entry code of the enhanced Apple IIe's
// ROM (its number, then its body as PARSE crunches it), and the program's
// lines kept in a table by number, as Applesoft keeps them in memory.
#include "convert/applesoft.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace {

/// The keywords in the order of the ROM's table: the token of each is $80
/// plus its place. Some hold their punctuation (TAB(, HIMEM:, COLOR=).
constexpr std::array<std::string_view, 107> keywords = {
    "END",    "FOR",     "NEXT",   "DATA",    "INPUT",  "DEL",    "DIM",     "READ",   "GR",     "TEXT",
    "PR#",    "IN#",     "CALL",   "PLOT",    "HLIN",   "VLIN",   "HGR2",    "HGR",    "HCOLOR=", "HPLOT",
    "DRAW",   "XDRAW",   "HTAB",   "HOME",    "ROT=",   "SCALE=", "SHLOAD",  "TRACE",  "NOTRACE", "NORMAL",
    "INVERSE", "FLASH",  "COLOR=", "POP",     "VTAB",   "HIMEM:", "LOMEM:",  "ONERR",  "RESUME", "RECALL",
    "STORE",  "SPEED=",  "LET",    "GOTO",    "RUN",    "IF",     "RESTORE", "&",      "GOSUB",  "RETURN",
    "REM",    "STOP",    "ON",     "WAIT",    "LOAD",   "SAVE",   "DEF",     "POKE",   "PRINT",  "CONT",
    "LIST",   "CLEAR",   "GET",    "NEW",     "TAB(",   "TO",     "FN",      "SPC(",   "THEN",   "AT",
    "NOT",    "STEP",    "+",      "-",       "*",      "/",      "^",       "AND",    "OR",     ">",
    "=",      "<",       "SGN",    "INT",     "ABS",    "USR",    "FRE",     "SCRN(",  "PDL",    "POS",
    "SQR",    "RND",     "LOG",    "EXP",     "COS",    "SIN",    "TAN",     "ATN",    "PEEK",   "LEN",
    "STR$",   "VAL",     "ASC",    "CHR$",    "LEFT$",  "RIGHT$", "MID$",
};

constexpr int first_token = 0x80;
constexpr int token_data = 0x83;
constexpr int token_dim = 0x86;
constexpr int token_read = 0x87;
constexpr int token_for = 0x81;
constexpr int token_next = 0x82;
constexpr int token_input = 0x84;
constexpr int token_let = 0xAA;
constexpr int token_if = 0xAD;
constexpr int token_rem = 0xB2;
constexpr int token_on = 0xB4;
constexpr int token_print = 0xBA;
constexpr int token_get = 0xBE;
constexpr int token_then = 0xC4;
constexpr int token_at = 0xC5;
constexpr int token_equals = 0xD0;

/// The enhanced IIe's fold of a fetched byte outside quotes, REM and DATA:
/// a-z become A-Z, and { | } ~ DEL become [ \ ] ^ _.
std::uint8_t folded(std::uint8_t c)
{
    return c >= 0x61 ? static_cast<std::uint8_t>(c & 0x5F) : c;
}

bool is_digit(std::uint8_t c)
{
    return c >= '0' && c <= '9';
}

/// A character a name is made of, as the source spells it.
bool is_name_character(std::uint8_t c)
{
    c = folded(c);
    return (c >= 'A' && c <= 'Z') || is_digit(c);
}

/// Room for up to `N` items, kept from line to line: no line of Applesoft
/// is longer than 239 characters, and a line gives at most one item a
/// character, so `N` of 256 is never reached and nothing here grows.
template <class item, std::size_t N>
struct bounded {
    static_assert(N > applesoft_line_limit);
    std::array<item, N> items{};
    std::size_t size = 0;
    void clear() { size = 0; }
    [[nodiscard]] bool empty() const { return size == 0; }
    [[nodiscard]] const item* begin() const { return items.data(); }
    [[nodiscard]] const item* end() const { return items.data() + size; }
    [[nodiscard]] std::span<const item> view() const { return {items.data(), size}; }
};

/// One item PARSE stored in normal mode: where it stands in the body, and
/// what it is.
struct piece {
    std::uint8_t begin;
    std::uint8_t end;
    /// The token, or 0 for a character stored as it is.
    std::uint8_t token;
    std::uint8_t character;
};

/// The table places of the keywords that start with a letter, by their
/// first two letters (every such keyword has a letter second), in table
/// order: only those can match where a letter stands, and most names find
/// none.
struct keywords_by_two_letters {
    std::array<std::array<std::array<std::uint8_t, 8>, 26>, 26> places{};
    std::array<std::array<std::uint8_t, 26>, 26> count{};
    constexpr keywords_by_two_letters()
    {
        for (std::size_t place = 0; place < keywords.size(); ++place) {
            const char first = keywords[place][0];
            if (first < 'A' || first > 'Z')
                continue;
            const auto one = static_cast<std::size_t>(first - 'A');
            const auto two = static_cast<std::size_t>(keywords[place][1] - 'A');
            places[one][two][count[one][two]++] = static_cast<std::uint8_t>(place);
        }
    }
};
constexpr keywords_by_two_letters by_two_letters;

/// A line's body folded as the keyword search sees it: a view of the
/// characters folded as the line was gathered.
struct folded_body {
    const std::uint8_t* text = nullptr;
    std::size_t size = 0;
};

/// A line's body as PARSE stores it, and what the checks need of it.
struct crunched {
    bounded<std::uint8_t, 256> bytes;
    bounded<piece, 256> pieces;
    /// Where in the body each stored byte comes from, when asked.
    std::array<std::uint8_t, 256> columns{};
    /// The first control character outside quotes, REM and DATA; 0: none.
    std::uint8_t control = 0;
    /// Whether a keyword stands against a character a name is made of, as
    /// every keyword read inside a name does: most lines have none, and
    /// their names need no closer look.
    bool keyword_touches_name = false;
};

/// The keyword that matches at `at` of the body, a letter, searched in
/// table order, blanks inside a keyword skipped: its token and where it
/// ends in the body, or -1. (A keyword that starts with no letter is one
/// character, which the line's crunch takes at once.)
std::pair<int, std::size_t> match_keyword(const folded_body& body, std::size_t at)
{
    const std::uint8_t* const text = body.text;
    const std::size_t size = body.size;
    std::size_t second = at + 1;
    while (second < size && text[second] == ' ')
        ++second;
    if (second >= size || text[second] < 'A' || text[second] > 'Z')
        return {-1, at};
    const std::size_t one = text[at] - 'A';
    const std::size_t two = text[second] - 'A';
    const std::uint8_t* const places = by_two_letters.places[one][two].data();
    const std::size_t candidates = by_two_letters.count[one][two];
    for (std::size_t candidate = 0; candidate < candidates; ++candidate) {
        const std::size_t place = places[candidate];
        const std::string_view keyword = keywords[place];
        std::size_t j = at + 1;
        std::size_t k = 1;
        for (; k < keyword.size(); ++k, ++j) {
            // Blanks inside a keyword are rare: looked for only where a
            // character differs.
            if (j < size && text[j] == static_cast<std::uint8_t>(keyword[k]))
                continue;
            while (j < size && text[j] == ' ')
                ++j;
            if (j >= size || text[j] != static_cast<std::uint8_t>(keyword[k]))
                break;
        }
        if (k < keyword.size())
            continue;
        // AT followed at once (no blank skipped) by N or O is refused, so
        // that ATN and A TO are found.
        if (first_token + static_cast<int>(place) == token_at && j < size && (text[j] == 'N' || text[j] == 'O'))
            continue;
        return {first_token + static_cast<int>(place), j};
    }
    return {-1, at};
}

/// Whether a keyword may start at `at` of the body, a letter: a quick look
/// that lets most letters of names by without a search.
bool may_start_keyword(const folded_body& body, std::size_t at)
{
    if (at + 1 >= body.size)
        return false;
    const std::uint8_t first = body.text[at];
    const std::uint8_t second = body.text[at + 1];
    // The search skips a blank before the second letter.
    if (second == ' ')
        return true;
    return second >= 'A' && second <= 'Z' && by_two_letters.count[first - 'A'][second - 'A'] != 0;
}

/// What PARSE does with a character, folded, outside quotes and DATA.
enum class char_kind : std::uint8_t {
    as_is,   ///< stored as it is: digits, punctuation, no keyword's start
    blank,   ///< passed over
    quote,   ///< starts a literal copy up to the closing quote
    print,   ///< ?, stored as PRINT
    symbol,  ///< a keyword of that one character (& + - * / ^ > = <)
    letter,  ///< may start a keyword
    control, ///< stored as it is, but Applesoft rejects it
};

/// Whether every keyword that starts with no letter is one character: so
/// that such a character is its token at once.
constexpr bool symbol_keywords_are_one_character()
{
    for (const std::string_view keyword : keywords)
        if ((keyword[0] < 'A' || keyword[0] > 'Z') && keyword.size() != 1)
            return false;
    return true;
}
static_assert(symbol_keywords_are_one_character());

/// The kind of each folded character, which is below $80, and the token
/// of each that is a keyword of its own.
struct char_kinds {
    std::array<char_kind, 128> of{};
    std::array<std::uint8_t, 128> token{};
    constexpr char_kinds()
    {
        for (std::size_t place = 0; place < keywords.size(); ++place)
            if (keywords[place].size() == 1)
                token[static_cast<std::uint8_t>(keywords[place][0])] = static_cast<std::uint8_t>(first_token + place);
        for (std::size_t c = 0; c < of.size(); ++c) {
            if (c < 0x20)
                of[c] = char_kind::control;
            else if (c == ' ')
                of[c] = char_kind::blank;
            else if (c == '"')
                of[c] = char_kind::quote;
            else if (c == '?')
                of[c] = char_kind::print;
            // Digits up to ; are stored without a keyword search.
            else if (c >= '0' && c <= ';')
                of[c] = char_kind::as_is;
            else if (c >= 'A' && c <= 'Z')
                of[c] = char_kind::letter;
            else if (token[c] != 0)
                of[c] = char_kind::symbol;
        }
    }
};
constexpr char_kinds kinds;

/// Whether the keyword at [begin, end) of the body stands against a
/// character a name is made of.
bool touches_name(const folded_body& body, std::size_t begin, std::size_t end)
{
    return (begin > 0 && is_name_character(body.text[begin - 1])) ||
           (end < body.size && is_name_character(body.text[end]));
}

/// A piece from `begin` to `end` of a body (which is never longer than a
/// line, 239 characters).
piece piece_at(std::size_t begin, std::size_t end, int token, std::uint8_t character)
{
    return {static_cast<std::uint8_t>(begin), static_cast<std::uint8_t>(end), static_cast<std::uint8_t>(token),
            character};
}

/// Copies the string that starts with the quote at body[i] to `bytes` at
/// `stored` as it is, up to its closing quote or the end of the line;
/// `i` and `stored` go past it.
[[gnu::always_inline]] inline void copy_string(std::string_view body, std::size_t& i, std::uint8_t* bytes,
                                               std::size_t& stored)
{
    bytes[stored++] = '"';
    while (++i < body.size()) {
        bytes[stored++] = static_cast<std::uint8_t>(body[i]);
        if (body[i] == '"') {
            ++i;
            return;
        }
    }
}

/// Copies the rest of the line from body[i] as it is (a REM's text); `i`
/// and `stored` go past it.
[[gnu::always_inline]] inline void copy_rest(std::string_view body, std::size_t& i, std::uint8_t* bytes,
                                             std::size_t& stored)
{
    std::memcpy(bytes + stored, body.data() + i, body.size() - i);
    stored += body.size() - i;
    i = body.size();
}

/// Crunches a line's body as the enhanced IIe's PARSE does, into `out`
/// (its room kept from line to line); its pieces too when `with_pieces`,
/// which only a closer look at its names needs, and the place each byte
/// comes from when `with_columns`, which only a warning's place needs.
template <bool with_pieces, bool with_columns = false>
void crunch(std::string_view body, folded_body folded_text, crunched& out)
{
    // Counted in locals and set once at the end: a store of a byte may
    // alias a size kept in memory, which would be reloaded at every byte.
    std::uint8_t* const bytes = out.bytes.items.data();
    std::size_t stored = 0;
    piece* const pieces = out.pieces.items.data();
    std::size_t made = 0;
    std::uint8_t control = 0;
    bool keyword_touches_name = false;
    std::size_t i = 0;
    // Bytes stored since `from`, copied one for one from `at` on.
    auto copied_from = [&](std::size_t from, std::size_t at) {
        if constexpr (with_columns)
            for (std::size_t k = from; k < stored; ++k)
                out.columns[k] = static_cast<std::uint8_t>(at + k - from);
    };
    auto store = [&](std::uint8_t byte, piece made_of) {
        if constexpr (with_columns)
            out.columns[stored] = static_cast<std::uint8_t>(i);
        bytes[stored++] = byte;
        if constexpr (with_pieces)
            pieces[made++] = made_of;
    };
    const std::uint8_t* const text = folded_text.text;
    const std::size_t size = body.size();
    bool data = false;
    while (i < size) {
        const std::uint8_t c = text[i];
        if (data && c != '"') {
            // Stored as typed, blanks included, up to a colon.
            bytes[stored++] = static_cast<std::uint8_t>(body[i]);
            copied_from(stored - 1, i);
            data = body[i] != ':';
            ++i;
            continue;
        }
        switch (kinds.of[c]) {
        case char_kind::blank:
            ++i;
            break;
        case char_kind::quote: {
            const std::size_t from = stored;
            const std::size_t at = i;
            copy_string(body, i, bytes, stored);
            copied_from(from, at);
            break;
        }
        case char_kind::control:
            if (control == 0)
                control = c;
            [[fallthrough]];
        case char_kind::as_is:
            store(c, piece_at(i, i + 1, 0, c));
            ++i;
            break;
        case char_kind::print:
            store(token_print, piece_at(i, i + 1, token_print, c));
            ++i;
            break;
        case char_kind::symbol: {
            const int token = kinds.token[c];
            store(static_cast<std::uint8_t>(token), piece_at(i, i + 1, token, 0));
            keyword_touches_name |= touches_name(folded_text, i, i + 1);
            ++i;
            break;
        }
        case char_kind::letter: {
            auto [token, after] = may_start_keyword(folded_text, i) ? match_keyword(folded_text, i)
                                                                    : std::pair<int, std::size_t>{-1, i};
            if (token < 0) {
                store(c, piece_at(i, i + 1, 0, c));
                ++i;
                break;
            }
            store(static_cast<std::uint8_t>(token), piece_at(i, after, token, 0));
            keyword_touches_name |= touches_name(folded_text, i, after);
            i = after;
            data = token == token_data;
            if (token == token_rem) {
                const std::size_t from = stored;
                const std::size_t at = i;
                copy_rest(body, i, bytes, stored);
                copied_from(from, at);
            }
            break;
        }
        }
    }
    out.bytes.size = stored;
    out.pieces.size = made;
    out.control = control;
    out.keyword_touches_name = keyword_touches_name;
}

/// The run of name characters in `body` around `at`: [begin, end).
std::pair<std::size_t, std::size_t> word_at(std::string_view body, std::size_t at)
{
    std::size_t begin = at;
    while (begin > 0 && is_name_character(static_cast<std::uint8_t>(body[begin - 1])))
        --begin;
    std::size_t end = at;
    while (end < body.size() && is_name_character(static_cast<std::uint8_t>(body[end])))
        ++end;
    return {begin, end};
}

/// Whether what follows a name at `at` makes it the target of an
/// assignment: a type sign, a subscript, then "=".
bool assigned_after(std::string_view body, std::size_t at)
{
    auto skip_blanks = [&] {
        while (at < body.size() && body[at] == ' ')
            ++at;
    };
    skip_blanks();
    if (at < body.size() && (body[at] == '$' || body[at] == '%'))
        ++at;
    skip_blanks();
    if (at < body.size() && body[at] == '(') {
        for (int depth = 0; at < body.size(); ++at) {
            depth += body[at] == '(' ? 1 : body[at] == ')' ? -1 : 0;
            if (depth == 0)
                break;
        }
        ++at;
        skip_blanks();
    }
    return at < body.size() && body[at] == '=';
}

/// A statement whose first argument is an expression or a variable that
/// may follow it with no blank in ordinary crunched code (FORI=1, IFA=1).
bool takes_an_operand_at_once(int token)
{
    return token == token_for || token == token_let || token == token_if || token == token_on;
}

/// A statement whose arguments are variables, each a name.
bool takes_names(int token)
{
    return token == token_dim || token == token_input || token == token_read || token == token_get ||
           token == token_next || token == token_for || token == token_let;
}

/// A name plainly meant as one, but read by Applesoft as keywords and
/// letters: the name, and how it is read; nothing when it reads as written.
struct name_read {
    std::string word;
    std::string reading;
};

/// The name [begin, end) of `body`, if the pieces in [from, end) hold a
/// keyword beside other pieces: how it reads.
std::optional<name_read> split_name(std::string_view body, std::span<const piece> pieces, std::size_t begin,
                                    std::size_t from, std::size_t end)
{
    // The pieces stand in the order of the body.
    const auto first = std::partition_point(pieces.begin(), pieces.end(),
                                            [begin](const piece& each) { return each.begin < begin; });
    const auto last = std::partition_point(first, pieces.end(), [end](const piece& each) { return each.begin < end; });
    bool keyword = false;
    std::size_t count = 0;
    for (auto each = first; each != last; ++each)
        if (each->begin >= from) {
            keyword |= each->token != 0;
            ++count;
        }
    if (!keyword || count < 2)
        return std::nullopt;
    std::string reading;
    for (auto each = first; each != last; ++each) {
        reading.append(reading.empty() ? "" : " ");
        if (each->token != 0)
            reading.append(applesoft_keyword(each->token));
        else
            reading.push_back(static_cast<char>(each->character));
    }
    std::string word;
    for (std::size_t i = begin; i < end; ++i)
        word.push_back(static_cast<char>(folded(static_cast<std::uint8_t>(body[i]))));
    return name_read{word, reading};
}

/// The names of a crunched line that are plainly names (a statement's
/// assignment target, a variable of DIM, INPUT, READ, GET, NEXT, FOR or
/// LET) and that Applesoft reads as keywords and letters.
std::vector<name_read> names_split(std::string_view body, const crunched& line)
{
    std::vector<name_read> found;
    auto consider = [&](std::size_t begin, std::size_t from, std::size_t end) {
        if (auto split = split_name(body, line.pieces.view(), begin, from, end))
            found.push_back(*split);
    };
    bool statement_start = true;
    bool names = false;
    for (const piece& each : line.pieces) {
        if ((each.token == 0 && each.character == ':') || each.token == token_then) {
            statement_start = true;
            names = false;
            continue;
        }
        if (!statement_start && !names)
            continue;
        const auto [begin, end] = word_at(body, each.begin);
        const bool starts_a_word = begin == each.begin && end > each.begin;
        if (statement_start) {
            statement_start = false;
            if (each.token == 0) {
                if (starts_a_word && !is_digit(each.character) && assigned_after(body, end))
                    consider(begin, begin, end);
            } else if (starts_a_word && each.end < end && assigned_after(body, end)) {
                // A keyword at the start of a longer name: ordinary code
                // where the statement takes its operand at once (FORI=1),
                // the whole name otherwise (GRADE=1, TOTAL=5).
                // FOR's variable is a simple real one: before a '$' or a
                // '%' the FOR is part of the name (FORM$, read FOR M$).
                const bool for_of_no_real = each.token == token_for && end < body.size() &&
                                            (body[end] == '$' || body[end] == '%');
                consider(begin, takes_an_operand_at_once(each.token) && !for_of_no_real ? each.end : begin, end);
            }
            names = takes_names(each.token);
            continue;
        }
        if (names && starts_a_word && !is_digit(static_cast<std::uint8_t>(body[begin])))
            consider(begin, begin, end);
        // FOR and LET name one variable, before their "=".
        if (each.token == token_equals)
            names = false;
    }
    return found;
}

/// The lines of the program by number, each body kept once in an arena
/// with the line of the text it came from; what replaced or deleted lines
/// leave there is squeezed out now and then, in place, so that memory
/// follows what is kept, not the length of the listing.
class line_table {
public:
    /// A line as the text gave it: its characters (to any $00), where its
    /// body starts among them, and its number among the text's lines.
    struct source {
        std::string_view text;
        std::size_t body_start = 0;
        std::int64_t text_line = 0;
    };

    [[nodiscard]] bool has(std::uint32_t number) const { return number < where_.size() && where_[number] != 0; }

    void remove(std::uint32_t number)
    {
        if (!has(number))
            return;
        kept_ -= entry_size(where_[number] - 1);
        --count_;
        where_[number] = 0;
    }

    void put(std::uint32_t number, std::span<const std::uint8_t> body, const source& from)
    {
        remove(number);
        if (arena_.size() - kept_ > std::max<std::size_t>(256 * 1024, kept_))
            squeeze();
        if (number >= where_.size())
            where_.resize(number + 1, 0);
        where_[number] = static_cast<std::uint32_t>(arena_.size() + 1);
        arena_.push_back(static_cast<std::uint8_t>(number));
        arena_.push_back(static_cast<std::uint8_t>(number >> 8));
        arena_.push_back(static_cast<std::uint8_t>(body.size()));
        arena_.push_back(static_cast<std::uint8_t>(from.text.size()));
        arena_.push_back(static_cast<std::uint8_t>(from.body_start));
        for (int shift = 0; shift < 40; shift += 8)
            arena_.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(from.text_line) >> shift));
        arena_.insert(arena_.end(), body.begin(), body.end());
        arena_.insert(arena_.end(), from.text.begin(), from.text.end());
        kept_ += entry_size(where_[number] - 1);
        ++count_;
    }

    [[nodiscard]] std::int64_t count() const { return count_; }

    /// Calls `each(number, body, source)` in ascending order of number.
    template <class function>
    void for_each(function each) const
    {
        for (std::uint32_t number = 0; number < where_.size(); ++number)
            if (where_[number] != 0) {
                const std::uint8_t* at = &arena_[where_[number] - 1];
                std::uint64_t text_line = 0;
                for (int k = 4; k >= 0; --k)
                    text_line = text_line << 8 | at[5 + k];
                const char* text = reinterpret_cast<const char*>(at + header + at[2]);
                each(number, std::span<const std::uint8_t>(at + header, at[2]),
                     source{std::string_view(text, at[3]), at[4], static_cast<std::int64_t>(text_line)});
            }
    }

private:
    /// An entry of the arena: its line's number (2 bytes, low first), the
    /// length of its body and of its text, where the body starts in the
    /// text, the text's line (5 bytes, low first); the body, the text.
    static constexpr std::size_t header = 10;
    [[nodiscard]] std::size_t entry_size(std::size_t at) const
    {
        return header + std::size_t{arena_[at + 2]} + std::size_t{arena_[at + 3]};
    }

    /// Moves the entries still in use to the front, in the order they
    /// stand: the room already taken is used again.
    void squeeze()
    {
        std::size_t to = 0;
        for (std::size_t from = 0; from < arena_.size();) {
            const std::uint32_t number = arena_[from] | std::uint32_t{arena_[from + 1]} << 8;
            const std::size_t size = entry_size(from);
            if (where_[number] == from + 1) {
                std::memmove(&arena_[to], &arena_[from], size);
                where_[number] = static_cast<std::uint32_t>(to + 1);
                to += size;
            }
            from += size;
        }
        arena_.resize(to);
    }

    /// Where each number's entry stands in the arena, plus one; 0: no line.
    /// It reaches the highest number put, no further: most programs
    /// number only a few hundred lines.
    std::vector<std::uint32_t> where_;
    std::vector<std::uint8_t> arena_;
    std::size_t kept_ = 0;
    std::int64_t count_ = 0;
};

/// The listing read so far.
struct listing_state {
    applesoft_program& program;
    line_table lines;
    /// The line being gathered: its first characters, bit 7 cleared, and
    /// how long it is in all.
    bounded<char, 256> line;
    /// The same characters folded as the keyword search sees them,
    /// gathered with them.
    std::array<std::uint8_t, 256> folded_line{};
    std::int64_t line_length = 0;
    std::int64_t text_line = 1;
    bool after_carriage_return = false;
    /// The number of the line before, for the order; -1 before the first.
    std::int64_t last_number = -1;
    bool said_out_of_order = false;
    /// The names whose reading was noted, the first hundred of them.
    std::unordered_set<std::string> names_said;
    /// The line being crunched, its room kept from line to line.
    crunched crunched_line;
};

/// Keeps a finding, or past the most kept only counts it: a listing may
/// give one on nearly every line, so none is made that is not kept.
void note(listing_state& state, listing_doubt doubt, std::int64_t text_line, std::string_view digits,
          std::int64_t value = 0, std::string_view word = {}, std::string_view reading = {})
{
    if (state.program.findings.size() >= most_findings) {
        ++state.program.findings_left_out;
        return;
    }
    state.program.findings.push_back(
        {doubt, text_line, std::string(digits), std::string(word), std::string(reading), value});
}

/// The line number that starts at text[i], a digit: digits with any blanks
/// between them, gathered in `digits`, up to 63999 in `number`; `i` goes
/// past them. Past that, the line entry refuses the digit: false, with
/// every digit of the number still gathered.
bool read_line_number(std::string_view text, std::size_t& i, std::uint32_t& number, std::string& digits)
{
    for (; i < text.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        if (c == ' ')
            continue;
        if (!is_digit(c))
            break;
        digits.push_back(static_cast<char>(c));
        if (number >= apple::line_number_refused_from) {
            while (i + 1 < text.size() && (is_digit(static_cast<std::uint8_t>(text[i + 1])) || text[i + 1] == ' '))
                if (text[++i] != ' ')
                    digits.push_back(text[i]);
            return false;
        }
        number = number * 10 + (c - '0');
    }
    return true;
}

/// Enters the crunched line as the ROM does a typed one: an empty line
/// deletes the line of its number, any other replaces or adds it; the
/// doubts of a line typed again or out of order noted.
void enter_line(listing_state& state, std::uint32_t number, const std::string& digits, const crunched& line,
                const line_table::source& from)
{
    const std::int64_t text_line = state.text_line;
    if (line.bytes.empty()) {
        if (state.lines.has(number))
            note(state, listing_doubt::deletes, text_line, digits);
        state.lines.remove(number);
        return;
    }
    if (state.lines.has(number))
        note(state, listing_doubt::number_again, text_line, digits);
    else if (static_cast<std::int64_t>(number) < state.last_number && !std::exchange(state.said_out_of_order, true))
        note(state, listing_doubt::out_of_order, text_line, digits, state.last_number);
    state.last_number = number;
    state.lines.put(number, line.bytes.view(), from);
}

/// One whole line of the text, as Applesoft takes it.
void take_line(listing_state& state)
{
    std::string_view text(state.line.items.data(), state.line.size);
    const std::int64_t text_line = state.text_line;
    const bool too_long = state.line_length > static_cast<std::int64_t>(applesoft_line_limit);
    const std::size_t nul_at = text.find('\0');
    const bool nul = nul_at != std::string_view::npos;
    text = text.substr(0, nul_at);
    // Said once the line's number is known, or known to be missing.
    auto note_cuts = [&](const std::string& digits) {
        if (too_long)
            note(state, listing_doubt::too_long, text_line, digits, state.line_length);
        if (nul)
            note(state, listing_doubt::nul_ends_line, text_line, digits);
    };
    std::size_t i = text.find_first_not_of(' ');
    // Blank lines are passed over, as Applesoft does.
    if (i == std::string_view::npos) {
        note_cuts({});
        return;
    }
    if (!is_digit(static_cast<std::uint8_t>(text[i]))) {
        note_cuts({});
        note(state, listing_doubt::no_number, text_line, {}, static_cast<std::uint8_t>(text[i]));
        return;
    }
    std::uint32_t number = 0;
    std::string digits;
    const bool number_taken = read_line_number(text, i, number, digits);
    note_cuts(digits);
    if (!number_taken) {
        note(state, listing_doubt::number_too_high, text_line, digits);
        return;
    }
    std::string_view body = text.substr(i);
    crunched& line = state.crunched_line;
    const folded_body folded_text{state.folded_line.data() + i, body.size()};
    crunch<false>(body, folded_text, line);
    if (line.control != 0)
        note(state, listing_doubt::control_character, text_line, digits, line.control);
    if (line.keyword_touches_name) {
        crunch<true>(body, folded_text, line);
        for (const name_read& split : names_split(body, line)) {
            if (state.names_said.contains(split.word))
                continue;
            // The names kept are those shown: past them a name is only
            // counted, once a line, as the set would grow with the listing.
            if (state.names_said.size() < most_findings)
                state.names_said.insert(split.word);
            note(state, listing_doubt::keyword_in_name, text_line, digits, 0, split.word, split.reading);
        }
    }
    enter_line(state, number, digits, line, {text, i, text_line});
}

/// The bytes of `word` that are zero, each as its bit 7: exact for every
/// byte, whatever the others hold.
std::uint64_t zero_bytes(std::uint64_t word)
{
    constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7F;
    return ~(((word & lows) + lows) | word | lows);
}

/// A return as the Apple II keeps it in a text, bit 7 set: under EXEC it
/// ends a line as $0D does, inside quotes too.
constexpr std::uint8_t apple_return = 0x8D;

/// The first line end (CR, LF or $8D) in [from, end), or `end`. Lines are short, so the
/// search goes eight bytes at a time, the bytes read lowest first.
const std::uint8_t* line_end(const std::uint8_t* from, const std::uint8_t* end)
{
    constexpr std::uint64_t ones = 0x0101010101010101;
    while (end - from >= 8) {
        std::uint64_t word = 0;
        for (int k = 7; k >= 0; --k)
            word = word << 8 | from[k];
        const std::uint64_t ends = zero_bytes(word ^ (ones * '\r')) | zero_bytes(word ^ (ones * '\n')) |
                                   zero_bytes(word ^ (ones * apple_return));
        if (ends != 0)
            return from + std::countr_zero(ends) / 8;
        from += 8;
    }
    while (from < end && *from != '\r' && *from != '\n' && *from != apple_return)
        ++from;
    return from;
}

/// Gathers the lines of one block of the text.
void take_block(listing_state& state, std::span<const std::uint8_t> block)
{
    const std::uint8_t* at = block.data();
    const std::uint8_t* const end = at + block.size();
    while (at < end) {
        if (*at == '\n' && state.after_carriage_return) {
            state.after_carriage_return = false;
            ++at;
            continue;
        }
        // Only a line feed right after a return is one with it, in this
        // block or the next.
        state.after_carriage_return = false;
        // The run up to the next line end joins the line, as far as it is
        // kept.
        const std::uint8_t* stop = line_end(at, end);
        const auto run = static_cast<std::size_t>(stop - at);
        const std::size_t kept = std::min(run, applesoft_line_limit - state.line.size);
        char* const to = state.line.items.data() + state.line.size;
        std::uint8_t* const folded_to = state.folded_line.data() + state.line.size;
        for (std::size_t k = 0; k < kept; ++k) {
            const auto c = static_cast<std::uint8_t>(at[k] & 0x7F);
            to[k] = static_cast<char>(c);
            folded_to[k] = folded(c);
        }
        state.line.size += kept;
        state.line_length += static_cast<std::int64_t>(run);
        at = stop;
        if (at == end)
            break;
        state.after_carriage_return = *at == '\r' || *at == apple_return;
        ++at;
        take_line(state);
        state.line.clear();
        state.line_length = 0;
        ++state.text_line;
    }
}

/// Lays the lines out from `start`, each link the next line's address.
void lay_out(const line_table& lines, std::uint16_t start, applesoft_program& program)
{
    std::int64_t size = 2;
    lines.for_each([&size](std::uint32_t, std::span<const std::uint8_t> body, const line_table::source&) {
        size += 5 + static_cast<std::int64_t>(body.size());
    });
    program.size = size;
    program.lines = lines.count();
    if (start + size > apple::memory_end)
        return;
    std::vector<std::uint8_t>& stored = program.stored;
    stored.reserve(static_cast<std::size_t>(size));
    program.sources.reserve(static_cast<std::size_t>(lines.count()));
    lines.for_each([&stored, &program, start](std::uint32_t number, std::span<const std::uint8_t> body,
                                              const line_table::source& from) {
        program.sources.push_back({from.text_line, std::string(from.text), from.body_start, stored.size() + 4});
        const std::size_t next = start + stored.size() + 5 + body.size();
        stored.push_back(static_cast<std::uint8_t>(next));
        stored.push_back(static_cast<std::uint8_t>(next >> 8));
        stored.push_back(static_cast<std::uint8_t>(number));
        stored.push_back(static_cast<std::uint8_t>(number >> 8));
        stored.insert(stored.end(), body.begin(), body.end());
        stored.push_back(0);
    });
    stored.push_back(0);
    stored.push_back(0);
}

} // namespace

transfer_status read_applesoft_listing(byte_source& input, std::int64_t length, std::uint16_t start,
                                       applesoft_program& program)
{
    program = applesoft_program{};
    listing_state state{program, {}, {}, {}, 0, 1, false, -1, false, {}, {}};
    constexpr std::size_t block_size = 64 * 1024;
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(block_size);
    auto take = [&](std::span<const std::uint8_t> block, std::int64_t offset) {
        scan_text_block(block, offset, program.text);
        take_block(state, block);
        return transfer_status::ok;
    };
    if (const transfer_status status = read_blocks(input, length, std::span(buffer.get(), block_size), take);
        status != transfer_status::ok)
        return status;
    if (state.line_length > 0)
        take_line(state);
    lay_out(state.lines, start, program);
    return transfer_status::ok;
}

std::int64_t source_column(const line_source& source, std::size_t offset)
{
    const std::string_view text(source.text);
    const std::string_view body = text.substr(std::min(source.body_start, text.size()));
    std::array<std::uint8_t, 256> folded_text{};
    for (std::size_t k = 0; k < body.size(); ++k)
        folded_text[k] = folded(static_cast<std::uint8_t>(body[k]));
    crunched line;
    crunch<false, true>(body, {folded_text.data(), body.size()}, line);
    const std::size_t in_body = offset < line.bytes.size ? line.columns[offset] : body.size();
    return static_cast<std::int64_t>(source.body_start + in_body) + 1;
}

std::string_view applesoft_keyword(std::uint8_t token)
{
    const std::size_t place = token - std::size_t{first_token};
    return token >= first_token && place < keywords.size() ? keywords[place] : std::string_view();
}

bool is_stored_applesoft(std::span<const std::uint8_t> bytes, std::uint16_t start)
{
    std::size_t at = 0;
    std::int64_t last_number = -1;
    while (at + 2 <= bytes.size()) {
        const auto link = static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8);
        if (link == 0)
            return true;
        // The next line must stand after this one's link, number and
        // terminator, inside the bytes, and this line end with $00 there.
        if (link < start + at + 5 || link - start > bytes.size() - 2)
            return false;
        const std::size_t next = link - start;
        const std::int64_t number = bytes[at + 2] | bytes[at + 3] << 8;
        // The line ends with its first $00, just before the next.
        const auto body = bytes.subspan(at + 4, next - 1 - (at + 4));
        // Numbers past 63999 cannot be typed, but a stored program may hold
        // them (PHONE LIST on the DOS 3.3 System Master), and LIST and RUN
        // take them.
        if (bytes[next - 1] != 0 || std::find(body.begin(), body.end(), 0) != body.end() || number <= last_number)
            return false;
        last_number = number;
        at = next;
    }
    return false;
}
