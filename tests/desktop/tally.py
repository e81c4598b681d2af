"""The tally that every desktop and package check counts in: each check
passes or fails with a line saying what was wrong, a test that raises (a
hang, a missing window) fails that test and not the run, and the run ends
with one summary line and its exit status.

A script of tests hands them to run_tests; a script of plain checks calls
check for each and finish at the end."""

import sys

passed, failed = 0, 0


def check(condition, what, say_passes=False):
    global passed, failed
    if condition:
        passed += 1
    else:
        failed += 1
    if say_passes or not condition:
        print(("ok: " if condition else "FAIL: ") + what, flush=True)


def finish():
    """Ends the run: the summary line, and status 1 if anything failed."""
    print(f"{passed} passed, {failed} failed", flush=True)
    sys.exit(1 if failed else 0)


def run_tests(tests):
    """Runs (name, function) pairs or functions, then ends the run."""
    global failed
    for test in tests:
        name, function = test if isinstance(test, tuple) else (test.__name__, test)
        try:
            function()
        except Exception as error:
            failed += 1
            print(f"FAIL: {name}: {error!r}", flush=True)
    finish()


if __name__ == "__main__":
    # tally.py RESULTS: a shell script's checks, one "ok: what" or
    # "FAIL: what" a line as it printed them, counted here; the failures are
    # said again above the summary.
    with open(sys.argv[1], encoding="utf-8") as results:
        for line in results:
            outcome, _, what = line.rstrip("\n").partition(": ")
            check(outcome == "ok", what)
    finish()
