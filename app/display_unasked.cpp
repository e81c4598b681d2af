#include "questions.h"

// Built without X11: an X display is left to Qt to open.
namespace x11 {

probe::Asker displayQuestion()
{
    return nullptr;
}

} // namespace x11
