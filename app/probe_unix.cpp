#include "probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

namespace probe {
namespace {

// One child process asks everything, each question on a thread of its
// own (a fork of a process with Qt mapped costs far more than a thread).
// The questions say their words on one pipe, two bytes each (a pipe never
// splits a write that short): which question, with kAnswerMark where the
// word is its answer, and the word. The child's error output goes to a
// second pipe. So the probe needs four descriptors however much it asks,
// and the child the one it writes on besides its own connections.
constexpr unsigned char kAnswerMark = 0x80;
constexpr std::size_t kMessage = 2;

// The pipe the child says its words on, and which question a thread asks.
int spokenOn = -1;
thread_local unsigned char speaker = 0;

using Clock = std::chrono::steady_clock;

struct Pipe {
    int read = -1;
    int write = -1;
};

void closeEnd(int &end)
{
    if (end >= 0)
        close(end);
    end = -1;
}

std::optional<Pipe> makePipe()
{
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0)
        return std::nullopt;
    return Pipe{ends[0], ends[1]};
}

QString systemSays(const char *call)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(call), QString::fromLocal8Bit(std::strerror(errno)));
}

// In the child: it ends with Fretla (the check after the request closes
// the race with a Fretla that ended before it), keeps only the write ends
// and asks. A question whose thread cannot be made is asked after the
// others, on the child's own.
[[noreturn]] void beChild(pid_t parent, const std::vector<Asked> &asked, Pipe &words, Pipe &output)
{
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(1);
    closeEnd(words.read);
    closeEnd(output.read);
    if (output.write != STDERR_FILENO) {
        dup2(output.write, STDERR_FILENO);
        closeEnd(output.write);
    }
    spokenOn = words.write;
    const auto askOne = [&asked](std::size_t index) {
        speaker = static_cast<unsigned char>(index);
        asked[index].question(asked[index].subject);
    };
    std::vector<std::thread> threads;
    std::vector<std::size_t> unthreaded;
    for (std::size_t i = 1; i < asked.size(); ++i) {
        try {
            threads.emplace_back(askOne, i);
        } catch (const std::system_error &) {
            unthreaded.push_back(i);
        }
    }
    askOne(0);
    for (const std::size_t index : unthreaded)
        askOne(index);
    for (std::thread &thread : threads)
        thread.join();
    _exit(0);
}

void endChild(pid_t child)
{
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) { }
}

// Takes the whole messages in what has come so far.
void hear(QByteArray &heard, std::vector<Reply> &replies)
{
    qsizetype at = 0;
    for (; at + static_cast<qsizetype>(kMessage) <= heard.size(); at += kMessage) {
        const auto who = static_cast<unsigned char>(heard[at]);
        const std::size_t index = who & ~kAnswerMark;
        if (index < replies.size() && !replies[index].answered)
            replies[index] = {heard[at + 1], (who & kAnswerMark) != 0};
    }
    heard.remove(0, at);
}

} // namespace

void say(char word, bool answer)
{
    const std::array<unsigned char, kMessage> message
        = {static_cast<unsigned char>(speaker | (answer ? kAnswerMark : 0)), static_cast<unsigned char>(word)};
    while (write(spokenOn, message.data(), message.size()) < 0 && errno == EINTR) { }
}

Outcome ask(const std::vector<Asked> &asked, std::chrono::milliseconds deadline,
            const std::function<bool(const std::vector<Reply> &)> &settled, const std::function<void()> &meanwhile)
{
    Outcome outcome;
    outcome.replies.resize(asked.size());
    if (asked.empty())
        return outcome;
    std::optional<Pipe> words = makePipe();
    if (!words) {
        outcome.failure = systemSays("pipe2");
        return outcome;
    }
    std::optional<Pipe> output = makePipe();
    if (!output) {
        outcome.failure = systemSays("pipe2");
        closeEnd(words->read);
        closeEnd(words->write);
        return outcome;
    }
    std::fflush(nullptr); // nothing buffered is written twice
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0)
        beChild(parent, asked, *words, *output);
    if (child < 0)
        outcome.failure = systemSays("fork");
    closeEnd(words->write);
    closeEnd(output->write);

    QByteArray heard;
    const Clock::time_point until = Clock::now() + deadline;
    if (!outcome.failure)
        meanwhile();
    while (!outcome.failure && !settled(outcome.replies)) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd waiting{words->read, POLLIN, 0};
        if (left <= 0 || (poll(&waiting, 1, static_cast<int>(left)) < 0 && errno != EINTR))
            break;
        if (waiting.revents == 0)
            continue;
        std::array<char, 256> buffer{};
        const ssize_t got = read(words->read, buffer.data(), buffer.size());
        if (got == 0 || (got < 0 && errno != EINTR))
            break; // the child has ended
        if (got > 0) {
            heard.append(buffer.data(), got);
            hear(heard, outcome.replies);
        }
    }
    if (child > 0)
        endChild(child);
    closeEnd(words->read);
    std::array<char, 4096> buffer{};
    ssize_t got = 0;
    while ((got = read(output->read, buffer.data(), buffer.size())) > 0)
        outcome.libraryOutput.append(buffer.data(), got);
    closeEnd(output->read);
    return outcome;
}

} // namespace probe
