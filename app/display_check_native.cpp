#include "display_check.h"

// Windows and macOS always have their one native display.
namespace display {

Choice choosePlatform(int /*argc*/, char ** /*argv*/)
{
    return {};
}

} // namespace display
