#pragma once

#include "start_check.h"

#include <optional>

// Qt 6.4 decides whether it may draw a Wayland window's frame by loading its
// EGL buffer integration, and with it Mesa: half of a raster window's start
// and most of its memory, for a window that never draws with GL. Where the
// compositor draws the title bars itself (it offers xdg-decoration, as sway
// and KWin do), Qt's own frame would never show, so Qt is told to leave it
// out and loads no GL. Where the compositor draws none (weston), Qt's frame
// stays, and Qt 6.4 needs its EGL for it; later Qt draws it without.
// Whatever the user sets for Qt's Wayland frames, shell or buffers is kept.
// Qt takes this choice from the environment only.
namespace wayland {

// On the way to a compositor that decorates its windows: Qt's setting,
// unless the user has chosen.
std::optional<start::Setting> frameLeftToCompositor();

} // namespace wayland
