/*
 * Runs a set of questions at once on one thread, around a single poll loop. ask begins each
 * question, runs meanwhile, then polls the sockets of those still unanswered and passes the
 * readiness to their goOn, copying the replies out each round for settled to judge. Socket
 * supplies the non-blocking connect, send and read for such a conversation. What client libraries
 * print is routed through one unlocked pointer that is set while ask runs, so calls to ask must
 * not overlap.
 */
#include "probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

namespace probe {
namespace {

using Clock = std::chrono::steady_clock;

// How soon a question that waits on no socket (a name's lookup) is looked
// at again.
constexpr auto kLookAgain = std::chrono::milliseconds(5);

// Points into the running ask's Outcome, and is null outside it, when messages go straight to
// stderr.
QByteArray *libraryOutput = nullptr;

} // namespace

Socket::~Socket()
{
    close();
}

bool Socket::open(const sockaddr *address, socklen_t length)
{
    close();
    m_fd = socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    int result = -1;
    while ((result = connect(m_fd, address, length)) != 0 && errno == EINTR) { }
    if (result == 0)
        return true;
    if (errno == EINPROGRESS) {
        m_connecting = true;
        return true;
    }
    // A Unix socket whose server is too far behind to take one more: a
    // server that does not answer, as one that takes it and says nothing.
    if (errno == EAGAIN) {
        // True with no descriptor left: waiting() then gives none, so the connection stays silent
        // and is not reported as failed.
        close();
        return true;
    }
    // Closing may overwrite errno, which the caller reads for the reason.
    const int error = errno;
    close();
    errno = error;
    return false;
}

void Socket::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_connecting = false;
    m_unsent.clear();
    heard.clear();
}

int Socket::release()
{
    const int fd = m_fd;
    // Forgotten before close(), which would otherwise close the descriptor being handed over;
    // close() still empties both buffers.
    m_fd = -1;
    close();
    return fd;
}

void Socket::send(QByteArrayView bytes)
{
    m_unsent.append(bytes.data(), bytes.size());
}

std::optional<pollfd> Socket::waiting() const
{
    if (m_fd < 0)
        return std::nullopt;
    // Reading waits until everything is sent: POLLIN is asked for only once m_unsent is empty.
    const short events = m_connecting || !m_unsent.isEmpty() ? POLLOUT : POLLIN;
    return pollfd{m_fd, events, 0};
}

bool Socket::goOn(short ready)
{
    if (m_fd < 0)
        return false;
    if (m_connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        // Writability alone does not mean connected; SO_ERROR tells how the connect ended.
        if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            errno = error;
            return false;
        }
        m_connecting = false;
    }
    while (!m_unsent.isEmpty()) {
        const ssize_t sent
            = ::send(m_fd, m_unsent.constData(), static_cast<std::size_t>(m_unsent.size()), MSG_NOSIGNAL);
        if (sent < 0)
            return errno == EAGAIN || errno == EINTR;
        // The socket may take only part: of 10 bytes with 4 taken, 6 stay for the next round.
        m_unsent.remove(0, sent);
    }
    if ((ready & (POLLIN | POLLHUP | POLLERR)) == 0)
        return true;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = recv(m_fd, buffer.data(), buffer.size(), 0);
        if (got > 0) {
            heard.append(buffer.data(), got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed, so false; EAGAIN means all that came so far is read, so
        // true.
        return got < 0 && errno == EAGAIN;
    }
}

void Question::say(char word, bool answer)
{
    if (!m_reply.answered)
        m_reply = {word, answer};
}

void keepLibraryOutput(const QByteArray &text)
{
    if (libraryOutput != nullptr)
        libraryOutput->append(text);
    else
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
}

Outcome ask(const std::vector<Asked> &asked, std::chrono::milliseconds deadline,
            const std::function<bool(const std::vector<Reply> &)> &settled, const std::function<void()> &meanwhile)
{
    Outcome outcome;
    outcome.replies.resize(asked.size());
    if (asked.empty())
        return outcome;
    libraryOutput = &outcome.libraryOutput;
    // Counted from before the questions begin, so the time they and meanwhile take is part of the
    // deadline.
    const Clock::time_point until = Clock::now() + deadline;
    std::vector<std::unique_ptr<Question>> questions;
    questions.reserve(asked.size());
    for (const Asked &one : asked)
        questions.push_back(one.ask(one.subject));
    const auto gather = [&] {
        for (std::size_t i = 0; i < questions.size(); ++i)
            outcome.replies[i] = questions[i]->reply();
    };
    meanwhile();
    gather();
    while (!settled(outcome.replies)) {
        std::vector<pollfd> waiting;
        std::vector<Question *> waiters;
        bool looksAgain = false;
        for (const auto &question : questions) {
            if (question->reply().answered)
                continue;
            looksAgain = looksAgain || question->looksAgain();
            if (const std::optional<pollfd> one = question->waiting()) {
                waiting.push_back(*one);
                waiters.push_back(question.get());
            }
        }
        // Rounded up, so that 0.4 ms left polls for 1 ms and does not end the loop early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0 || (waiting.empty() && !looksAgain))
            break;
        // With 1200 ms left, poll still returns after 5 ms at most.
        if (looksAgain)
            left = std::min<std::chrono::milliseconds>(left, kLookAgain);
        const int ready = poll(waiting.data(), waiting.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            break;
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            if (waiting[i].revents != 0)
                waiters[i]->goOn(waiting[i].revents);
        }
        if (looksAgain) {
            for (const auto &question : questions) {
                if (!question->reply().answered && question->looksAgain())
                    question->goOn(0);
            }
        }
        gather();
    }
    for (const auto &question : questions) {
        if (const int fd = question->held(); fd >= 0)
            outcome.held.push_back(fd);
    }
    questions.clear(); // each closes its sockets
    // Reset after the questions are gone, so that messages printed as they close are kept too.
    libraryOutput = nullptr;
    return outcome;
}

} // namespace probe
