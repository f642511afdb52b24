// brimwell: writes a copy of an Apple II file whose name carries its ProDOS
// file type and auxiliary type as a "#TTAAAA" tag, stripping or keeping the
// DOS 3.3 binary header and converting PC text on request.
#include "front/brimwell.h"
#include "front/console.h"
#include "platform/platform.h"

int main(int argc, char** argv)
{
    platform::guard_standard_streams();
    run_settings settings;
    write_banner(settings);
    if (argc < 2) {
        print_usage(settings);
        return 1;
    }
    if (read_arguments(settings, argc, argv) != 0)
        return 1;
    supply_defaults(settings);
    if (settings.input_name.empty()) {
        print_usage(settings);
        write_line(settings.console, "No Input File!");
        return 1;
    }
    if (check_type_texts(settings) != 0)
        return 1;
    return convert_input(settings);
}
