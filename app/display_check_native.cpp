#include "display_check.h"

// Windows and macOS always have their one native display.
namespace display {

void beginCheck(int /*argc*/, char ** /*argv*/) { }

std::optional<QString> failure()
{
    return std::nullopt;
}

} // namespace display
