/*
 * Prints an error by its number: kFileNotFound gives "DOS error 2".
 */
#include "runtime/fs/dos_error.h"

#include <ostream>

namespace vtl::rt {

std::ostream& operator<<(std::ostream& out, DosError e) { return out << "DOS error " << e.number(); }

}  // namespace vtl::rt
