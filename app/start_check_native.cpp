#include "start_check.h"

// Windows and macOS always have their one native display.
namespace start {

Check check(int /*argc*/, char ** /*argv*/)
{
    return {};
}

void release(Check & /*check*/) { }

} // namespace start
