// The plainest framing: the whole file is the content.
#pragma once

#include "convert/contents.h"

/// Makes every byte of the input, as long as contents.file_length says, the
/// content; the file gives no type and has no header.
void read_whole_file(input_contents& contents);
