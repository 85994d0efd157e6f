// The text and case service (runtime/types/text.h, runtime/types/case_table.h)
// under the names the screen engine and its callers use.
#pragma once

#include "runtime/types/case_table.h"
#include "runtime/types/text.h"

namespace vtl::screen {

using rt::center;
using rt::fit;
using rt::repeat;
using rt::to_upper;
using rt::trim;
using rt::trim_right;

}  // namespace vtl::screen
