#include "compositor_frame.h"

#include <QtGlobal>

#include <algorithm>
#include <array>

namespace {

constexpr char kNoQtFrame[] = "QT_WAYLAND_DISABLE_WINDOWDECORATION";
// What a user may set about Qt's frames and surfaces on Wayland.
constexpr std::array kUserChoices
    = {kNoQtFrame, "QT_WAYLAND_DECORATION", "QT_WAYLAND_SHELL_INTEGRATION", "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION"};

} // namespace

namespace wayland {

std::optional<start::Setting> frameLeftToCompositor()
{
    if (std::any_of(kUserChoices.begin(), kUserChoices.end(), qEnvironmentVariableIsSet))
        return std::nullopt;
    return start::Setting{kNoQtFrame, QByteArrayLiteral("1")};
}

} // namespace wayland
