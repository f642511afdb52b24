// File-time transfer on top of the platform's time service.
#include "convert/times.h"

int set_file_times(platform::file& output, std::int64_t access_time, std::int64_t write_time)
{
    return platform::set_times(output, access_time, write_time) == 0 ? 0 : -2;
}
