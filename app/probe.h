#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Asks what start-up would wait on (display servers, the session's buses,
// an input method) in Fretla's own thread, without blocking: every
// question is a conversation over a socket of its own, carried on whenever
// the socket is ready and given up when the time is up. A server that
// accepts and never answers (stopped, hung, or one that sent half a reply)
// holds nothing up, and when the probe returns nothing of it is left.
namespace probe {

// What a question has said: its last word so far, and whether that was its
// answer or word of how far it got.
struct Reply {
    std::optional<char> word;
    bool answered = false;
};

// A stream socket that connects and talks without blocking: what is sent
// waits until the socket takes it, and what comes back gathers in heard.
class Socket {
public:
    Socket() = default;
    ~Socket();
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    // Starts connecting; false where it could not, errno saying why.
    bool open(const sockaddr *address, socklen_t length);
    void close();
    // The descriptor, for the caller to close; none is left here.
    int release();

    void send(QByteArrayView bytes);

    // What to wait for: to connect or send, else to hear.
    std::optional<pollfd> waiting() const;
    // Goes on once poll says the socket is ready: connects, sends what
    // waits, reads what came. False once the connection failed or the
    // peer closed it (what it sent before is still in heard).
    bool goOn(short ready);

    QByteArray heard;

private:
    int m_fd = -1;
    bool m_connecting = false;
    QByteArray m_unsent;
};

// One question, asked without blocking: made, it has begun (connected, or
// started to, and sent its first words); then it goes on each time its
// socket is ready, until it says its answer.
class Question {
public:
    Question() = default;
    virtual ~Question() = default;
    Question(const Question &) = delete;
    Question &operator=(const Question &) = delete;

    // The socket it waits on and for what; none where it waits on none
    // (answered, or waiting on a name's lookup).
    virtual std::optional<pollfd> waiting() const = 0;
    virtual void goOn(short ready) = 0;
    // Whether it waits on something that no socket tells (a lookup), and
    // so is to be looked at again shortly.
    virtual bool looksAgain() const { return false; }
    // A connection to be held open past the probe, handed over once the
    // answer is in; -1 for none.
    virtual int held() { return -1; }

    const Reply &reply() const { return m_reply; }

protected:
    // How far it got, or (answer) what it found; nothing after the answer.
    void say(char word, bool answer);

private:
    Reply m_reply;
};

// Begins a question of the subject.
using Asker = std::unique_ptr<Question> (*)(const QByteArray &subject);

struct Asked {
    Asker ask = nullptr;
    QByteArray subject;
};

struct Outcome {
    // One for each of the asked, in their order.
    std::vector<Reply> replies;
    // What the client libraries printed while asked.
    QByteArray libraryOutput;
    // The connections the questions hand over, to be closed by the caller.
    std::vector<int> held;
};

// Returns once settled says the replies so far are enough, or once the
// deadline has passed; every question is ended then, whatever it still
// asks. meanwhile runs once all have begun, while the servers answer.
Outcome ask(const std::vector<Asked> &asked, std::chrono::milliseconds deadline,
            const std::function<bool(const std::vector<Reply> &)> &settled, const std::function<void()> &meanwhile);

// For a client library's own messages while it is asked: kept for
// libraryOutput, not written where they would come before Fretla's line.
void keepLibraryOutput(const QByteArray &text);

} // namespace probe
