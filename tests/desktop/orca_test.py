"""Fretla read aloud by Orca, driven only by the keys a blind user presses:
what Orca speaks is read from its debug log (its SPEECH OUTPUT lines).

Orca runs with its own settings and speaks through a speech-dispatcher of
the test's own whose voice is silent; both end by process id. Orca refuses
to start while another Orca runs for the same user; the test then waits a
while and says so.

Run inside tests/desktop/with_desktop:  orca_test.py FRETLA
"""

import ctypes
import os
import re
import signal
import subprocess
import sys
import threading
import time
import tty

from fretla_desktop import exit_status, run, start, wait_for
from tally import check, run_tests
from typed_facts import FRETS_OF, OPEN_G, OPEN_NAMES, STANDARD

FRETLA = sys.argv[1]

A_IN_STANDARD = FRETS_OF[STANDARD, "A"]
STANDARD_NAMES, OPEN_G_NAMES = OPEN_NAMES[STANDARD], OPEN_NAMES[OPEN_G]

SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*)'(?: ?\{.*\})?$")
FRETTED = re.compile(r"([A-G]#?) ([1-6])弦 ([1-9]|1[0-2])フレット")
OPEN = re.compile(r"([1-6])弦 開放 ([A-G]#?)")
ANOTHER_ORCA = "Another screen reader process is already running"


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

        # Orca writes its debug log line by line only to a terminal.
        self.terminal, log = os.openpty()
        tty.setraw(log)
        self.lines = []
        threading.Thread(target=self.read_log, daemon=True).start()
        prefs = os.path.join(home, "orca")
        os.makedirs(prefs)
        command = ["orca", "--user-prefs", prefs, "--debug-file", os.ttyname(log)]
        deadline = time.monotonic() + 120
        while True:
            self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                            preexec_fn=dies_with_test)
            try:
                wait_for(lambda: self.said("Screen reader on") or self.process.poll() is not None, "Orca to start",
                         seconds=60)
            except TimeoutError:
                self.close()
                raise
            if self.process.poll() is None:
                break
            output = self.process.stdout.read()
            if ANOTHER_ORCA not in output or time.monotonic() > deadline:
                self.close()
                raise RuntimeError(f"Orca did not start: {output.strip()}")
            print("Another Orca runs for this user; waiting for it to end", flush=True)
            time.sleep(5)

    def read_log(self):
        pending = b""
        while True:
            try:
                data = os.read(self.terminal, 65536)
            except OSError:
                return
            if not data:
                return
            *complete, pending = (pending + data).split(b"\n")
            for line in complete:
                match = SPOKEN.search(line.decode(errors="replace").rstrip())
                if match:
                    self.lines.append(match.group(1).rstrip(". "))

    def said(self, text):
        return any(text in line for line in self.lines)

    def press(self, keys, until, seconds=15):
        """Presses the keys and returns what Orca says, once until holds for it
        (or the wait is over); then waits for Orca to finish the thought."""
        mark = len(self.lines)
        run("xdotool", "key", *keys.split())
        try:
            wait_for(lambda: until(" / ".join(self.lines[mark:])), f"Orca to answer {keys}", seconds=seconds)
        except TimeoutError:
            pass
        settled = -1
        while settled != len(self.lines):
            settled = len(self.lines)
            time.sleep(0.5)
        return " / ".join(self.lines[mark:])

    def close(self):
        end(self.process)
        end(self.speech_server)
        os.close(self.terminal)


def focus(window):
    run("xdotool", "windowactivate", "--sync", window)


def open_names(speech):
    return [name for _, name in sorted((int(s), name) for s, name in OPEN.findall(speech))]


orca = None


def test_note_positions_and_focus():
    process, window = start(FRETLA)
    focus(window)
    wait_for(lambda: orca.said("ネック"), "Orca to read the neck", seconds=20)

    # F10 opens ファイル at クリア; Left wraps to ノート at C, Up wraps to B, then A.
    steps = [("F10", "クリア"), ("Left", "C"), ("Up", "B"), ("Up", "A")]
    keys = 0
    for key, item in steps:
        heard = orca.press(key, lambda said, item=item: said.split(" / ")[-1] == item)
        keys += 1
        check(heard.split(" / ")[-1] == item, f"{key}: Orca says {item!r}, not {heard!r}")
    heard = orca.press("Return", lambda said: len(FRETTED.findall(said)) >= 6)
    keys += 1
    print(f"Orca after ノート → A ({keys} keys, none more): {heard!r}", flush=True)
    # Every A on the neck with its string and fret, and nothing else, at once.
    typed = sorted(("A", string, fret) for string, fret in enumerate(A_IN_STANDARD, start=1))
    found = sorted((letter, int(string), int(fret)) for letter, string, fret in FRETTED.findall(heard))
    check(found == typed, f"the six A's with string and fret, with no key after Return: {found}")
    check(open_names(heard) == STANDARD_NAMES, f"the open strings with their names: {open_names(heard)}")

    # The focus is back in the window's content: Where Am I reads the neck,
    # not the closed menu's item.
    heard = orca.press("KP_Enter", lambda said: "ネック" in said)
    print(f"Orca's Where Am I after the command: {heard!r}", flush=True)
    answer = [part for part in heard.split(" / ") if part != "return"]  # Orca 43 echoes the key first
    check(answer[0].startswith("ネック") and len(FRETTED.findall(heard)) == 6,
          f"Where Am I answers the neck and its six A's: {heard!r}")

    # The arrow keys read the neck cell by cell, each with its place.
    heard = orca.press("Down", lambda said: "1弦 開放" in said)
    check(heard == "E / 1弦 開放", f"Down from the neck to the first open string: {heard!r}")
    for fret in range(1, 5):
        heard = orca.press("Right", lambda said, fret=fret: f"1弦 {fret}フレット" in said)
        check(heard == f"1弦 {fret}フレット", f"Right to an empty cell: {heard!r}")
    heard = orca.press("Right", lambda said: "1弦 5フレット" in said)
    check(heard == "A / 1弦 5フレット", f"Right to fret 5: the letter, then its place: {heard!r}")
    heard = orca.press("Down", lambda said: "2弦" in said)
    check(heard == "2弦 5フレット", f"Down to string 2: {heard!r}")
    heard = orca.press("Left Left Left Left Left", lambda said: "2弦 開放" in said)
    check(heard.endswith("B / 2弦 開放"), f"Left to the open string: its name, then the string: {heard!r}")
    heard = orca.press("Home", lambda said: "ネック" in said)
    check(len(FRETTED.findall(heard)) == 6, f"Home reads the whole neck again: {heard!r}")

    # 終了 ends the program; the next window is announced, not left unheard
    # behind a closed menu.
    orca.press("F10", lambda said: "クリア" in said)
    orca.press("Down", lambda said: "終了" in said)
    orca.press("Return", lambda said: False, seconds=2)
    check(exit_status(process) == 0, "F10 Down Return runs 終了")
    mark = len(orca.lines)
    second, window = start(FRETLA)
    focus(window)
    try:
        wait_for(lambda: any("ネック" in line for line in orca.lines[mark:]), "", seconds=20)
    except TimeoutError:
        pass
    heard = " / ".join(orca.lines[mark:])
    print(f"Orca when the next window starts: {heard!r}", flush=True)
    check("Fretla(ノーマル)" in heard and "ネック" in heard, f"the next window is announced: {heard!r}")
    second.kill()
    second.wait()


def tuning_choice_heard():
    """What Orca says of the tuning items, opened from the neck, before and
    after オープンＧ is chosen: (what it should say, what it said) pairs."""
    process, window = start(FRETLA)
    heard_items = []
    try:
        focus(window)
        wait_for(lambda: orca.said("ネック"), "Orca to read the neck", seconds=20)

        # Orca 43 says the item and its state apart, newer ones in one breath;
        # what counts is what is said last.
        def item_heard(key, item, expected):
            heard = orca.press(key, lambda said: "radio button" in said.split(item)[-1] if item in said else False)
            print(f"Orca on {item}: {heard!r}", flush=True)
            said = heard.replace(" / ", " ")
            heard_items.append((expected, said[said.rfind(item):] if item in said else said))

        orca.press("F10", lambda said: "クリア" in said)
        item_heard("Right", "ノーマル", "ノーマル selected radio button")
        item_heard("Down", "オープンＡ", "オープンＡ not selected radio button")
        item_heard("Down", "オープンＧ", "オープンＧ not selected radio button")
        heard = orca.press("Return", lambda said: len(OPEN.findall(said)) >= 6)
        print(f"Orca after チューニング → オープンＧ: {heard!r}", flush=True)
        heard_items.append((OPEN_G_NAMES, open_names(heard)))

        # Now the choice has moved.
        orca.press("F10", lambda said: "クリア" in said)
        item_heard("Right", "ノーマル", "ノーマル not selected radio button")
        orca.press("Down", lambda said: "オープンＡ" in said)
        item_heard("Down", "オープンＧ", "オープンＧ selected radio button")
        orca.press("Escape Escape", lambda said: "ネック" in said)
    finally:
        process.kill()
        process.wait()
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


def main():
    global orca
    orca = Orca()
    try:
        run_tests([test_note_positions_and_focus, test_tuning_is_a_choice_of_one])
    finally:
        orca.close()


main()
