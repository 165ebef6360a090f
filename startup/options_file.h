// The options file: the user's defaults for every run, one command-line
// option a line, read before the command line so that the line typed wins.
#pragma once

namespace vorn {

// Reads the options file, if there is one, into its lines; a named file that
// cannot be read refuses the run (CLI_REJECTED). Null-terminated list of the
// option lines, valid until the next call; none: an empty list.
const char* const* read_options_file();

// The line number in the file of option line `index`.
int options_file_line(int index);

// The file's name as it is shown ("~/..." under the home directory).
const char* options_file_name();

}  // namespace vorn
