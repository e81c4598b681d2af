#pragma once

#include "probe.h"

#include <QByteArray>

// What the probe asks (probe.h), in a folder per platform or service; each
// question says one of these words, its last as its answer.
namespace question {

constexpr char kAnswers = 'a';
// A Wayland compositor that answers and draws its clients' title bars.
constexpr char kDecorates = 'd';
// Not there or refused: its client library, and so Qt's, fails at once.
constexpr char kFails = 'f';
// Connected, but what came back is no display to open.
constexpr char kNoAnswer = 's';
// The probe itself ran out of files, threads or memory.
constexpr char kOutOfResources = 'r';
// How far it got: the session bus answered; its accessibility bus is next.
constexpr char kSessionBusAnswers = 'b';

// Out of files or memory, as errno says after a failed connection.
bool outOfResources(int error);

} // namespace question

namespace wayland {
std::unique_ptr<probe::Question> askDisplay(const QByteArray &name);
}

namespace x11 {
// None where the build leaves X11 to Qt alone.
probe::Asker displayQuestion();
} // namespace x11

namespace dbus {
// The session bus at this address, and the accessibility bus it names.
std::unique_ptr<probe::Question> askSessionBus(const QByteArray &address);
// The input method Qt would connect to (ibus, its only one on the bus).
std::unique_ptr<probe::Question> askInputMethod(const QByteArray &module);
} // namespace dbus
