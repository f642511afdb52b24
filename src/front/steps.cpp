// The steps of a run, from the argument pass to the finished, time-stamped
// copy. run_steps (run.cpp) calls them in order. Only the examination knows
// how the input is framed; every later step reads what it found.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apple/apple_ii.h"
#include "convert/apple_single.h"
#include "convert/file_information.h"
#include "convert/applesoft.h"
#include "convert/bytes.h"
#include "convert/input_contents.h"
#include "convert/tag.h"
#include "convert/transfer.h"
#include "front/files.h"
#include "front/findings.h"
#include "front/options.h"
#include "front/reporter.h"
#include "front/steps.h"
#include "front/verdict.h"
#include "platform/platform.h"

namespace {

/// After a name refused as tagged: when the six characters after its last
/// '#' are no tag (not all hex), says that the name only looks tagged.
void warn_of_a_false_tag(reporter& out, const char* argument, std::string_view file_name)
{
    std::string_view tag = file_name.substr(file_name.rfind('#') + 1);
    if (hex_value(tag))
        return;
    report_warning(out, argument,
                   "the name only looks tagged: six characters follow its last '#', but \"" + std::string(tag) +
                       "\" is no type and aux type; rename the file without that '#' (cadius would also cut the "
                       "name at its first '#')");
}

/// Handles one argument that names the input file, in the argument pass:
/// refuses a tagged name, records a name that exists. The run ends when
/// the name already carries a tag.
step_result take_input_argument(run_settings& settings, reporter& out, const char* argument)
{
    // The tag belongs to the file name; a directory may have a '#' of its own.
    std::string_view file_name = platform::file_name_part(argument);
    if (has_attribute_tag(file_name)) {
        write_formatted(out, "Skipping %s. Attribute Flags already exist!\n", argument);
        warn_of_a_false_tag(out, argument, file_name);
        return step_result::run_ends;
    }
    platform::found_file found;
    errno = 0;
    platform::lookup_result looked_up = platform::look_up(argument, found);
    // The system's own reason (a file taken for a directory is "Not a
    // directory"), and "No such file" where it gave none.
    const int reason = errno != 0 ? errno : ENOENT;
    // A name that cannot be looked up is as much passed over as one that
    // is absent.
    if (looked_up == platform::lookup_result::unreachable)
        report_warning(out, argument, std::string("passed over: ") + std::strerror(reason));
    else if (looked_up == platform::lookup_result::absent && *argument == '\0')
        report_warning(out, "brimwell", "an empty argument passed over");
    else if (looked_up == platform::lookup_result::absent)
        report_warning(out, argument, std::string("passed over: ") + std::strerror(reason));
    if (looked_up != platform::lookup_result::found)
        return step_result::go_on;
    if (!settings.input_name.empty())
        report_warning(out, settings.input_name,
                       "passed over for " + std::string(argument) + ": the tool takes one input per run, the last "
                       "one found; run it once for each file");
    settings.access_time = found.access_time;
    settings.write_time = found.write_time;
    settings.output_name = std::move(found.stored_name);
    settings.input_name = argument;
    settings.open_name = std::move(found.open_name);
    write_formatted(out, "Infile  : %s\n", settings.input_name);
    return step_result::go_on;
}

/// Reports a failed transfer, naming the file at fault: the input, or
/// `output_name` for a failed write.
void report_transfer_failure(const run_settings& settings, reporter& out, transfer_status status,
                             const std::string& output_name)
{
    switch (status) {
    case transfer_status::write_failed:
        report_system_error(out, output_name);
        break;
    case transfer_status::input_ended_early:
        report_problem(out, settings.input_name, refusal_words(refused_input{refusal::input_changed, 0}));
        break;
    case transfer_status::input_grew:
        report_problem(out, settings.input_name, "File grew while it was read");
        break;
    case transfer_status::read_failed:
    case transfer_status::ok:
        report_system_error(out, settings.input_name);
        break;
    }
}

/// `name` with each control character in it shown as \xHH, so that a
/// message that names it stays one line.
std::string shown_name(std::string_view name)
{
    std::string shown;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

/// Makes sure `name` can be written without harming the input, then
/// creates the partial output the copy goes to first.
step_result create_output(reporter& out, const std::string& name, platform::file& input,
                          place::partial_output& output)
{
    // No ProDOS name holds a control character, and a newline would split
    // the line that names the copy: a stamp file of Outfile lines would
    // record a name that the run never wrote.
    if (shown_name(name) != name) {
        report_problem(out, shown_name(name),
                       "the name holds a control character, which no ProDOS name can hold and which would split "
                       "the lines that name the copy; nothing written (rename the input)");
        return step_result::run_ends;
    }
    platform::output_check check = platform::check_output_name(name, input);
    if (check == platform::output_check::is_the_input) {
        (void)input.close();
        report_problem(out, name, "Output would replace the input file itself; nothing written");
        return step_result::run_ends;
    }
    if (check == platform::output_check::refused || place::create_partial(output, input) != 0) {
        int error = errno;
        (void)input.close();
        errno = error;
        report_system_error(out, name);
        return step_result::run_ends;
    }
    return step_result::go_on;
}

/// `status` of a read of `part` that went through: a part that ended the
/// file when it was measured must still end it.
transfer_status ended_as_measured(transfer_status status, byte_source& source, const input_contents& contents,
                                  const extent& part)
{
    if (status == transfer_status::ok && part.offset + part.length == contents.file_length)
        return expect_input_end(source);
    return status;
}

/// Where a content is copied unchanged and nothing is asked of its bytes, a
/// large one is copied by the kernel, which spares the run a read and a
/// write of each block (a small one costs more in the call than it saves).
inline constexpr std::int64_t kernel_copy_from = 1 << 20;

/// ... but only from a page's start in the input to the start of the copy:
/// shifted by a header's four bytes, the kernel copies byte by byte, slower
/// than the run's own loop (measured on 256 MiB: 168 ms against 150, where
/// a whole file takes 131 against 153).
inline constexpr std::int64_t kernel_copy_alignment = 4096;

/// Copies `part` from the input's position to `output` in the kernel, where
/// it is large, unchanged, unlooked at and aligned, and the system can:
/// whether it did (`moved` then says how it ended); not, with nothing
/// moved, for the run's own loop.
bool moved_in_kernel(platform::file& input, platform::file& output, const extent& part, text_conversion text,
                     const text_findings* findings, transfer_status& moved)
{
    std::int64_t written = 0;
    if (text != text_conversion::none || findings != nullptr || part.length < kernel_copy_from ||
        part.offset % kernel_copy_alignment != 0 || platform::file_length(output, written) != 0 || written != 0)
        return false;
    const std::int64_t copied = platform::copy_in_kernel(input, output, part.length);
    if (copied < 0 && errno == EOPNOTSUPP)
        return false;
    moved = copied < 0                ? transfer_status::write_failed
            : copied < part.length    ? transfer_status::input_ended_early
                                      : transfer_status::ok;
    return true;
}

/// Moves the bytes of `part` into `output`, which will be called
/// `output_name`, converted as `text` says; with `findings`, what the pass
/// saw goes there. A part that ended the file when it was measured must
/// still end it. The run ends at a failure, reported.
step_result copy_part(const run_settings& settings, reporter& out, platform::file& input,
                      const input_contents& contents, const extent& part, text_conversion text,
                      place::partial_output& output, const std::string& output_name,
                      text_findings* findings = nullptr)
{
    if (platform::seek_to(input, part.offset) != 0) {
        report_system_error(out, settings.input_name);
        return step_result::run_ends;
    }
    file_source source(input);
    file_sink sink(output.content());
    transfer_status moved = transfer_status::ok;
    if (!moved_in_kernel(input, output.content(), part, text, findings, moved))
        moved = transfer_content(source, sink, part.length, text, findings);
    const transfer_status status = ended_as_measured(moved, source, contents, part);
    if (status == transfer_status::ok)
        return step_result::go_on;
    report_transfer_failure(settings, out, status, output_name);
    return step_result::run_ends;
}

/// Tokenizes the content, an Applesoft listing, into `output`: the program
/// stored from the aux type, with what the Apple II would do otherwise
/// said. The run ends at a failure, reported (a program that cannot be
/// written among them).
step_result tokenize_listing(const run_settings& settings, reporter& out, platform::file& input,
                             const input_contents& contents, place::partial_output& output,
                             std::vector<std::uint8_t>& stored)
{
    if (platform::seek_to(input, contents.content.offset) != 0) {
        report_system_error(out, settings.input_name);
        return step_result::run_ends;
    }
    file_source source(input);
    // A start that is no hex was warned of; the program goes where
    // BASIC.SYSTEM keeps one.
    const std::uint16_t start = static_cast<std::uint16_t>(hex_value(settings.aux_type).value_or(applesoft_start));
    applesoft_program program;
    const transfer_status status = ended_as_measured(
        read_applesoft_listing(source, contents.content.length, start, program), source, contents, contents.content);
    if (status != transfer_status::ok) {
        report_transfer_failure(settings, out, status, settings.output_name);
        return step_result::run_ends;
    }
    const std::vector<apple::program_rule> broken = apple::broken_program_rules(
        apple::program_facts{start, program.size, program.lines, hex_value(settings.file_type)});
    check_listing(settings, out, contents, start, program, broken);
    if (std::find(broken.begin(), broken.end(), apple::program_rule::past_ffff) != broken.end())
        return step_result::run_ends;
    file_sink sink(output.content());
    if (sink.write_all(program.stored) != 0) {
        report_system_error(out, settings.output_name);
        return step_result::run_ends;
    }
    stored = std::move(program.stored);
    return step_result::go_on;
}

/// How the resource fork is named for the disk tool the copy is for.
place::fork_naming fork_naming_for(disk_tool tool)
{
    return tool == disk_tool::cadius ? place::fork_naming::cadius : place::fork_naming::hash_r;
}

/// The resource fork, if the input has a non-empty one, goes beside the
/// copy, unchanged, under the name the disk tool looks for
/// (NAME#TTAAAAr, or NAME#TTAAAA_ResourceFork.bin for cadius). Fills
/// `resource_name` (left empty when there is no fork). The run ends at a
/// failure, reported.
step_result copy_resource_fork(const run_settings& settings, reporter& out, platform::file& input,
                               const input_contents& contents, place::partial_output& resource,
                               std::string& resource_name)
{
    if (contents.resource_fork.length == 0)
        return step_result::go_on;
    resource_name = place::resource_fork_name(settings.output_name, fork_naming_for(settings.for_tool));
    if (ends(create_output(out, resource_name, input, resource)))
        return step_result::run_ends;
    write_formatted(out, "Outfile : %s\n", resource_name);
    return copy_part(settings, out, input, contents, contents.resource_fork, text_conversion::none, resource,
                     resource_name);
}

/// A copy without a resource fork, placed where NAME#TTAAAAr stands already:
/// that file is not the tool's to remove (another step of the build may have
/// made it), but every reader of tags pairs it with the new copy.
void warn_of_resource_fork_from_before(const run_settings& settings, reporter& out, tagged_copies& copies)
{
    auto warn = [&](const std::string& resource_name) {
        report_warning(out, resource_name,
                       "not written by this run, yet archivers will take it for the resource fork of the new " +
                           settings.output_name + "; remove it unless it belongs to this copy");
    };
    if (copies.resource_name.empty() && place::note_fork_beside(copies))
        warn(place::resource_fork_name(copies.data_name, copies.naming));
    // One of a run for the other disk tool: the tool that reads that name
    // pairs it with the new copy all the same.
    const place::fork_naming other =
        copies.naming == place::fork_naming::cadius ? place::fork_naming::hash_r : place::fork_naming::cadius;
    const std::string other_name = place::resource_fork_name(copies.data_name, other);
    platform::found_file found;
    if (platform::look_up(other_name, found) == platform::lookup_result::found)
        warn(other_name);
}

/// Takes the turn at placing files here, saying so once a run has waited
/// for it about a second, and warning where none can be had. Under the
/// turn, a copy without a resource fork is checked against an
/// NAME#TTAAAAr that stands beside it now. The run ends there when
/// --strict says so.
step_result take_placement_turn(const run_settings& settings, reporter& out, tagged_copies& copies,
                                place::placement_turn& turn)
{
    // Called once however often the run waits (the turn's own promise).
    auto on_wait = [&out](const std::string& holder) {
        report_problem(out, platform::current_directory(),
                       "waiting for the turn to place files here" + (holder.empty() ? "" : ", held by " + holder) +
                           "; the run waits as long as it is held (Ctrl-C ends it)");
    };
    // The console's buffer goes out while a signal can still end the run.
    flush_console(out);
    const int taken = place::take_turn(turn, on_wait);
    // What is said under the turn is written once it is given back.
    hold_messages(out);
    if (taken != 0)
        report_warning(out, platform::current_directory(),
                       "no turn at placing files here could be had (" + turn.reason() +
                           "), so runs at once could mix their files; this run checks its own once placed");
    // An AppleSingle copy holds its forks; no name beside it pairs with it.
    if (settings.for_tool != disk_tool::applecommander)
        warn_of_resource_fork_from_before(settings, out, copies);
    // Nothing stands under a tagged name yet: the copies go with the run.
    return strict_verdict(settings, out, run_stage::before_placing);
}

/// Once placed: the run goes on when each name of the copies holds this
/// run's file, else it ends with each name that does not told.
step_result check_copies_placed(reporter& out, const tagged_copies& copies)
{
    const std::vector<std::string> mixed = place::names_not_held(copies);
    for (const std::string& name : mixed)
        report_problem(out, name,
                       "another run placed its own file under this name while this one placed its copy, with no turn "
                       "to keep them apart; run the tool again");
    return mixed.empty() ? step_result::go_on : step_result::run_ends;
}

/// After a pair that could not be placed (as `placed` says): what its undo
/// could not put back, what each name holds now, and what to do. The data
/// name is as it was whenever the pair fails.
void report_failed_undo(const run_settings& settings, reporter& out, const std::string& resource_name,
                        const place::copies_placement& placed)
{
    const place::pair_undo& undo = placed.undo;
    if (undo.error == 0)
        return;
    std::string reason = std::strerror(undo.error);
    std::string data_as_it_was = ", " + settings.output_name + " is as it was";
    if (undo.kept.empty()) {
        report_problem(out, resource_name,
                       "the new file could not be taken back (" + reason + "): this name holds the new resource fork" +
                           data_as_it_was + "; remove " + resource_name + " for the old copy, or run the tool again "
                           "for the new pair");
        return;
    }
    // The new resource fork took its name only if the data fork failed.
    report_problem(out, resource_name,
                   "the old file could not be put back (" + reason + "): " +
                       (placed.status == place::copies_status::data_not_placed ? "this name holds the new resource fork"
                                                                                : "no file has this name") +
                       data_as_it_was + ", and the old resource fork is kept as " + undo.kept + "; rename that to " +
                       resource_name + " for the old pair, or remove it and run the tool again for the new one");
}

/// What the rules need, gathered from the settings and the examination.
apple::copy_facts gathered_facts(const run_settings& settings, const input_contents& contents)
{
    apple::copy_facts facts;
    facts.name = settings.output_name;
    facts.file_type = hex_value(settings.file_type);
    facts.aux_type = hex_value(settings.aux_type);
    facts.aux_from = settings.aux_from;
    if (settings.read_as == framing::dos_header && contents.fitting_header)
        facts.built_for = contents.fitting_header;
    else if (contents.file_type == apple::bin_type && contents.aux_type)
        facts.built_for = contents.aux_type;
    facts.typed_by_the_file = contents.file_type.has_value();
    if (settings.read_as == framing::whole_file) {
        facts.kept_header = contents.fitting_header;
        facts.kept_wrapper = contents.kept_wrapper;
    }
    facts.length = contents.content.length;
    facts.resource_length = contents.resource_fork.length;
    // A tokenized listing is no copy of the content: its length is the
    // program's, not the listing's.
    facts.converted_to_text = settings.text != text_conversion::none || settings.applesoft;
    facts.dos_3_3_text = settings.text == text_conversion::dos_3_3;
    return facts;
}

/// The content's first 64 KiB, as much as any stored program can be; none
/// when it cannot be read here (the copy reports what fails).
std::optional<std::vector<std::uint8_t>> program_head(platform::file& input, const input_contents& contents)
{
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min<std::int64_t>(contents.content.length, apple::memory_end)));
    file_source source(input);
    if (read_at(source, contents.content.offset, head) != transfer_status::ok)
        return std::nullopt;
    return head;
}

/// The first part, at most `most` bytes, of the regular file `name`; empty
/// when it cannot be read.
std::vector<std::uint8_t> head_of_file(const std::string& name, std::int64_t most)
{
    platform::file opened;
    std::int64_t length = 0;
    if (platform::open_for_reading(name, opened) != 0 || platform::file_length(opened, length) != 0 || length <= 0)
        return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(length, most)));
    file_source source(opened);
    if (read_at(source, 0, bytes) != transfer_status::ok)
        return {};
    return bytes;
}

/// `bytes` as text.
std::string_view as_text(const std::vector<std::uint8_t>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

/// The folder part of the input's name, as typed ("" for none).
std::string input_folder(const run_settings& settings)
{
    const std::string_view input = settings.input_name;
    return std::string(input.substr(0, input.size() - platform::file_name_part(input).size()));
}

/// A tagged copy in the current directory: its file name, the ProDOS
/// name before its tag, and the types the tag gives.
struct copy_beside {
    std::string file_name;
    std::string prodos_name;
    std::uint32_t file_type = 0;
    std::uint32_t aux_type = 0;
};

/// The tagged copies in the current directory (resource forks left out)
/// that `wanted` takes, the directory read once.
template <class wanted_function>
std::vector<copy_beside> copies_beside(wanted_function wanted)
{
    struct visit_state {
        wanted_function& wanted;
        std::vector<copy_beside> copies;
    } state{wanted, {}};
    auto visit = [](std::string_view name, void* context) {
        auto& found = *static_cast<visit_state*>(context);
        if (name.size() <= attribute_tag_length || name[name.size() - attribute_tag_length] != '#')
            return;
        const std::size_t hash = name.size() - attribute_tag_length;
        const std::optional<std::uint32_t> type = hex_value(name.substr(hash + 1, 2));
        const std::optional<std::uint32_t> aux = hex_value(name.substr(hash + 3, 4));
        if (type && aux && found.wanted(name.substr(0, hash), *type))
            found.copies.push_back({std::string(name), std::string(name.substr(0, hash)), *type, *aux});
    };
    (void)platform::visit_current_directory(visit, &state);
    return std::move(state.copies);
}

/// The length of the regular file `name`; none when it cannot be told.
std::optional<std::uint64_t> length_of(const std::string& name)
{
    platform::file opened;
    std::int64_t length = 0;
    if (platform::open_for_reading(name, opened) != 0 || platform::file_length(opened, length) != 0 || length < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(length);
}

/// The stored program a BAS copy beside holds; none when it holds none
/// for its aux type, or cannot be read.
std::optional<std::vector<std::uint8_t>> program_beside(const copy_beside& copy)
{
    std::vector<std::uint8_t> stored = head_of_file(copy.file_name, apple::memory_end + 1);
    if (stored.size() > apple::memory_end || !is_stored_applesoft(stored, static_cast<std::uint16_t>(copy.aux_type)))
        return std::nullopt;
    return stored;
}

/// Warns of each rule that `load`, of the program copied as `program`,
/// breaks with the copy `copy_name`.
void check_load(const run_settings& settings, reporter& out, const std::string& program,
                const apple::program_loads& found, const apple::dos_load& load, const std::string& copy_name,
                const apple::loaded_copy& copy)
{
    for (const apple::load_finding& finding : apple::broken_load_rules(load, found.memory, copy))
        report_warning(out, settings.input_name, load_words(finding, program, load, copy_name, copy));
}

/// The files the program of this run's copy loads, against their copies
/// beside it.
void check_loads_of_program(const run_settings& settings, reporter& out, std::span<const std::uint8_t> stored)
{
    if (!apple::sends_dos_commands(stored))
        return;
    const apple::program_loads found = apple::read_program_loads(stored);
    // A program that loads nothing by name costs no look at the directory.
    if (found.loads.empty())
        return;
    const std::vector<copy_beside> beside = copies_beside([&found](std::string_view prodos_name, std::uint32_t) {
        return std::ranges::any_of(found.loads, [prodos_name](const apple::dos_load& load) {
            return apple::same_prodos_name(prodos_name, load.name);
        });
    });
    for (const apple::dos_load& load : found.loads)
        for (const copy_beside& copy : beside) {
            std::optional<std::uint64_t> length;
            if (copy.file_name != settings.output_name && apple::same_prodos_name(copy.prodos_name, load.name) &&
                (length = length_of(copy.file_name)))
                check_load(settings, out, settings.output_name, found, load, copy.file_name,
                           {copy.file_type, copy.aux_type, *length});
        }
}

/// The programs beside that load this run's BIN, against it.
void check_programs_loading(const run_settings& settings, reporter& out, const apple::loaded_copy& bin)
{
    const std::string_view name = settings.prodos_name;
    auto programs = [](std::string_view, std::uint32_t type) { return type == apple::basic_type; };
    for (const copy_beside& copy : copies_beside(programs)) {
        const std::optional<std::vector<std::uint8_t>> stored = program_beside(copy);
        if (!stored || !apple::sends_dos_commands(*stored))
            continue;
        const apple::program_loads found = apple::read_program_loads(*stored);
        for (const apple::dos_load& load : found.loads)
            if (apple::same_prodos_name(load.name, name))
                check_load(settings, out, copy.file_name, found, load, settings.output_name, bin);
    }
}

/// Writes the AppleSingle file's front for the copy (`wrapped` filled):
/// its header, table, name, dates and ProDOS file info, then the resource
/// fork; the data fork follows. The run ends where a type cannot be held
/// there, or at a failure, reported.
step_result begin_apple_single(const run_settings& settings, reporter& out, platform::file& input,
                               const input_contents& contents, place::partial_output& output,
                               apple_single_file& wrapped)
{
    const std::optional<std::uint32_t> type = hex_value(settings.file_type);
    const std::optional<std::uint32_t> aux = hex_value(settings.aux_type);
    if (!type || !aux) {
        report_problem(out, settings.output_name,
                       "AppleSingle holds the types as numbers, and " + (type ? settings.aux_type : settings.file_type) +
                           " is not hex; nothing written");
        return step_result::run_ends;
    }
    if (contents.resource_fork.length > 0xFFFFFFFF || contents.content.length > 0xFFFFFFFF) {
        errno = EFBIG;
        report_system_error(out, settings.output_name);
        return step_result::run_ends;
    }
    wrapped.name = settings.prodos_name;
    wrapped.file_type = static_cast<std::uint16_t>(*type);
    wrapped.aux_type = *aux;
    wrapped.created = apple_single_date(settings.write_time.seconds);
    wrapped.modified = wrapped.created;
    wrapped.accessed = apple_single_date(settings.access_time.seconds);
    wrapped.resource_length = static_cast<std::uint32_t>(contents.resource_fork.length);
    file_sink sink(output.content());
    if (sink.write_all(apple_single_prefix(wrapped, 0)) != 0) {
        report_system_error(out, settings.output_name);
        return step_result::run_ends;
    }
    if (contents.resource_fork.length == 0)
        return step_result::go_on;
    return copy_part(settings, out, input, contents, contents.resource_fork, text_conversion::none, output,
                     settings.output_name);
}

/// Gives the AppleSingle file's data fork its length, now that it is
/// written (a text converted or a listing tokenized is not the input's
/// length).
step_result end_apple_single(const run_settings& settings, reporter& out, place::partial_output& output,
                             const apple_single_file& wrapped)
{
    std::int64_t length = 0;
    const std::int64_t data_at = apple_single_data_at(wrapped);
    if (platform::file_length(output.content(), length) != 0 || length < data_at ||
        platform::write_at(output.content(), apple_single_data_length_at(wrapped),
                           apple_single_length_field(static_cast<std::uint32_t>(length - data_at))) != 0) {
        report_system_error(out, settings.output_name);
        return step_result::run_ends;
    }
    return step_result::go_on;
}

/// The copy against what loads it, or what it loads, beside it: a program
/// (`program`, the stored bytes of one tokenized here, or a BAS copied as
/// it is) and the files its DOS commands name; a BIN and the programs that
/// load it. Called once the copy has its tagged name.
void check_loads(const run_settings& settings, reporter& out, platform::file& input, const input_contents& contents,
                 const std::vector<std::uint8_t>& program)
{
    const std::optional<std::uint32_t> type = hex_value(settings.file_type);
    const std::optional<std::uint32_t> aux = hex_value(settings.aux_type);
    if (!type || !aux)
        return;
    if (settings.applesoft) {
        check_loads_of_program(settings, out, program);
    } else if (*type == apple::basic_type) {
        const std::optional<std::vector<std::uint8_t>> head = program_head(input, contents);
        if (head && is_stored_applesoft(*head, static_cast<std::uint16_t>(*aux)))
            check_loads_of_program(settings, out, *head);
    } else if (*type == apple::bin_type && settings.text == text_conversion::none) {
        check_programs_loading(settings, out,
                               {*type, *aux, static_cast<std::uint64_t>(std::max<std::int64_t>(contents.content.length, 0))});
    }
}

} // namespace

step_result read_arguments(run_settings& settings, reporter& out, int argc, const char* const* argv)
{
    settings.input_name.clear();
    settings.open_name.clear();
    settings.file_type.clear();
    settings.aux_type.clear();
    std::string work;
    for (int index = 1; index < argc; ++index) {
        work = argv[index];
        if (work.starts_with('-')) {
            apply_dash_option(settings, out, work, argv[index]);
            if (settings.refused_option)
                return step_result::run_ends;
        }
        else if (work.starts_with('+'))
            apply_plus_option(settings, out, work, argv[index]);
        else if (ends(take_input_argument(settings, out, argv[index])))
            return step_result::run_ends;
        if (ends(strict_verdict(settings, out, run_stage::before_placing)))
            return step_result::run_ends;
    }
    return step_result::go_on;
}

void read_file_information(run_settings& settings)
{
    if (settings.input_name.empty())
        return;
    // A file of that name beside it is small: what is larger is no list of
    // types, and is passed over.
    constexpr std::int64_t largest = 1 << 20;
    const std::vector<std::uint8_t> text =
        head_of_file(input_folder(settings) + std::string(file_information_name), largest + 1);
    if (text.empty() || static_cast<std::int64_t>(text.size()) > largest)
        return;
    settings.information = file_information_for(as_text(text), settings.output_name);
    if (settings.information)
        settings.read_as = std::max(settings.read_as, framing::headerless);
}

void take_file_information(const run_settings& settings, reporter& out, input_contents& contents)
{
    if (!settings.information)
        return;
    const file_information& line = *settings.information;
    if (line.file_type)
        contents.file_type = line.file_type;
    if (line.aux_type)
        contents.aux_type = line.aux_type;
    std::string taken;
    if (line.file_type)
        taken += "FileType " + type_text(*line.file_type, 2);
    if (line.aux_type)
        taken += (taken.empty() ? "" : ", ") + std::string("Aux Type ") + type_text(*line.aux_type, 4);
    write_line(out, std::string(file_information_name) + ": " + (taken.empty() ? "no types" : taken));
    // Merlin 32 writes AuxType(0000) for a BIN unless a link file gives AUX;
    // its listing says where the code goes.
    bool from_listing = false;
    if (line.file_type == apple::bin_type && line.aux_type == 0 && settings.aux_type.empty()) {
        const std::string listing_name = settings.output_name + "_Output.txt";
        constexpr std::int64_t enough = 1 << 20;
        if (std::optional<std::uint16_t> first =
                merlin_first_address(as_text(head_of_file(input_folder(settings) + listing_name, enough)))) {
            contents.aux_type = first;
            from_listing = true;
            write_line(out, listing_name + ": Aux Type " + type_text(*first, 4) + " (its first byte of code)");
        }
    }
    check_file_information(settings, out, contents, line, from_listing);
}

step_result examine_input(const run_settings& settings, reporter& out, platform::file& input,
                          input_contents& contents, int& open_error)
{
    open_error = 0;
    std::int64_t length = 0;
    if (!settings.input_name.empty() &&
        (platform::open_for_reading(settings.open_name.empty() ? settings.input_name : settings.open_name, input) !=
             0 ||
         platform::file_length(input, length) != 0)) {
        open_error = errno;
        (void)input.close();
        length = 0;
    }
    // A pipe, a device or a socket has no length to go by, whether or not
    // its writer has written yet; nor has a file such as /proc's, whose
    // length is given as 0: one that holds bytes is not "too small".
    std::uint8_t probe = 0;
    if (length < 0 || (length == 0 && input.is_open() && platform::read_some(input, {&probe, 1}) == 1)) {
        report_problem(out, settings.input_name,
                       "its length cannot be told (not a regular file, or one whose length the system gives as 0, as "
                       "in /proc), so it cannot be copied; copy it to a regular file first");
        return step_result::run_ends;
    }
    refused_input refused;
    file_source source(input);
    switch (read_input_contents(source, length, settings.read_as, contents, refused)) {
    case examine_status::ok:
        break;
    case examine_status::refused:
        report_problem(out, settings.input_name, refusal_words(refused));
        return step_result::run_ends;
    case examine_status::read_failed:
        report_system_error(out, settings.input_name);
        return step_result::run_ends;
    }
    if (std::string notice = examined_notice(contents); !notice.empty())
        write_line(out, notice);
    return step_result::go_on;
}

void supply_defaults(run_settings& settings, reporter& out, const input_contents& contents)
{
    settings.load_address = contents.load_address;
    if (settings.file_type.empty()) {
        if (contents.file_type) {
            // The file says what it is, and its notice said so.
            settings.file_type = type_text(*contents.file_type, 2);
        } else if (contents.load_address) {
            settings.file_type = "06";
            write_formatted(out, "+b FileType %s\n", settings.file_type);
        } else {
            settings.file_type = "f2";
            write_formatted(out, "+n FileType %s (NON)\n", settings.file_type);
        }
    }
    if (settings.read_as == framing::dos_header)
        write_line(out, "+h  Strip Header!");
}

step_result check_type_texts(const run_settings& settings, reporter& out)
{
    if (!platform::fits_in_file_name(settings.file_type, false)) {
        write_formatted(out, "FileType %s can not be part of a file name!\n", settings.file_type);
        return step_result::run_ends;
    }
    // The aux type ends the tagged name.
    if (!platform::fits_in_file_name(settings.aux_type, true)) {
        write_formatted(out, "Aux Type %s can not be part of a file name!\n", settings.aux_type);
        return step_result::run_ends;
    }
    return step_result::go_on;
}

step_result report_open_failure(const run_settings& settings, reporter& out, int open_error)
{
    if (open_error == 0)
        return step_result::go_on;
    errno = open_error;
    report_system_error(out, settings.input_name);
    // Only a lookup that matches patterns (Windows) finds such a name that
    // the runtime then refuses to open as typed.
    if (open_error == EINVAL && settings.input_name.find_first_of("*?") != std::string::npos)
        report_warning(out, "brimwell",
                       "wildcards are not supported: name one file, and run the tool once for each");
    return step_result::run_ends;
}

step_result check_content(const run_settings& settings, reporter& out, const input_contents& contents)
{
    if (contents.content.length < 1) {
        write_line(out, "Input File is too small!");
        return step_result::run_ends;
    }
    warn_of_header_doubt(settings, out, contents);
    return step_result::go_on;
}

void choose_aux_type(run_settings& settings, reporter& out, const input_contents& contents)
{
    if (!settings.aux_type.empty()) {
        settings.aux_from = aux_origin::option;
        return;
    }
    std::uint16_t aux_type = 0;
    settings.aux_from = aux_origin::none;
    if (settings.applesoft) {
        // Where BASIC.SYSTEM keeps a program, and its SAVE says so.
        aux_type = apple::basic_start;
    } else if (settings.text == text_conversion::none && contents.aux_type) {
        aux_type = *contents.aux_type;
        settings.aux_from = aux_origin::file;
    } else if (settings.text == text_conversion::none && contents.load_address) {
        aux_type = *contents.load_address;
        settings.aux_from = aux_origin::header;
    }
    settings.aux_type = type_text(aux_type, 4);
    write_formatted(out, "+a Aux Type %s\n", settings.aux_type);
}

apple::copy_facts facts_of_copy(const run_settings& settings, platform::file& input, const input_contents& contents)
{
    apple::copy_facts facts = gathered_facts(settings, contents);
    if (facts.file_type == apple::basic_type && !settings.applesoft && facts.aux_type &&
        *facts.aux_type < apple::memory_end) {
        // Read once for both starts; a content that cannot be read is not
        // judged.
        const std::optional<std::vector<std::uint8_t>> head = program_head(input, contents);
        auto stored_for = [&head](std::uint32_t start) {
            return !head || is_stored_applesoft(*head, static_cast<std::uint16_t>(start));
        };
        facts.stored_program = stored_for(*facts.aux_type);
        facts.stored_for_basic_start = *facts.aux_type != apple::basic_start && stored_for(apple::basic_start);
    }
    return facts;
}

step_result write_copies(run_settings& settings, reporter& out, platform::file& input,
                         const input_contents& contents, tagged_copies& copies)
{
    const bool apple_single = settings.for_tool == disk_tool::applecommander;
    settings.prodos_name = settings.output_name;
    if (apple_single)
        settings.output_name += ".as";
    else
        append_attribute_tag(settings.output_name, settings.file_type, settings.aux_type);
    copies.data_name = settings.output_name;
    copies.naming = fork_naming_for(settings.for_tool);
    if (ends(create_output(out, settings.output_name, input, copies.data)))
        return step_result::run_ends;
    write_formatted(out, "Outfile : %s\n", settings.output_name);
    apple_single_file wrapped;
    if (apple_single && ends(begin_apple_single(settings, out, input, contents, copies.data, wrapped)))
        return step_result::run_ends;
    // Only a text, or a copy typed as one, has anything for the text rules.
    text_findings found;
    bool scanned = settings.text != text_conversion::none || settings.file_type == "04";
    std::vector<std::uint8_t> program;
    if (settings.applesoft) {
        if (ends(tokenize_listing(settings, out, input, contents, copies.data, program)))
            return step_result::run_ends;
    } else if (ends(copy_part(settings, out, input, contents, contents.content, settings.text, copies.data,
                              settings.output_name, scanned ? &found : nullptr))) {
        return step_result::run_ends;
    }
    if (apple_single && ends(end_apple_single(settings, out, copies.data, wrapped)))
        return step_result::run_ends;
    if (scanned)
        check_text(settings, out, contents, found);
    check_loads(settings, out, input, contents, program);
    if (!apple_single && ends(copy_resource_fork(settings, out, input, contents, copies.resource, copies.resource_name)))
        return step_result::run_ends;
    (void)input.close();
    return step_result::go_on;
}

/// The placement under the turn, from taking it to the check once placed.
step_result place_under_turn(const run_settings& settings, reporter& out, tagged_copies& copies,
                             place::placement_turn& turn)
{
    if (ends(take_placement_turn(settings, out, copies, turn)))
        return step_result::run_ends;
    const place::copies_placement placed = place::place_copies(copies, turn);
    if (placed.status != place::copies_status::placed) {
        errno = placed.error;
        report_system_error(out, placed.status == place::copies_status::resource_not_placed ? copies.resource_name
                                                                                            : copies.data_name);
        if (!copies.resource_name.empty())
            report_failed_undo(settings, out, copies.resource_name, placed);
        return step_result::run_ends;
    }
    if (placed.undo.error != 0)
        report_warning(out, placed.undo.kept,
                       "the old " + copies.resource_name + ", kept here while the pair was placed, could not be "
                       "removed (" + std::strerror(placed.undo.error) + "); remove it by hand");
    // Every run checks its own names once placed, with or without the
    // turn: where runs were not kept apart (no turn, or a lock file removed
    // or replaced meanwhile), the one that placed last sees what the names
    // hold in the end, and says so if they are not all its own.
    return check_copies_placed(out, copies);
}

step_result place_copies(const run_settings& settings, reporter& out, tagged_copies& copies)
{
    place::set_copy_times(copies, settings.access_time, settings.write_time);
    step_result placed = step_result::run_ends;
    {
        place::placement_turn turn;
        placed = place_under_turn(settings, out, copies, turn);
    }
    // Given back: a stream that cannot take these now holds up no other run.
    release_messages(out);
    return placed;
}

void report_done(const run_settings&, reporter& out, const tagged_copies& copies)
{
    write_line(out, "Done!");
    if (copies.times_failed.empty())
        return;
    // Named after the file whose times failed: the data fork's name when
    // it did, else the resource fork's alone; the reasons name each.
    write_formatted(out, "TimeStamping of %s failed!\n.", copies.times_failed.front().first);
    for (const auto& [name, error] : copies.times_failed)
        report_problem(out, name,
                       std::string("the input's times could not be set on it (") + std::strerror(error) + ")");
}
