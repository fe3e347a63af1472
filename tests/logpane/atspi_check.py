#!/usr/bin/python3
"""Reads the log pane of logpane_probe over AT-SPI, as a screen reader would.

Usage: atspi_check.py PROBE [--reference]

Starts the probe, finds its pane (accessible name "Log") on the registry and
checks its role and states, its text, attribute runs, caret and selection
through the Text interface, then has the probe log a line and waits for the
insert event at offset 0. Prints PASS or FAIL per check; exits non-zero on any failure.
Needs a display and an accessibility bus (scripts/test-x11.sh sets them up).
"""

import os
import subprocess
import sys
import threading
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# What Qt reports for its own QPlainTextEdit, which clients already handle.
EXPECTED_ROLE = Atspi.Role.TEXT
EXPECTED_STATES = ("EDITABLE", "MULTI_LINE", "FOCUSABLE")
FIRST_LINE = "S: 0x00 0x00 0x00 "
SECOND_LINE = "Port opened"
LOGGED_LINE = "R: V1 logged"
WHOLE_RUN_SECONDS = 120

probe = None
failures = []


def report(name, ok, detail=""):
    print(f"{'PASS' if ok else 'FAIL'}: {name}" + (f" ({detail})" if detail else ""), flush=True)
    if not ok:
        failures.append(name)
    return ok


def stop_probe():
    if probe is not None and probe.poll() is None:
        probe.kill()
        probe.wait()


def give_up():
    print(f"FAIL: the check took over {WHOLE_RUN_SECONDS} seconds", flush=True)
    stop_probe()
    os._exit(1)


def pump(seconds):
    """Lets the AT-SPI connection deliver events for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def wait_for(what, seconds=15):
    """Returns what() once it is true, pumping events meanwhile; None at the limit."""
    end = time.monotonic() + seconds
    while True:
        try:
            result = what()
        except GLib.Error:
            result = None
        if result or time.monotonic() >= end:
            return result
        pump(0.1)


def find_application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def find_named(root, name, limit=500):
    """The first accessible called name under root, breadth first."""
    queue = [root]
    while queue and limit > 0:
        node = queue.pop(0)
        limit -= 1
        if node is None:
            continue
        if node.get_name() == name and node is not root:
            return node
        queue.extend(node.get_child_at_index(i) for i in range(node.get_child_count()))
    return None


def main():
    global probe
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    # A thread, since a call blocked in the AT-SPI library holds off signals.
    watchdog = threading.Timer(WHOLE_RUN_SECONDS, give_up)
    watchdog.daemon = True
    watchdog.start()

    Atspi.init()
    # Milliseconds for each call to an application; a hung one fails the call.
    Atspi.set_timeout(5000, 15000)
    inserts = []

    def on_insert(event):
        try:
            pid = event.source.get_process_id()
        except GLib.Error:
            return
        if probe is not None and pid == probe.pid:
            inserts.append((event.detail1, event.detail2, event.any_data))

    # Registered first: Qt sends text events only while someone listens.
    listener = Atspi.EventListener.new(on_insert)
    listener.register("object:text-changed:insert")

    probe = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE)
    try:
        app = wait_for(lambda: find_application(probe.pid))
        if not report("the probe is on the registry", app is not None):
            return 1
        pane = wait_for(lambda: find_named(app, "Log"))
        if not report('a pane named "Log"', pane is not None):
            return 1

        role = pane.get_role()
        report("role", role == EXPECTED_ROLE, f"{role.value_nick}, want {EXPECTED_ROLE.value_nick}")
        states = pane.get_state_set()
        for state in EXPECTED_STATES:
            report(f"state {state}", states.contains(getattr(Atspi.StateType, state)))

        interfaces = pane.get_interfaces()
        if not report("Text interface", "Text" in interfaces, ", ".join(interfaces)):
            return 1
        whole = f"{FIRST_LINE}\n{SECOND_LINE}"
        got = Atspi.Text.get_text(pane, 0, -1)
        report("text", got == whole, repr(got))
        count = Atspi.Text.get_character_count(pane)
        report("character count", count == len(whole), f"{count}, want {len(whole)}")
        # A screen reader reads a line up to the end of its last attribute run.
        for start, line in ((0, FIRST_LINE), (len(FIRST_LINE) + 1, SECOND_LINE)):
            _, run_start, run_end = Atspi.Text.get_attribute_run(pane, start, False)
            report(
                f"attribute run of {line!r}",
                (run_start, run_end) == (start, start + len(line)),
                f"{run_start}..{run_end}, want {start}..{start + len(line)}",
            )
        caret = Atspi.Text.get_caret_offset(pane)
        report("caret offset", caret == 3, f"{caret}, want 3")

        selected = Atspi.Text.set_selection(pane, 0, 3, 7) or Atspi.Text.add_selection(pane, 3, 7)
        report("selection set", selected)
        n = wait_for(lambda: Atspi.Text.get_n_selections(pane) == 1, 5)
        report("one selection", n, f"{Atspi.Text.get_n_selections(pane)}")
        if n:
            span = Atspi.Text.get_selection(pane, 0)
            report(
                "selection 3..7",
                (span.start_offset, span.end_offset) == (3, 7),
                f"{span.start_offset}..{span.end_offset}",
            )

        pump(0.5)
        inserts.clear()
        probe.stdin.write((LOGGED_LINE + "\n").encode())
        probe.stdin.flush()
        # Qt's own text boxes send their line break as U+2029, as QTextCursor
        # gives it; getText has "\n" there.
        sent = {LOGGED_LINE + "\n", LOGGED_LINE + "\u2029"}
        event = wait_for(
            lambda: next((e for e in inserts if e[0] == 0 and e[2] in sent), None), 10
        )
        report("insert event at 0 with the line", event is not None, repr(inserts))
        if event is not None:
            report("insert event length", event[1] == len(event[2]), f"{event[1]}")
        inserted = LOGGED_LINE + "\n"
        got = wait_for(lambda: Atspi.Text.get_text(pane, 0, -1).startswith(inserted), 5)
        report("logged line on top", got, repr(Atspi.Text.get_text(pane, 0, -1)))
        # What the user selected moves down with the text below the new line.
        span = Atspi.Text.get_selection(pane, 0)
        moved = (3 + len(inserted), 7 + len(inserted))
        report(
            "selection moved down",
            (span.start_offset, span.end_offset) == moved,
            f"{span.start_offset}..{span.end_offset}, want {moved[0]}..{moved[1]}",
        )
    except GLib.Error as error:
        report("an AT-SPI call", False, error.message)
    except OSError as error:
        report("writing to the probe", False, str(error))
    finally:
        listener.deregister("object:text-changed:insert")
        stop_probe()
    return 1 if failures else 0


if __name__ == "__main__":
    status = main()
    print(f"atspi_check.py: {'passed' if status == 0 else 'FAIL: ' + ', '.join(failures)}")
    sys.exit(status)
