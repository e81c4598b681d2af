"""Fretla read aloud by Orca, driven only by the keys a blind user presses:
what Orca speaks and shows on a braille display is read from the lines it
puts through its debug log (SPEECH OUTPUT and BRAILLE LINE), written out to
the test while Orca otherwise runs as a user's does.

Orca runs with its own settings and speaks through a speech-dispatcher of
the test's own whose voice is silent, and writes to a braille display of 40
cells: brltty's virtual one, whose cells the test reads and whose pan keys it
presses. All three end by process id. Orca looks
for another Orca of the same user among all processes, refuses to start
beside one and may kill it, so this one runs in a process namespace of its
own, where it sees no other and no other Orca sees into it, on the private
desktop's D-Bus session, runtime directory and home.

Run inside tests/desktop/with_desktop:  orca_test.py FRETLA
"""

import collections
import ctypes
import os
import re
import signal
import socket
import contextlib
import subprocess
import sys
import threading
import time
import tty

from fretla_desktop import cpu_seconds, make_active, run, started, type_keys, wait_for
from tally import check, run_tests
from typed_facts import FRETS_OF, OPEN_G, OPEN_NAMES, STANDARD
from voice import faults, seconds

FRETLA = sys.argv[1]

STANDARD_NAMES, OPEN_G_NAMES = OPEN_NAMES[STANDARD], OPEN_NAMES[OPEN_G]

# After the text, its voice where it is not the default one: {…}, or in a
# list, [{…}].
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*)'(?: ?\[?\{.*\}\]?)?$", re.DOTALL)
BRAILLE = re.compile(r"BRAILLE LINE: +'(.*)'$")
# A letter's part of the neck names the letter once, then its places; a
# cell, its letter and its one place.
PLACE = re.compile(r"([1-6])げん ([1-9]|1[0-2])フレット")
MARKS = re.compile(r"([A-G])((?: [1-6]げん (?:[1-9]|1[0-2])フレット)+)")
CELL = re.compile(r"([A-G]) ([1-6])げん ([1-9]|1[0-2])フレット")
OPEN = re.compile(r"([1-6])げん かいほう ([A-G](?: シャープ)?)")
# Orca's own words, which no reading of Fretla's can change: its echo of
# the key pressed, and a radio button's state, which Orca 43's and 48's
# Japanese leave in English.
ORCAS_OWN = ("return", "not selected", "selected")
RADIO_BUTTON = "ラジオボタン"
# Fretla's user hears Orca in Japanese.
JAPANESE = "ja_JP.UTF-8"


def end(process, seconds=5):
    """Asks, then kills what has not ended after a few seconds: Orca takes its time."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def dies_with_test():
    """In the child: killed if the test itself dies, so nothing is left behind."""
    pr_set_pdeathsig = 1
    ctypes.CDLL(None).prctl(pr_set_pdeathsig, signal.SIGKILL)


def unescaped(match):
    """A character that the virtual display's protocol escapes with a backslash."""
    escaped = match.group(1)
    return chr(int(escaped[1:], 16)) if len(escaped) == 3 else escaped


class BrailleDisplay:
    """A braille display of 40 cells: brltty's virtual display, whose text
    brltty sends the test, and whose keys the test presses. Orca finds
    brltty through BRLAPI_HOST."""

    CELLS = 40
    SHOWN = re.compile(r'^Visual "(.*)"$')

    def __init__(self):
        home = os.environ["HOME"]  # the private desktop's
        device = os.path.join(home, "braille-display")
        # brltty's local sockets are shared by the machine: a name of this
        # test's own, after its process id.
        api = next(str(number) for number in range(os.getpid() % 30000 + 1000, 65536)
                   if not os.path.exists(f"/var/lib/BrlAPI/{number}"))
        self.process = subprocess.Popen(
            ["brltty", "--no-daemon", "--standard-error", "--stay-privileged", "--quiet",
             "--braille-driver=vr", f"--braille-device=server:{device}", "--screen-driver=no",
             "--speech-driver=no", f"--api-parameters=host=:{api},auth=none", "--configuration-file=/dev/null",
             "--preferences-file=/dev/null", f"--writable-directory={home}", f"--updatable-directory={home}",
             f"--pid-file={os.path.join(home, 'brltty.pid')}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=dies_with_test)
        os.environ["BRLAPI_HOST"] = f":{api}"
        self.shown = []
        self.connection = socket.socket(socket.AF_UNIX)
        try:
            wait_for(lambda: os.path.exists(device) or self.process.poll() is not None, "brltty to start")
            self.connection.connect(device)
        except (TimeoutError, OSError):
            self.close()
            raise
        self.connection.sendall(f"cells {self.CELLS}\n".encode())
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        pending = b""
        while True:
            try:
                data = self.connection.recv(65536)
            except OSError:
                return
            if not data:
                return
            *complete, pending = (pending + data).split(b"\n")
            for line in complete:
                match = self.SHOWN.match(line.decode(errors="replace").rstrip("\r"))
                if match:
                    self.shown.append(re.sub(r"\\(X[0-9A-Fa-f]{2}|.)", unescaped, match.group(1)))

    def showing(self):
        return self.shown[-1] if self.shown else ""

    def pan(self, key):
        """Presses a pan key: FWINRT or FWINLT. What the display shows then,
        and whether that changed; at the end of the line nothing changes."""
        mark = len(self.shown)
        self.connection.sendall(f"{key}\n".encode())
        try:
            wait_for(lambda: len(self.shown) > mark, f"the display to pan {key}", seconds=3)
        except TimeoutError:
            return self.showing(), False
        time.sleep(0.3)  # named: Orca may write the display twice for one key
        return self.showing(), True

    def read_by_panning(self):
        """The windows a reader reads, from what is shown now, panning right
        until the line ends; then those read panning left until the display
        stops."""
        right = [self.showing()]
        for _ in range(12):
            window, moved = self.pan("FWINRT")
            if not moved or window == right[-1]:
                break
            right.append(window)
        left = []
        for _ in range(2 * len(right) + 4):
            window, moved = self.pan("FWINLT")
            if not moved:
                break
            left.append(window)
        return right, left

    def close(self):
        self.connection.close()
        end(self.process)


# Orca's debug log at its full level has Orca ask the source of every event
# for its name, role, states, relations and actions: a quarter of all it
# asks the window with Orca 43, three fifths with Orca 48, and a user's Orca
# never asks it. So Orca stays at a user's level of debugging, and only its
# speech and braille lines, which it puts through the log at every level,
# are written to the test's terminal.
SPEECH_AND_BRAILLE_WRITTEN = """
from orca import debug

log = open(LOG, "w", buffering=1)


def written(put):
    def put_and_written(level, text="", *rest, **named):
        if isinstance(text, str) and text.startswith(("SPEECH OUTPUT:", "BRAILLE LINE:")):
            log.write(text + "\\n")
        return put(level, text, *rest, **named)
    return put_and_written


for name in ("println", "print_message"):  # Orca 43's, Orca 48's
    if hasattr(debug, name):
        setattr(debug, name, written(getattr(debug, name)))
"""


class Orca:
    """Orca and its speech server, and all Orca has said so far."""

    def __init__(self):
        home = os.environ["HOME"]  # the private desktop's
        config = os.path.join(home, "speech-dispatcher")
        os.makedirs(os.path.join(config, "modules"))
        # A voice that says nothing, through an audio output that plays
        # nothing: the test reads what Orca sends, not what is heard.
        with open(os.path.join(config, "speechd.conf"), "w") as conf:
            conf.write('AddModule "silent" "sd_generic" "silent.conf"\nDefaultModule silent\n'
                       'AudioOutputMethod "libao"\n')
        with open(os.path.join(config, "modules", "silent.conf"), "w") as conf:
            conf.write('GenericExecuteSynth "true"\nAddVoice "en" "MALE1" "en"\n')
        with open(os.path.join(home, ".libao"), "w") as conf:
            conf.write("default_driver=null\n")
        self.speech_server = subprocess.Popen(
            ["speech-dispatcher", "--run-single", "--timeout", "0", "--config-dir", config],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=dies_with_test)

        # What Orca speaks and shows, written to a terminal line by line.
        self.terminal, log = os.openpty()
        tty.setraw(log)
        self.lines = []
        threading.Thread(target=self.read_log, daemon=True).start()
        prefs = os.path.join(home, "orca")
        os.makedirs(prefs)
        with open(os.path.join(prefs, "orca-customizations.py"), "w") as customizations:
            customizations.write(SPEECH_AND_BRAILLE_WRITTEN.replace("LOG", repr(os.ttyname(log))))
        # Its own process namespace: Orca is its first process, and all it
        # starts ends with it; unshare itself ends when the test does. The
        # namespace's own /proc goes over the one it shares, made private
        # first, so that nothing of it reaches the machine's mounts (in a
        # chroot / is no mount point, and unshare --mount-proc fails).
        private = ["unshare", "--pid", "--fork", "--kill-child", "--mount", "--propagation", "unchanged"]
        if os.geteuid() != 0:
            private[1:1] = ["--user", "--map-root-user"]
        own_proc = 'mount --make-private /proc && mount -t proc proc /proc && exec "$@"'
        command = [*private, "sh", "-c", own_proc, "sh", "orca", "--user-prefs", prefs]
        if "ja_JP.utf8" not in run("locale", "-a").split():
            raise RuntimeError(f"no {JAPANESE} locale for Orca: scripts/setup test makes it")
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                        preexec_fn=dies_with_test,
                                        env=dict(os.environ, LANG=JAPANESE, LC_ALL=JAPANESE, LANGUAGE="ja"))
        try:
            wait_for(lambda: self.said("Screen reader on") or self.process.poll() is not None, "Orca to start",
                     seconds=60)
        except TimeoutError:
            self.close()
            raise
        if self.process.poll() is not None:
            output = self.process.stdout.read()
            self.close()
            raise RuntimeError(f"Orca did not start: {output.strip()}")

    def read_log(self):
        pending = b""
        speech = None  # a spoken text that goes on over more lines
        while True:
            try:
                data = os.read(self.terminal, 65536)
            except OSError:
                return
            if not data:
                return
            *complete, pending = (pending + data).split(b"\n")
            for line in complete:
                text = line.decode(errors="replace").rstrip()
                if speech is not None:
                    speech += " " + text.strip()
                elif "SPEECH OUTPUT: '" in text:
                    speech = text
                if speech is not None:
                    match = SPOKEN.search(speech)
                    if match:
                        self.lines.append(" ".join(match.group(1).split()).rstrip(". "))
                        speech = None
                    continue
                match = BRAILLE.search(text)
                if match:
                    self.lines.append(BRAILLE_MARK + match.group(1))

    def said(self, text, since=0):
        """Whether Orca has said the text, since the line given."""
        return any(text in line for line in self.lines[since:] if not line.startswith(BRAILLE_MARK))

    def press(self, keys, until, seconds=15):
        """Presses the keys and returns what Orca says and what it shows in
        braille, once until holds for what it says (or the wait is over);
        then waits for Orca to finish the thought."""
        mark = len(self.lines)
        type_keys(*keys.split())
        try:
            wait_for(lambda: until(spoken(self.lines[mark:])), f"Orca to answer {keys}", seconds=seconds)
        except TimeoutError:
            pass
        settled = -1
        while settled != len(self.lines):
            settled = len(self.lines)
            time.sleep(0.5)
        return spoken(self.lines[mark:]), [line[len(BRAILLE_MARK):] for line in self.lines[mark:]
                                            if line.startswith(BRAILLE_MARK)]

    def close(self):
        end(self.process)
        end(self.speech_server)
        os.close(self.terminal)


BRAILLE_MARK = "⠿ "  # what Orca showed, apart from what it said


class BusCalls:
    """The calls made into each program over the accessibility bus, as
    dbus-monitor sees them: what a command costs Fretla in Orca's questions,
    however loaded the machine."""

    def __init__(self):
        self.address = run("dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply=literal", "/org/a11y/bus",
                           "org.a11y.Bus.GetAddress").strip()
        self.monitor = subprocess.Popen(["dbus-monitor", "--address", self.address], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, preexec_fn=dies_with_test)
        # Each method call and signal, in order: (who is called or who
        # signals, object path, member, its first texts: a property's name,
        # an event's detail).
        self.calls = []
        self.signals = []
        threading.Thread(target=self.read, daemon=True).start()

    HEADER = re.compile(r"^(method call|signal) .*sender=(\S+) -> destination=(\S+) .*path=([^;]*); "
                        r"interface=([^;]*); member=(\S+)")
    TEXT = re.compile(r'^\s+string "(.*)"$')

    def read(self):
        message = None
        for line in self.monitor.stdout:
            header = self.HEADER.match(line)
            if header:
                kind, sender, destination, path, _, member = header.groups()
                message = [destination if kind == "method call" else sender, path, member, []]
                (self.calls if kind == "method call" else self.signals).append(message)
                continue
            text = self.TEXT.match(line)
            if message is not None and text and len(message[3]) < 2:
                message[3].append(text.group(1))
            elif not line.startswith(" "):
                message = None

    def ask(self, destination, path, member, *arguments):
        """One call on the accessibility bus: the words of its answer, none
        where it fails."""
        return subprocess.run(["dbus-send", f"--bus={self.address}", f"--dest={destination}", "--print-reply=literal",
                               path, member, *arguments], capture_output=True, text=True).stdout.split()

    def bus_name(self, pid):
        """The program's own name on the bus."""
        bus = ("org.freedesktop.DBus", "/org/freedesktop/DBus")
        for name in (name for name in self.ask(*bus, "org.freedesktop.DBus.ListNames") if name.startswith(":")):
            if self.ask(*bus, "org.freedesktop.DBus.GetConnectionUnixProcessID", f"string:{name}")[-1:] == [str(pid)]:
                return name
        return None

    def close(self):
        end(self.monitor)


def spoken(lines):
    return " / ".join(line for line in lines if not line.startswith(BRAILLE_MARK))


def focus(window):
    make_active(window)


def open_names(speech):
    return [name for _, name in sorted((int(s), name) for s, name in OPEN.findall(speech))]


orca = None


def marks_in(text):
    return sorted((letter, int(string), int(fret)) for letter, places in MARKS.findall(text)
                  for string, fret in PLACE.findall(places))


def cells_marked(text):
    """The marked cells in a line of cells read one after another."""
    return sorted((letter, int(string), int(fret)) for letter, string, fret in CELL.findall(text))


said_by_voice = {}


def in_words(what, heard):
    """What Orca said of Fretla, run through the Japanese voice: every word
    of it said in words, none a placeholder or spelled out; Orca's own
    words left out. How long the voice takes is kept for the table."""
    utterances = [said for said in heard.split(" / ") if said not in ORCAS_OWN]
    text = " ".join(utterances)
    for word in ORCAS_OWN:
        text = re.sub(rf"(?<![^ ]){word}(?![^ ])", " ", text)
    found, phonemes = faults(text)
    said_by_voice[what] = (heard, phonemes, seconds(" ".join(utterances)))
    print(f"The voice on {what}: {phonemes!r}, {said_by_voice[what][2]:.1f} s", flush=True)
    check(not found, f"{what}: the voice says every word of {text!r}: {found}")


def typed_marks(*letters):
    return sorted((letter, string, fret) for letter in letters
                  for string, fret in enumerate(FRETS_OF[STANDARD, letter], start=1))


def across(windows):
    """The text read over the windows one after another: a place may be cut
    between two, and a window may begin with the word that the one before
    ended with; the cells left blank at the end of the line are not read."""
    read = ""
    for window in windows:
        overlap = next((size for size in range(min(len(read), len(window)), 0, -1)
                        if read.endswith(window[:size]) and (size == len(read) or read[-size - 1] == " ")), 0)
        read += window[overlap:]
    return re.sub(" +", " ", read)


def shows(braille, expected_marks):
    """A braille line after the command holds every place, to be read by
    panning; Orca may show the neck's own line before it."""
    return any(set(expected_marks) <= set(marks_in(line)) for line in braille)


def command(key, until):
    """Orca's answer to the key that runs a command, in speech and braille,
    the CPU time Fretla spent on it with Orca asking and the calls made into
    it meanwhile."""
    before, calls_before, signals_before = cpu_seconds(fretla_pid), len(bus_calls.calls), len(bus_calls.signals)
    heard, braille = orca.press(key, until)
    calls = [call[1:] for call in bus_calls.calls[calls_before:] if call[0] == fretla_bus_name]
    signals = [signal[1:] for signal in bus_calls.signals[signals_before:] if signal[0] == fretla_bus_name]
    print(f"Calls into Fretla on {key}: {tally(calls)}; its signals: {tally(signals)}", flush=True)
    global last_signals
    last_signals = signals
    objects_called.update(path for path, _, _ in calls + signals)
    return heard, braille, ((cpu_seconds(fretla_pid) - before) * 1000, len(calls))


def tally(messages):
    """How many of each member, most first, and how many for each object."""
    def counted(keys):
        return ", ".join(f"{key} {count}" for key, count in collections.Counter(keys).most_common())
    members = counted(member + (f"({texts[-1]})" if member == "Get" else f"({texts[0]})" if texts and member
                                != "GetAttributeRun" else "") for _, member, texts in messages)
    paths = counted(path.rsplit("/", 1)[-1] for path, _, _ in messages)
    return f"{len(messages)}: {members} | by object: {paths}"


objects_called = set()
last_signals = []


def change_told_before_focus(what):
    """The neck's text told replaced, then the neck's focus: a reader that
    keeps a copy of the text has the new one when it reads the line."""
    told = [member + (f"({texts[0]})" if texts and texts[0] else "") for _, member, texts in last_signals
            if member in ("TextChanged", "Focus")]
    check(told == ["TextChanged(delete)", "TextChanged(insert)", "Focus"],
          f"{what}: the text's change told, then the focus: {told}")


def object_names():
    """Fretla's objects that were called, by the last part of their path:
    their role and name, asked once the costs are counted."""
    def asked(path, member, *arguments):
        return " ".join(bus_calls.ask(fretla_bus_name, path, member, *arguments))
    return ", ".join(f"{path.rsplit('/', 1)[-1]} {asked(path, 'org.a11y.atspi.Accessible.GetRoleName')} "
                     f"{asked(path, 'org.freedesktop.DBus.Properties.Get', 'string:org.a11y.atspi.Accessible', 'string:Name')[:40]!r}"
                     for path in sorted(objects_called))


fretla_pid = None
fretla_bus_name = None
bus_calls = None


def choose(steps):
    """Opens the menus from the neck by F10 and moves to an item; each step
    is heard as its item alone, never the neck."""
    for key, item in steps:
        heard, _ = orca.press(key, lambda said, item=item: item in said)
        check(item in heard and "ネック" not in heard, f"{key}: Orca says {item!r} alone, not {heard!r}")


def flat_review(expected_marks):
    """Orca's flat review, line by line down from the neck's own line: a
    line for each string, every cell of it with its place, a marked one with
    its letter too; then out of it again."""
    orca.press("KP_Subtract", lambda said: False, seconds=2)
    lines = []
    for _ in range(10):
        heard, _ = orca.press("KP_Prior", lambda said: "げん" in said or "12" in said, seconds=3)  # keypad 9
        lines.append(heard)
        if "12" in heard and "げん" not in heard:  # the fret numbers below the neck
            break
    orca.press("KP_Subtract", lambda said: False, seconds=2)
    print(f"Orca's flat review, line by line: {lines}", flush=True)
    # Each line is one utterance; a slow Orca may say one only within the
    # wait for the next.
    utterances = [said for heard in lines for said in heard.split(" / ")]
    for string, name in enumerate(STANDARD_NAMES, start=1):
        line = next((said for said in utterances if f"{name} {string}げん かいほう" in said), "")
        cells = re.findall(f"{string}げん (?:かいほう|[0-9]+フレット)", line)
        marks = [mark for mark in expected_marks if mark[1] == string]
        check(len(cells) == 13 and cells_marked(line) == marks,
              f"flat review: string {string}'s line has its 13 places, {marks} with the letter: {line!r}")


def read_on_display(after, expected_marks, expected_open_names=None):
    """What a reader of the braille display reads by panning right along the
    line from the focus, and that panning left leads back. Both Orcas stop
    panning left where a pan of the full width lands inside the line's first
    stretch of words, short of its start, as they count the next pan from
    that stretch's start: how far back it leads is printed, not judged."""
    right, left = display.read_by_panning()
    print(f"Braille display after {after}, panned right: {right}; panned left: {left}", flush=True)
    read = across(right)
    check(set(expected_marks) <= set(marks_in(read))
          and (expected_open_names is None or open_names(read) == expected_open_names),
          f"after {after} every place is read by panning: {right}")
    check(len(right) == 1 or (left and left[-1] != right[-1]), f"after {after} panning left leads back: {left}")


def where_am_i(after, expected_marks, expected_open_names, also=""):
    """Orca's Where Am I once it has spoken: the line at the caret, each of
    its marks and open strings once; the whole neck after Home."""
    heard, _ = orca.press("KP_Enter", lambda said: set(expected_marks) <= set(marks_in(said))
                          and len(OPEN.findall(said)) >= len(expected_open_names) and also in said)
    print(f"Orca's Where Am I after {after}: {heard!r}", flush=True)
    check(marks_in(heard) == expected_marks and open_names(heard) == expected_open_names and also in heard,
          f"Where Am I after {after}: the line at the caret, once: {heard!r}")


NOTE_A = [("F10", "クリア"), ("Left", "C"), ("Up", "B"), ("Up", "A")]
NOTE_E = NOTE_A + [("Up", "G"), ("Up", "F"), ("Up", "E")]
OPEN_G_ITEM = [("F10", "クリア"), ("Right", "ノーマル"), ("Down", "オープン A"), ("Down", "オープン G")]


@contextlib.contextmanager
def started_and_read():
    """Fretla started and made active, once Orca has read its neck: in what
    Orca said after the start, not in what it said of an earlier window."""
    mark = len(orca.lines)
    with started(FRETLA) as fretla:
        focus(fretla.window)
        wait_for(lambda: orca.said("ネック", mark), "Orca to read the neck", seconds=20)
        yield fretla


def test_each_command_heard_once():
    global fretla_pid, fretla_bus_name
    with started_and_read() as fretla:
        fretla_pid = fretla.process.pid
        fretla_bus_name = bus_calls.bus_name(fretla_pid)
        check(fretla_bus_name is not None, "Fretla found on the accessibility bus")
        costs = {}

        # A: its six places, with no key after Return, and nothing else.
        choose(NOTE_A)
        heard, braille, costs["A"] = command("Return", lambda said: len(marks_in(said)) >= 6)
        print(f"Orca after ノート → A: {heard!r}; braille {braille}", flush=True)
        in_words("ノート → A", heard)
        change_told_before_focus("ノート → A")
        check(said_by_voice["ノート → A"][2] <= 10, f"a note said within 10 s: {said_by_voice['ノート → A'][2]:.1f} s")
        check(marks_in(heard) == typed_marks("A"), f"the six A's with string and fret: {marks_in(heard)}")
        check(heard.count("ネック") == 1 and not OPEN.findall(heard), f"once, and only what changed: {heard!r}")
        check(shows(braille, typed_marks("A")), f"a braille line holds the six places: {braille}")
        read_on_display("ノート → A", typed_marks("A"))

        # E: its six places, not A's again.
        choose(NOTE_E)
        heard, braille, costs["E"] = command("Return", lambda said: len(marks_in(said)) >= 6)
        print(f"Orca after ノート → E: {heard!r}; braille {braille}", flush=True)
        in_words("ノート → E", heard)
        check(marks_in(heard) == typed_marks("E"), f"the six E's, not the A's again: {marks_in(heard)}")
        check(heard.count("ネック") == 1, f"once: {heard!r}")
        check(shows(braille, typed_marks("E")), f"a braille line holds the six places: {braille}")

        # Where Am I gives the line at the caret, E's; Home on the neck itself
        # the whole neck, and Where Am I then again.
        where_am_i("E", typed_marks("E"), [])
        heard, braille, costs["Home"] = command("Home", lambda said: len(OPEN.findall(said)) >= 6)
        print(f"Orca on Home: {heard!r}; braille {braille}", flush=True)
        in_words("Home", heard)
        check(marks_in(heard) == typed_marks("A", "E") and open_names(heard) == STANDARD_NAMES,
              f"Home reads the whole neck: {heard!r}")
        check(shows(braille, typed_marks("A", "E")), f"the whole neck's braille line holds every place: {braille}")
        read_on_display("Home", typed_marks("A", "E"), STANDARD_NAMES)
        where_am_i("Home", typed_marks("A", "E"), STANDARD_NAMES)

        # クリア: the neck is empty, and no mark is heard after it, however late
        # Orca gets to what it was told.
        choose([("F10", "クリア")])
        mark = len(orca.lines)
        heard, braille, costs["クリア"] = command("Return", lambda said: "しるし なし" in said)
        time.sleep(3)  # named: a stale list of marks would come within this
        heard = spoken(orca.lines[mark:])
        print(f"Orca after クリア: {heard!r}; braille {braille}", flush=True)
        in_words("クリア", heard)
        change_told_before_focus("クリア")
        check("しるし なし" in heard and not PLACE.findall(heard), f"the neck empty, and no mark: {heard!r}")
        check(any("しるし なし" in line for line in braille), f"braille shows it: {braille}")

        # A tuning: its name and its open strings.
        choose(OPEN_G_ITEM)
        heard, braille, costs["オープンＧ"] = command("Return", lambda said: len(OPEN.findall(said)) >= 6)
        print(f"Orca after チューニング → オープンＧ: {heard!r}; braille {braille}", flush=True)
        in_words("チューニング → オープンＧ", heard)
        change_told_before_focus("チューニング → オープンＧ")
        check("オープン G" in heard and open_names(heard) == OPEN_G_NAMES and heard.count("ネック") == 1,
              f"the tuning and its open strings, once: {heard!r}")
        check(any("オープン G" in line and open_names(line) == OPEN_G_NAMES for line in braille),
              f"braille shows them: {braille}")
        where_am_i("オープンＧ", [], OPEN_G_NAMES, "オープン G")
        print("Fretla's CPU time per command with Orca running: "
              + ", ".join(f"{name} {ms:.1f} ms ({calls} calls)" for name, (ms, calls) in costs.items()), flush=True)
        print(f"Fretla's objects called: {object_names()}", flush=True)

        # The arrow keys read the neck cell by cell, each with its place, which
        # a braille display shows with the letter.
        heard, braille = orca.press("Down", lambda said: "1げん かいほう" in said)
        check(heard == "D 1げん かいほう" and "D 1げん かいほう" in " ".join(braille),
              f"Down to the first open string: {heard!r}")
        check("D 1げん かいほう" in display.showing(),
              f"the display shows the cell's name and place: {display.showing()!r}")
        in_words("a cell", heard)
        heard, braille = orca.press("Right", lambda said: "1げん 1フレット" in said)
        check(heard == "1げん 1フレット" and "1げん 1フレット" in " ".join(braille), f"Right to an empty cell: {heard!r}")
        heard, _ = orca.press("Down", lambda said: "2げん" in said)
        check(heard == "2げん 1フレット", f"Down to string 2: {heard!r}")
        heard, _ = orca.press("Left", lambda said: "2げん かいほう" in said)
        check(heard == "B 2げん かいほう", f"Left to the open string: its name, then the string: {heard!r}")
        heard, _ = orca.press("Home", lambda said: len(OPEN.findall(said)) >= 6)
        check("しるし なし" in heard and open_names(heard) == OPEN_G_NAMES,
              f"Home from a cell reads the whole neck: {heard!r}")
        # Escape from a cell goes back to the neck, read as when it takes the focus:
        # the line at the caret, the tuning's since オープンＧ.
        orca.press("Down", lambda said: "1げん かいほう" in said)
        heard, braille = orca.press("Escape", lambda said: "ネック" in said)
        print(f"Orca on Escape from a cell: {heard!r}; braille {braille}", flush=True)
        check(heard.count("ネック") == 1 and open_names(heard) == OPEN_G_NAMES,
              f"Escape from a cell goes back to the neck, read at its caret: {heard!r}")

        # 終了 ends the program; the next window is announced, not left unheard
        # behind a closed menu.
        in_words("F10: ファイル → クリア", orca.press("F10", lambda said: "クリア" in said)[0])
        in_words("終了", orca.press("Down", lambda said: "しゅうりょう" in said)[0])
        orca.press("Return", lambda said: False, seconds=2)
        check(fretla.exit_status() == 0, "F10 Down Return runs 終了")
    mark = len(orca.lines)
    with started(FRETLA) as second:
        focus(second.window)
        try:
            wait_for(lambda: "ネック" in spoken(orca.lines[mark:]), "", seconds=20)
        except TimeoutError:
            pass
        heard = spoken(orca.lines[mark:])
        print(f"Orca when the next window starts: {heard!r}", flush=True)
        check("フレットラ ノーマル" in heard and "ネック しるし なし" in heard,
              f"the next window is announced, and its neck's first line: {heard!r}")
        in_words("the window's title and neck", heard)


def test_flat_review():
    # Apart from the commands' costs: flat review makes Orca learn every
    # cell, whose later changes it is then told.
    with started_and_read():
        choose(NOTE_A)
        orca.press("Return", lambda said: len(marks_in(said)) >= 6)
        flat_review(typed_marks("A"))


def tuning_choice_heard():
    """What Orca says of the tuning items, opened from the neck, before and
    after オープンＧ is chosen: (what it should say, what it said) pairs."""
    heard_items = []
    with started_and_read():
        # Orca 43 says the item and its state apart, newer ones in one breath;
        # what counts is what is said last.
        def item_heard(key, item, expected):
            heard, _ = orca.press(key, lambda said: RADIO_BUTTON in said.split(item)[-1] if item in said else False)
            print(f"Orca on {item}: {heard!r}", flush=True)
            in_words(f"the item {item}", heard)
            check("ネック" not in heard, f"nothing of the neck between the items: {heard!r}")
            said = heard.replace(" / ", " ")
            heard_items.append((expected, said[said.rfind(item):] if item in said else said))

        orca.press("F10", lambda said: "クリア" in said)
        item_heard("Right", "ノーマル", "ノーマル selected ラジオボタン")
        item_heard("Down", "オープン A", "オープン A not selected ラジオボタン")
        item_heard("Down", "オープン G", "オープン G not selected ラジオボタン")
        heard, _ = orca.press("Return", lambda said: len(OPEN.findall(said)) >= 6)
        heard_items.append((OPEN_G_NAMES, open_names(heard)))

        # Now the choice has moved.
        orca.press("F10", lambda said: "クリア" in said)
        item_heard("Right", "ノーマル", "ノーマル not selected ラジオボタン")
        # From menu to menu and back: the items alone.
        item = orca.press("Right", lambda said: said.endswith("C"))[0]
        check(item == "C", f"Right to ノート: its first item alone, not {item!r}")
        item_heard("Left", "ノーマル", "ノーマル not selected ラジオボタン")
        orca.press("Down", lambda said: "オープン A" in said)
        item_heard("Down", "オープン G", "オープン G selected ラジオボタン")
        orca.press("Escape Escape", lambda said: "ネック" in said)
    return heard_items


def test_tuning_is_a_choice_of_one():
    # On a loaded machine Orca now and then says nothing at all of an item
    # it is slow to reach; silence is tried once more, a wrong word is not.
    heard_items = tuning_choice_heard()
    if any(not said for _, said in heard_items):
        print("Orca was silent on an item; once more", flush=True)
        heard_items = tuning_choice_heard()
    for expected, said in heard_items:
        check(said == expected, f"Orca said {said!r} where {expected!r} is the truth")


display = None


def main():
    global orca, display, bus_calls
    display = BrailleDisplay()
    try:
        bus_calls = BusCalls()
        try:
            orca = Orca()
            try:
                run_tests([test_each_command_heard_once, test_flat_review, test_tuning_is_a_choice_of_one])
            finally:
                orca.close()
        finally:
            bus_calls.close()
    finally:
        display.close()


main()
