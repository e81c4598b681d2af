#include "display_check.h"

// Windows and macOS always have their one native display.
namespace display {

std::optional<QString> choosePlatform(int /*argc*/, char ** /*argv*/)
{
    return std::nullopt;
}

void forgetChoice() { }

} // namespace display
