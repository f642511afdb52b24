// The whole file as the content.
#include "convert/whole_file.h"

void read_whole_file(input_contents& contents)
{
    contents.content = extent{0, contents.file_length};
}
