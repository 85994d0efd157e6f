// Standard input, output and error of a program started with any of them
// closed. The first file the program opened would otherwise get the free
// number, and messages meant for the terminal would be written into a data
// file (or a data file read as input). Call before anything opens a file.
#pragma once

namespace vtl::rt {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is not open.
// False when one could not be opened (the program should then stop).
bool ensure_standard_streams();

}  // namespace vtl::rt
