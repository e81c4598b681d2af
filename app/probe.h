#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

// Asks what start-up would wait on (display servers, the session's buses,
// an input method) in a child process, each question on a thread of its
// own: one that accepts and never answers (stopped, hung, or one that sent
// half a reply) holds up only the child, which is ended when the time is
// up. The child never outlives Fretla, however Fretla ends. What the client
// libraries print goes to the caller, not the terminal.
namespace probe {

// What a question has said: its last word so far, and whether that was its
// answer or word of how far it got.
struct Reply {
    std::optional<char> word;
    bool answered = false;
};

// Runs in the child, on a thread of its own: asks the subject and says how
// far it got with say().
using Question = void (*)(const QByteArray &subject);

struct Asked {
    Question question = nullptr;
    QByteArray subject;
};

struct Outcome {
    // One for each of the asked, in their order.
    std::vector<Reply> replies;
    QByteArray libraryOutput;
    // The probe's own failure (out of files, processes or memory), as the
    // system words it; then nothing was asked.
    std::optional<QString> failure;
};

// Returns once settled says the replies so far are enough, or once the
// deadline has passed; the child is ended then, whatever it still asks.
// meanwhile runs in Fretla while the child asks.
Outcome ask(const std::vector<Asked> &asked, std::chrono::milliseconds deadline,
            const std::function<bool(const std::vector<Reply> &)> &settled, const std::function<void()> &meanwhile);

// In a question: how far it got, or (answer) what it found.
void say(char word, bool answer);

} // namespace probe
