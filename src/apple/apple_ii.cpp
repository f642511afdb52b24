// The Apple II's rules, each a condition on the facts of a copy or a text.
#include "apple/apple_ii.h"

namespace apple {

namespace {

/// An ASCII letter, as ProDOS names take them.
bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

/// An ASCII digit.
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool sys_built_elsewhere(const copy_facts& facts)
{
    return facts.file_type == sys_type && facts.built_for && *facts.built_for != sys_address;
}

/// A raw system program given an address by -a: nothing in the file says
/// where it was built for, and the address given is not where it will run.
bool sys_given_elsewhere(const copy_facts& facts)
{
    return facts.file_type == sys_type && !facts.built_for && !facts.typed_by_the_file &&
           facts.aux_from == aux_origin::option && facts.aux_type && *facts.aux_type != sys_address &&
           *facts.aux_type != 0;
}

bool sys_too_large(const copy_facts& facts)
{
    return facts.file_type == sys_type && facts.length >= sys_refused_length;
}

/// An aux type of 0000 that the user gave (-a, or the file's own ProDOS
/// info) says that a program of its own loads the file.
bool bin_outside_bload(const copy_facts& facts)
{
    if (facts.file_type != bin_type || !facts.aux_type || facts.length < 1 || facts.aux_from == aux_origin::none)
        return false;
    if (*facts.aux_type == 0 && facts.aux_from != aux_origin::header)
        return false;
    return !bload_takes(bin_range(facts));
}

/// The 0000 that a BIN kept whole with no -a gets is no load address.
bool bin_without_address(const copy_facts& facts)
{
    return facts.file_type == bin_type && facts.aux_from == aux_origin::none && !facts.converted_to_text &&
           facts.length >= 1;
}

bool keeps_a_header(const copy_facts& facts)
{
    return facts.kept_header && (facts.file_type == bin_type || facts.file_type == sys_type);
}

bool keeps_apple_single(const copy_facts& facts)
{
    return facts.kept_wrapper > 0 && (facts.file_type == bin_type || facts.file_type == sys_type);
}

/// A converted text is measured once written.
bool too_large_for_prodos(const copy_facts& facts)
{
    return !facts.converted_to_text && facts.length > prodos_largest_file;
}

bool resource_too_large(const copy_facts& facts)
{
    return facts.resource_length > prodos_largest_file;
}

/// BASIC.SYSTEM's LOAD reads the file at $0801 and relocates its links,
/// walking them: text, or a DOS 3.3 A file with its length in front, lists
/// as garbage.
bool basic_not_stored(const copy_facts& facts)
{
    return facts.file_type == basic_type && facts.stored_program == false && !facts.stored_for_basic_start;
}

/// A program whose links are those of $0801, typed with another address
/// (-h -tfc without -a gives 0000): the address BASIC.SYSTEM's SAVE writes
/// is the one to give.
bool basic_stored_elsewhere(const copy_facts& facts)
{
    return facts.file_type == basic_type && facts.stored_for_basic_start;
}

} // namespace

bool bload_takes(address_range inner)
{
    for (const address_range& range : bload_ranges)
        if (inner.first >= range.first && inner.last <= range.last)
            return true;
    return false;
}

std::vector<const memory_region*> regions_overlapped(address_range occupied)
{
    std::vector<const memory_region*> overlapped;
    for (const memory_region& region : memory_regions)
        if (occupied.first <= region.range.last && occupied.last >= region.range.first)
            overlapped.push_back(&region);
    return overlapped;
}

bool is_prodos_name(std::string_view name)
{
    if (name.empty() || name.size() > 15 || !is_letter(name[0]))
        return false;
    for (char c : name)
        if (!is_letter(c) && !is_digit(c) && c != '.')
            return false;
    return true;
}

bool is_dos_3_3_name(std::string_view name)
{
    return !name.empty() && name.size() <= 30 && static_cast<unsigned char>(name[0]) >= '@' &&
           name.find(',') == std::string_view::npos;
}

std::string prodos_name_from(std::string_view name)
{
    std::string made(name.empty() || !is_letter(name[0]) ? 1 : 0, 'X');
    for (char c : name) {
        const char kept = is_letter(c) || is_digit(c) ? c : '.';
        if (kept != '.' || made.empty() || made.back() != '.')
            made += kept;
    }
    if (made.size() <= 15)
        return made;
    // Cut to 15, keeping a short ending such as .BIN or .S.
    const std::size_t dot = made.rfind('.');
    if (dot == std::string::npos || dot == 0 || made.size() - dot > 5) {
        made.resize(15);
        return made;
    }
    const std::string ending = made.substr(dot);
    made.resize(15 - ending.size());
    while (made.size() > 1 && made.back() == '.')
        made.pop_back();
    return made + ending;
}

std::string dos_3_3_name_from(std::string_view name)
{
    std::string made(name.empty() || static_cast<unsigned char>(name[0]) < '@' ? 1 : 0, 'X');
    for (char c : name)
        made += c == ',' ? '.' : c;
    return made.substr(0, 30);
}

address_range bin_range(const copy_facts& facts)
{
    return {*facts.aux_type, *facts.aux_type + static_cast<std::uint64_t>(facts.length) - 1};
}

std::vector<copy_rule> broken_rules(const copy_facts& facts)
{
    std::vector<copy_rule> broken;
    if (facts.dos_3_3_text ? !is_dos_3_3_name(facts.name) : !is_prodos_name(facts.name))
        broken.push_back(facts.dos_3_3_text ? copy_rule::not_a_dos_3_3_name : copy_rule::not_a_prodos_name);
    struct rule {
        bool (*applies)(const copy_facts&);
        copy_rule broken;
    };
    static constexpr rule rules[] = {
        {sys_built_elsewhere, copy_rule::sys_built_elsewhere}, {sys_given_elsewhere, copy_rule::sys_given_elsewhere},
        {sys_too_large, copy_rule::sys_too_large},             {bin_outside_bload, copy_rule::bin_outside_bload},
        {bin_without_address, copy_rule::bin_without_address}, {keeps_a_header, copy_rule::keeps_a_header},
        {keeps_apple_single, copy_rule::keeps_apple_single}, {basic_not_stored, copy_rule::basic_not_stored},
        {basic_stored_elsewhere, copy_rule::basic_stored_elsewhere},
        {too_large_for_prodos, copy_rule::too_large_for_prodos}, {resource_too_large, copy_rule::resource_too_large},
    };
    for (const rule& each : rules)
        if (each.applies(facts))
            broken.push_back(each.broken);
    return broken;
}

std::vector<text_rule> broken_text_rules(const text_facts& facts)
{
    std::vector<text_rule> broken;
    if (!facts.converted) {
        if (facts.line_feed)
            broken.push_back(text_rule::line_feeds_unconverted);
        return broken;
    }
    if (facts.written > prodos_largest_file)
        broken.push_back(text_rule::too_large_for_prodos);
    if (facts.program) {
        broken.push_back(text_rule::program_not_text);
        return broken;
    }
    if (facts.byte_order_mark)
        broken.push_back(text_rule::byte_order_mark);
    const bool apple_ii_text = !facts.seven_bit_printable && !facts.utf_8;
    if (facts.high_bytes && !apple_ii_text)
        broken.push_back(text_rule::not_seven_bit_ascii);
    if (facts.dos_3_3 && facts.nul_in_the_copy)
        broken.push_back(text_rule::nul_in_dos_3_3_text);
    return broken;
}

std::vector<program_rule> broken_program_rules(const program_facts& facts)
{
    std::vector<program_rule> broken;
    if (facts.lines == 0)
        broken.push_back(program_rule::no_lines);
    if (facts.start + facts.size > memory_end)
        broken.push_back(program_rule::past_ffff);
    else if (facts.start + facts.size >= basic_system_himem)
        broken.push_back(program_rule::past_himem);
    if (facts.file_type != basic_type)
        broken.push_back(program_rule::not_bas);
    if (facts.start < basic_start)
        broken.push_back(program_rule::below_basic_start);
    return broken;
}

} // namespace apple
