#!/usr/bin/env python3
"""korvanectl.exe under Wine against the switch simulator.

Usage: korvanectl_sim.py --sim SIM --link LINK --wine WINE --exe KORVANECTL CASE

Starts the native korvane-switch-sim with its pseudo-terminal at LINK (the
path Wine's COM6 leads to), runs korvanectl.exe under Wine as the case says
and checks exit status, output and time. The simulator ends with the case.
One case puts the simulator behind ser2net on this machine and reaches it
over rfc2217:// and socket:// through Winsock.
"""

import argparse
import getpass
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

# The COM port that Wine maps to LINK.
PORT = "COM6"

failures = []


def fail(text):
    failures.append(text)
    print("FAIL " + text, flush=True)


class Simulator:
    def __init__(self, args, options):
        self.process = subprocess.Popen(
            [args.sim, "--link", args.link, "--verbose"] + options,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        # Its first line tells the link is in place.
        first = self.process.stdout.readline().decode().strip()
        if first != args.link:
            raise RuntimeError("the simulator said %r, not %r" % (first, args.link))

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()


class Korvanectl:
    def __init__(self, args):
        self.wine = args.wine
        self.exe = args.exe

    def run(self, arguments, exe=None):
        start = time.monotonic()
        done = subprocess.run([self.wine, exe or self.exe] + arguments,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        elapsed = time.monotonic() - start
        # A Windows program ends its lines with CR LF.
        out = done.stdout.decode("latin-1").replace("\r\n", "\n")
        err = done.stderr.decode("latin-1").replace("\r\n", "\n")
        print("korvanectl %s -> %d in %.1f s\n%s%s" % (" ".join(arguments), done.returncode,
                                                       elapsed, out, err), flush=True)
        return done.returncode, out.splitlines(), err, elapsed

    def expect(self, arguments, status, lines, exe=None):
        got_status, got_lines, err, elapsed = self.run(arguments, exe)
        what = "korvanectl " + " ".join(arguments)
        if got_status != status:
            fail("%s: exit %d, expected %d" % (what, got_status, status))
        if lines is not None and got_lines != lines:
            fail("%s: printed %r, expected %r" % (what, got_lines, lines))
        if status == 0 and err:
            fail("%s: error output %r" % (what, err))
        return elapsed


def info(args, ctl):
    with Simulator(args, []):
        ctl.expect(["--port", PORT, "info"], 0, ["S: 0x01 0x00 0x00 ", "R: V1"])


def input3(args, ctl):
    with Simulator(args, []):
        ctl.expect(["--port", PORT, "input", "3"], 0, ["S: 0x03 0x03 0x00 ", "R: OK"])
        # The switch took it.
        ctl.expect(["--port", PORT, "get-input"], 0, ["S: 0x02 0x00 0x00 ", "R: I3"])


def silentSwitch(args, ctl):
    with Simulator(args, ["--silent"]):
        elapsed = ctl.expect(["--port", PORT, "info"], 1,
                             ["S: 0x01 0x00 0x00 ", "Receive error!"])
        # The reply wait is 2 s of silence; Wine's start-up comes on top.
        if not 1.9 <= elapsed <= 30:
            fail("the silent switch was given up after %.1f s, not about 2 s" % elapsed)


def windows_path(path):
    """The path as a Windows program names it: Wine's drive Z: is the root."""
    return "Z:" + path.replace("/", "\\")


def read_file(path):
    with open(path, "rb") as file:
        return file.read()


def write_log(table):
    """What table-write prints: one frame and one reply per entry."""
    lines = []
    for index, value in enumerate(table[:80]):
        lines += ["S: 0x09 0x%02X 0x%02X " % (index + 8, value), "R: OK"]
    return lines


def write_settings(folder, port):
    with open(os.path.join(folder, "korvane.ini"), "wb") as file:
        file.write(b"[init]\r\nport=%s\r\n" % port.encode())


def read_log_starts(ctl, arguments):
    status, lines, err, _ = ctl.run(arguments)
    if status != 0 or err or lines[:1] != ["S: 0x0A 0x00 0x00 "] or len(lines) != 2:
        fail("korvanectl %s: exit %d, printed %r %r" % (" ".join(arguments), status, lines, err))


def tableRoundTrip(args, ctl):
    with tempfile.TemporaryDirectory(prefix="korvanectl-table-") as work, Simulator(args, []):
        # A table of distinct entries first, as the switch starts with zeros.
        distinct = bytes((i * 37 + 11) % 256 for i in range(81))
        seeded = os.path.join(work, "seed.rem")
        with open(seeded, "wb") as file:
            file.write(distinct)
        ctl.expect(["--port", PORT, "table-write", windows_path(seeded)], 0,
                   write_log(distinct))

        first = os.path.join(work, "first.rem")
        second = os.path.join(work, "second.rem")
        read_log_starts(ctl, ["--port", PORT, "table-read", windows_path(first)])
        ctl.expect(["--port", PORT, "table-write", windows_path(first)], 0,
                   write_log(distinct))
        read_log_starts(ctl, ["--port", PORT, "table-read", windows_path(second)])
        # Entry 80 travels only through files; the switch has 80 entries.
        if read_file(first) != distinct[:80] + b"\0":
            fail("table-read saved %s, expected %s" % (read_file(first).hex(),
                                                       (distinct[:80] + b"\0").hex()))
        if read_file(second) != read_file(first):
            fail("the table changed in the round trip: %s, then %s"
                 % (read_file(first).hex(), read_file(second).hex()))


def fileNamedOutsideCodePage(args, ctl):
    # The .rem file's name reaches the program whole, whatever the code page.
    with tempfile.TemporaryDirectory(prefix="korvanectl-\u65e5\u672c-") as work, \
            Simulator(args, []):
        table = os.path.join(work, "caf\u00e9 \u65e5\u672c.rem")
        read_log_starts(ctl, ["--port", PORT, "table-read", windows_path(table)])
        if not os.path.exists(table) or read_file(table) != bytes(81):
            fail("table-read did not save the switch's zeros in %s" % table)
        ctl.expect(["--port", PORT, "table-write", windows_path(table)], 0, write_log(bytes(81)))


def portFromSettingsFile(args, ctl):
    # A folder of its own, named outside the code page, for the program and
    # its korvane.ini.
    with tempfile.TemporaryDirectory(prefix="korvanectl-caf\u00e9-\u65e5\u672c-") as work, \
            Simulator(args, []):
        exe = os.path.join(work, "korvanectl.exe")
        shutil.copy(args.exe, exe)
        write_settings(work, PORT)
        ctl.expect(["info"], 0, ["S: 0x01 0x00 0x00 ", "R: V1"], exe=exe)


def portFromUserSettingsFolder(args, ctl):
    # %APPDATA%\Korvane\korvane.ini when none lies beside the program; the one
    # beside it wins. Wine sets APPDATA to the user's folder in the prefix.
    appdata = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", getpass.getuser(),
                           "AppData", "Roaming")
    if not os.path.isdir(appdata):
        fail("no folder %s" % appdata)
        return
    folder = os.path.join(appdata, "Korvane")
    os.makedirs(folder)
    try:
        with tempfile.TemporaryDirectory(prefix="korvanectl-") as work, Simulator(args, []):
            exe = os.path.join(work, "korvanectl.exe")
            shutil.copy(args.exe, exe)
            write_settings(folder, PORT)
            ctl.expect(["info"], 0, ["S: 0x01 0x00 0x00 ", "R: V1"], exe=exe)

            write_settings(folder, "COM9")
            write_settings(work, PORT)
            ctl.expect(["info"], 0, ["S: 0x01 0x00 0x00 ", "R: V1"], exe=exe)
    finally:
        shutil.rmtree(folder)


def listen(args, ctl):
    with Simulator(args, ["--send", "HI", "--send-every", "300"]):
        status, lines, err, _ = ctl.run(["--port", PORT, "listen", "3"])
        if status != 0 or err:
            fail("listen: exit %d, error output %r" % (status, err))
        # Once a second, what came since, in hex.
        if not lines or any(not line.startswith("R: 0x48 0x49 ")
                            or line.replace("0x48 0x49 ", "") != "R: " for line in lines):
            fail("listen printed %r" % lines)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Ser2Net:
    """Debian's ser2net on the loopback address, serving the simulator's
    terminal over RFC 2217 and raw TCP on free ports."""

    def __init__(self, device, work):
        self.rfc2217 = "rfc2217://127.0.0.1:%d" % free_port()
        self.socket = "socket://127.0.0.1:%d" % free_port()
        config = os.path.join(work, "ser2net.yaml")
        with open(config, "w") as file:
            file.write("%YAML 1.1\n---\n")
            for name, accepter, url in (("rfc2217", "telnet(rfc2217),tcp", self.rfc2217),
                                        ("socket", "tcp", self.socket)):
                file.write("connection: &%s\n  accepter: %s,127.0.0.1,%s\n"
                           "  connector: serialdev,%s,19200n81,local\n"
                           % (name, accepter, url.rsplit(":", 1)[1], device))
        self.process = subprocess.Popen(
            ["ser2net", "-n", "-u", "-P", os.path.join(work, "ser2net.pid"), "-c", config],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for url in (self.rfc2217, self.socket):
            self.wait_until_listening(int(url.rsplit(":", 1)[1]))

    @staticmethod
    def wait_until_listening(port):
        # The kernel's table, not a probe connection, which would take the device.
        local = "0100007F:%04X" % port
        for _ in range(100):
            with open("/proc/net/tcp") as table:
                if any(line.split()[1:4:2] == [local, "0A"] for line in table.readlines()[1:]):
                    return
            time.sleep(0.1)
        raise RuntimeError("ser2net is not listening on %d" % port)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.process.kill()
        self.process.wait()


def networkPorts(args, ctl):
    """The same Winsock backend as korvane.exe's, through ser2net on this machine."""
    with tempfile.TemporaryDirectory(prefix="korvanectl-net-") as work, \
            Simulator(args, []), Ser2Net(args.link, work) as server:
        for url in (server.rfc2217, server.socket):
            ctl.expect(["--port", url, "info"], 0, ["S: 0x01 0x00 0x00 ", "R: V1"])
        # 0xFF is Telnet's IAC; 0x11 and 0x13 are XON and XOFF.
        table = bytes.fromhex("001113ff") + bytes((i * 37 + 11) % 256 for i in range(4, 80)) \
            + b"\0"
        seeded = os.path.join(work, "seed.rem")
        saved = os.path.join(work, "saved.rem")
        with open(seeded, "wb") as file:
            file.write(table)
        ctl.expect(["--port", server.rfc2217, "table-write", windows_path(seeded)], 0,
                   write_log(table))
        read_log_starts(ctl, ["--port", server.rfc2217, "table-read", windows_path(saved)])
        if not os.path.exists(saved) or read_file(saved) != table:
            fail("the table came back through rfc2217:// as %s"
                 % (read_file(saved).hex() if os.path.exists(saved) else "nothing"))

        refused = "rfc2217://127.0.0.1:%d" % free_port()
        status, lines, err, _ = ctl.run(["--port", refused, "info"])
        reason = err.split("\n")[1] if "\n" in err else ""
        if status != 3 or lines or not err.startswith("CreateFile INVALID_HANDLE_VALUE\n") \
                or not reason:
            fail("a refused connection: exit %d, printed %r %r" % (status, lines, err))


CASES = {f.__name__: f for f in
         (info, input3, silentSwitch, tableRoundTrip, fileNamedOutsideCodePage,
          portFromSettingsFile, portFromUserSettingsFolder, listen, networkPorts)}


def main():
    parser = argparse.ArgumentParser()
    for option in ("--sim", "--link", "--wine", "--exe"):
        parser.add_argument(option, required=True)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    if not os.access(args.sim, os.X_OK):
        print("no simulator at %s (scripts/test-windows.sh builds it)" % args.sim)
        return 1
    CASES[args.case](args, Korvanectl(args))
    print("%s: %s" % (args.case, "FAILED" if failures else "passed"), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
