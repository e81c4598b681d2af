// Start-up time and memory of two programs, measured from outside under a
// running X server: the time from spawning a program to the first drawing
// into its top-level window (which is mapped by then), and its resident
// memory once shown. Runs alternate A B A B ... after a warm-up, so that a
// slow patch of the machine affects both alike.
//
//   startup_bench [--pairs N] PROGRAM_A PROGRAM_B
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The longest wait for a first drawing; the failure message prints its count, so it has to stay in
// whole seconds.
constexpr auto kStartTimeout = 20s;
constexpr auto kSettle = 300ms; // for memory: let the first frame finish
constexpr int kWarmUpPairs = 2;

struct Sample {
    double milliseconds;    // wall clock, spawn to first drawing
    double cpuMilliseconds; // the program's own CPU time by then, all threads
    double residentKiB;
};

// What main sets up once and each measurement reads. The server assigns damageEvent, the number of
// the extension's first event, at run time.
struct Connection {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    uint8_t damageEvent = 0;
    xcb_atom_t pidAtom = 0;
};

// The 0 after the connection asks the server to create the atom if no client has used the name
// yet, so it is valid before any measured program runs. Without a reply the result is 0, no atom.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : 0;
}

// The process id a client has written on its window. A window without the property, or one already
// gone, gives nullopt: the value has to be exactly one 32-bit item, 4 bytes.
std::optional<uint32_t> windowPid(const Connection &x, xcb_window_t window)
{
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(x.connection,
                               xcb_get_property(x.connection, 0, window, x.pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
        &std::free);
    if (!reply || xcb_get_property_value_length(reply.get()) != 4)
        return std::nullopt;
    return *static_cast<uint32_t *>(xcb_get_property_value(reply.get()));
}

// Nanoseconds on the CPU of every thread, from the scheduler's statistics:
// unlike the wall clock, this does not count waiting for the X server and
// window manager.
double cpuMilliseconds(pid_t pid)
{
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    double nanoseconds = 0;
    std::error_code error;
    // With the error code passed in, a process that has already gone gives an empty loop instead
    // of an exception.
    for (const auto &task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double onCpu = 0;
        if (schedstat >> onCpu)
            nanoseconds += onCpu;
    }
    return nanoseconds / 1e6;
}

double residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // Six characters are skipped for "VmRSS:"; strtod then passes over the blanks and stops at
        // the unit, so "VmRSS:   51200 kB" gives 51200.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr);
    }
    return 0;
}

// Runs the program once: spawns it, watches new top-level windows for damage until one carrying
// its pid is drawn into, samples it, then ends it and empties the event queue. The program has to
// put the spawned pid itself on its window and to end on SIGTERM, since the wait for its exit has
// no deadline.
std::optional<Sample> measure(const Connection &x, const char *program)
{
    std::vector<xcb_damage_damage_t> damages;
    // Taken before the spawn, so that loading the program and its libraries counts.
    const auto started = Clock::now();
    pid_t pid = 0;
    char *const arguments[] = {const_cast<char *>(program), nullptr};
    if (posix_spawn(&pid, program, nullptr, nullptr, arguments, environ) != 0) {
        std::perror(program);
        return std::nullopt;
    }

    std::optional<double> painted;
    double cpu = 0;
    pollfd descriptor{xcb_get_file_descriptor(x.connection), POLLIN, 0};
    while (!painted && Clock::now() - started < kStartTimeout) {
        // Asked before poll, because xcb may have queued events while it read a reply in
        // windowPid; the descriptor would not report those. The 50 ms limit on poll brings the
        // loop back to check the timeout.
        xcb_generic_event_t *event = xcb_poll_for_event(x.connection);
        if (!event) {
            poll(&descriptor, 1, 50);
            continue;
        }
        // The top bit only marks events sent by another client.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
            const xcb_damage_damage_t damage = xcb_generate_id(x.connection);
            // Each new child of the root is watched, as its owner is not known yet. The damage is
            // never subtracted, so a window reports once, at its first drawing. The flush sends
            // the request at once, ahead of that drawing.
            xcb_damage_create(x.connection, damage, created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            xcb_flush(x.connection);
            damages.push_back(damage);
        } else if (type == x.damageEvent + XCB_DAMAGE_NOTIFY) {
            // Read before windowPid, whose round trip to the server would otherwise be added to
            // the result.
            const auto now = Clock::now();
            const auto *damaged = reinterpret_cast<xcb_damage_notify_event_t *>(event);
            // An empty optional equals no pid, so window manager frames and other programs'
            // windows are passed over.
            if (windowPid(x, damaged->drawable) == static_cast<uint32_t>(pid)) {
                painted = std::chrono::duration<double, std::milli>(now - started).count();
                cpu = cpuMilliseconds(pid);
            }
        }
        std::free(event);
    }

    std::optional<Sample> sample;
    if (painted) {
        // Only the memory figure is read after this pause; both times were fixed at the first
        // drawing.
        std::this_thread::sleep_for(kSettle);
        sample = Sample{*painted, cpu, residentKiB(pid)};
    } else {
        std::fprintf(stderr, "%s: no window painted within %lld s\n", program,
                     static_cast<long long>(kStartTimeout.count()));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    for (xcb_damage_damage_t damage : damages)
        xcb_damage_destroy(x.connection, damage);
    xcb_flush(x.connection);
    // Let the window manager finish with the closed window, and drop what
    // the closing windows reported.
    std::this_thread::sleep_for(100ms);
    // Anything left here would be read by the next run as its own. This also drops errors from
    // destroying damage objects that went away with their windows.
    while (xcb_generic_event_t *event = xcb_poll_for_event(x.connection))
        std::free(event);
    return sample;
}

// The value below which the given share of the values lies, linearly
// between the two nearest (as Python's statistics.quantiles, inclusive).
double quantile(std::vector<double> values, double share)
{
    // Sorts its own copy; the caller's values keep their order. They must not be empty, which main
    // ensures by requiring at least one pair.
    std::sort(values.begin(), values.end());
    // For 20 values and a share of 0.25 the place is 4.75: values[4] plus three quarters of the
    // step to values[5].
    const double place = share * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(place);
    // Keeps the upper neighbour in range when place is the last index, as with a single value.
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (place - static_cast<double>(below)) * (values[above] - values[below]);
}

constexpr double kMedian = 0.5;
constexpr double kLowerQuartile = 0.25;
constexpr double kUpperQuartile = 0.75;

} // namespace

int main(int argc, char *argv[])
{
    int pairs = 20;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--pairs") == 0) {
        pairs = std::atoi(argv[2]);
        first = 3;
    }
    // atoi gives 0 for text that is no number, so that ends here as well.
    if (argc - first != 2 || pairs < 1) {
        std::fputs("usage: startup_bench [--pairs N] PROGRAM_A PROGRAM_B\n", stderr);
        return 2;
    }
    const char *programs[2] = {argv[first], argv[first + 1]};

    Connection x;
    int screenNumber = 0;
    x.connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(x.connection)) {
        std::fputs("startup_bench: cannot open the display\n", stderr);
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x.connection));
    // The display name picks the screen: ":0.1" gives 1, one step along the list.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    x.root = screens.data->root;
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(x.connection, &xcb_damage_id);
    if (!damage || !damage->present) {
        std::fputs("startup_bench: the X server has no DAMAGE extension\n", stderr);
        return 1;
    }
    x.damageEvent = damage->first_event;
    // DAMAGE expects a client to agree on a version before its other requests; the answer itself
    // is not needed.
    free(xcb_damage_query_version_reply(x.connection, xcb_damage_query_version(x.connection, 1, 1), nullptr));
    x.pidAtom = internAtom(x.connection, "_NET_WM_PID");
    // Reports windows created directly under the root. It has to be selected before the first
    // spawn, or that program's window could be missed.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x.connection, x.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x.connection);

    std::vector<Sample> samples[2];
    // Warm-up pairs have the numbers -2 and -1 and are measured but not stored.
    for (int pair = -kWarmUpPairs; pair < pairs; ++pair) {
        for (int turn = 0; turn < 2; ++turn) {
            // Adding the warm-up count keeps the sum from going negative, where % would give -1 as
            // an index.
            const int which = (pair + kWarmUpPairs + turn) % 2; // A B, then B A: neither always first
            const std::optional<Sample> sample = measure(x, programs[which]);
            // One failed run ends the benchmark, so both lists hold the same pairs at the same
            // index, as the ratios require.
            if (!sample)
                return 1;
            if (pair >= 0)
                samples[which].push_back(*sample);
        }
    }

    std::printf("%d pairs after %d warm-up pairs, alternating A B / B A\n", pairs, kWarmUpPairs);
    std::printf("%-36s %16s %16s %12s\n", "median of", "start-up (ms)", "CPU by then (ms)", "RSS (KiB)");
    const auto column = [&](int which, double Sample::*field) {
        std::vector<double> values;
        values.reserve(samples[which].size());
        for (const Sample &sample : samples[which])
            values.push_back(sample.*field);
        return quantile(values, kMedian);
    };
    // Divides within each pair, whose runs were neighbours in time, so slowness common to both
    // cancels out. Below 1, A took less. This can differ from the ratio of the medians: 100/50,
    // 300/200 and 200/400 have medians of 200 on both sides, yet a median ratio of 1.5.
    const auto ratios = [&](double Sample::*field) {
        std::vector<double> values;
        values.reserve(static_cast<std::size_t>(pairs));
        for (int i = 0; i < pairs; ++i)
            values.push_back(samples[0][i].*field / samples[1][i].*field);
        return values;
    };
    for (int which = 0; which < 2; ++which) {
        std::printf("%-36s %16.1f %16.1f %12.0f\n", programs[which], column(which, &Sample::milliseconds),
                    column(which, &Sample::cpuMilliseconds), column(which, &Sample::residentKiB));
    }
    const std::vector<double> fields[3]
        = {ratios(&Sample::milliseconds), ratios(&Sample::cpuMilliseconds), ratios(&Sample::residentKiB)};
    std::printf("%-36s %16.3f %16.3f %12.3f\n", "median of the pairs' ratios A/B", quantile(fields[0], kMedian),
                quantile(fields[1], kMedian), quantile(fields[2], kMedian));
    // The middle half of the ratios lies between these two; a range that includes 1 shows no clear
    // difference between the programs.
    std::printf("%-36s", "  their quartiles");
    for (const std::vector<double> &field : fields) {
        std::printf(" %10.3f-%.3f", quantile(field, kLowerQuartile), quantile(field, kUpperQuartile));
    }
    std::printf("\n");
    xcb_disconnect(x.connection);
    return 0;
}
