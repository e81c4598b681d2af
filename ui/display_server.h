#pragma once

// Which display server Qt opened: the one question of it, asked once when
// the window is made and handed to what differs between desktops.
enum class DisplayServer { X11, Wayland, Other };

DisplayServer openedDisplayServer();
