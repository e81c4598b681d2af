#pragma once

#include <QByteArray>

#include <chrono>
#include <functional>
#include <optional>

// Asks display servers whether they answer, each in a child process of its
// own: a server that accepts and never answers (stopped, hung, or one that
// sent half a reply) holds up only the child, which is ended when the time
// is up. What the client libraries print goes to the caller, not the
// terminal.
namespace display {

enum class Answer { Pending, Answers, Fails, Silent };

// What a Wayland compositor answers besides.
struct Reply {
    Answer answer = Answer::Pending;
    bool decorates = false;
};

struct Replies {
    Reply wayland;
    Reply x11;
    QByteArray libraryOutput;
};

struct Asked {
    // The display to ask, where it is asked at all.
    std::optional<QByteArray> wayland;
    std::optional<QByteArray> x11;
};

// Returns once settled says the replies so far are enough, or once the
// deadline has passed; what has not answered by then is Silent.
Replies ask(const Asked &asked, std::chrono::milliseconds deadline,
            const std::function<bool(const Replies &)> &settled);

} // namespace display
