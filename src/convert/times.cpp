// File-time transfer on top of the platform's time service.
#include "convert/times.h"

#include "platform/platform.h"

int set_file_times(const std::string& name, std::int64_t access_time, std::int64_t write_time)
{
    return platform::set_times(name, access_time, write_time) == 0 ? 0 : -2;
}
