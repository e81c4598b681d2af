/*
 * Switches off Qt's own window frame through the environment and later takes that back; a flag
 * shared by the two calls makes the second undo only what the first did.
 */
#include "compositor_frame.h"

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <array>

namespace {

constexpr char kNoQtFrame[] = "QT_WAYLAND_DISABLE_WINDOWDECORATION";
// What a user may set about Qt's frames and surfaces on Wayland.
constexpr std::array kUserChoices
    = {kNoQtFrame, "QT_WAYLAND_DECORATION", "QT_WAYLAND_SHELL_INTEGRATION", "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION"};

bool &frameLeftOut()
{
    static bool made = false;
    return made;
}

} // namespace

namespace display {

void leaveFrameToCompositor()
{
    // Set but empty counts as the user's choice too.
    if (std::any_of(kUserChoices.begin(), kUserChoices.end(), qEnvironmentVariableIsSet))
        return;
    qputenv(kNoQtFrame, QByteArrayLiteral("1"));
    frameLeftOut() = true;
}

void forgetFrameChoice()
{
    if (!frameLeftOut())
        return;
    qunsetenv(kNoQtFrame);
    frameLeftOut() = false;
}

} // namespace display
