#include "display_check.h"

// Windows and macOS always have their one native display.
DisplayCheck::DisplayCheck(int /*argc*/, char ** /*argv*/) { }

DisplayCheck::~DisplayCheck() = default;

std::optional<QString> DisplayCheck::failure()
{
    return std::nullopt;
}
