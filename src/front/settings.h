// The one record of a run's state: what its arguments asked, and what the
// steps have settled on so far, from the input's names to its types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "apple/apple_ii.h"
#include "convert/contents.h"
#include "convert/file_information.h"
#include "convert/text.h"
#include "platform/platform.h"

using apple::aux_origin;

/// The disk tool or archiver the copy is for (--for), which decides what
/// is written: the tagged copy and NAME#TTAAAAr (NuLib2, CiderPress II;
/// the default), the tagged copy and NAME#TTAAAA_ResourceFork.bin (cadius),
/// or one AppleSingle file NAME.as (AppleCommander, which reads no tag).
enum class disk_tool { nulib2, ciderpress, cadius, applecommander };

/// The one record of a run's state; created by main, kept until the process
/// ends: what the run was asked, and what it has settled on so far. What
/// it has said is the reporter's.
struct run_settings {
    /// Two characters once chosen, four for the aux type; empty until then.
    std::string file_type;
    std::string aux_type;
    aux_origin aux_from = aux_origin::none;
    /// The input as typed, and the output name: the input's stored name,
    /// which gains its tag just before the output is created.
    std::string input_name;
    std::string output_name;
    /// The name the input is opened by, as its lookup gave it, so that the
    /// file opened is the file whose stored name the output takes; empty,
    /// the input's name as given.
    std::string open_name;
    /// What the options ask: how the input is framed, what text it becomes,
    /// or whether it is an Applesoft listing to tokenize; and the
    /// conversion option last given, as typed, for a later one to name.
    framing read_as = framing::dos_header;
    text_conversion text = text_conversion::none;
    bool applesoft = false;
    std::string conversion_option;
    /// The load address a header gives, once the input is examined.
    std::optional<std::uint16_t> load_address;
    /// The input's times as the lookup found them.
    platform::file_time access_time;
    platform::file_time write_time;
    /// --strict: a warning ends the run.
    bool strict = false;
    /// --for: what the copy is written as.
    disk_tool for_tool = disk_tool::nulib2;
    /// An option that cannot be taken ends the run (said where it was met).
    bool refused_option = false;
    /// The input's line in the _FileInformation.txt beside it, if it has
    /// one: the types it gives, and that the file is whole.
    std::optional<file_information> information;
    /// The ProDOS name the copy carries (the stored name, before its tag
    /// or its ".as"), once the copy is named.
    std::string prodos_name;
};
