#!/usr/bin/env python3
"""The far end of a COM port for a Windows test program run under Wine.

Opens a pseudo-terminal, points LINK (the path Wine's registry names for the
COM port) at its slave, and runs the command given after "--". The program
asks for what it needs on its standard output, one request a line starting
with "peer: ", and reads the answer from its standard input; everything else
it prints is passed on. The exit code is the program's.

Requests:
  send HEX            the device sends these bytes                 -> ok
  trickle N GAP_MS    the device sends N bytes, one every GAP_MS, while the
                      program goes on                              -> ok
  receive N WAIT_MS   what the device received, up to N bytes or until
                      WAIT_MS pass without a byte                  -> got HEX
  xonxoff             turns XON/XOFF on for the port in both directions,
                      as an earlier program may have left it       -> ok
  line                the port's settings as the tty holds them    -> KEY=VALUE ...
"""

import argparse
import os
import pty
import select
import subprocess
import sys
import termios
import threading
import time

SPEEDS = {getattr(termios, "B%d" % rate): rate
          for rate in (50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800,
                       9600, 19200, 38400, 57600, 115200, 230400)}
SIZES = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}


def point_link(link, target):
    # Replaced in one step, so Wine never sees the link missing.
    temporary = "%s.%d" % (link, os.getpid())
    os.symlink(target, temporary)
    os.replace(temporary, link)


def line_settings(slave):
    iflag, oflag, cflag, lflag, ispeed, ospeed, _ = termios.tcgetattr(slave)

    def bit(flags, mask):
        return 1 if flags & mask else 0

    fields = [
        ("ispeed", SPEEDS.get(ispeed, 0)),
        ("ospeed", SPEEDS.get(ospeed, 0)),
        ("bytesize", SIZES[cflag & termios.CSIZE]),
        ("parenb", bit(cflag, termios.PARENB)),
        ("cstopb", bit(cflag, termios.CSTOPB)),
        ("cread", bit(cflag, termios.CREAD)),
        ("crtscts", bit(cflag, termios.CRTSCTS)),
        ("ixon", bit(iflag, termios.IXON)),
        ("ixoff", bit(iflag, termios.IXOFF)),
        ("ixany", bit(iflag, termios.IXANY)),
        # Anything that changes or drops input bytes on their way in.
        ("inputchanges", bit(iflag, termios.ICRNL | termios.INLCR | termios.IGNCR
                             | termios.ISTRIP | termios.IUCLC | termios.PARMRK
                             | termios.BRKINT)),
        ("opost", bit(oflag, termios.OPOST)),
        ("icanon", bit(lflag, termios.ICANON)),
        ("echo", bit(lflag, termios.ECHO | termios.ECHONL)),
        ("isig", bit(lflag, termios.ISIG)),
    ]
    return " ".join("%s=%d" % field for field in fields)


def receive(master, count, wait_ms):
    data = b""
    while len(data) < count:
        ready, _, _ = select.select([master], [], [], wait_ms / 1000.0)
        if not ready:
            break
        try:
            chunk = os.read(master, count - len(data))
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    return data


def trickle(master, count, gap_ms):
    for i in range(count):
        if i:
            time.sleep(gap_ms / 1000.0)
        os.write(master, bytes([0x41 + i % 26]))


def answer(master, slave, request):
    words = request.split()
    if words[0] == "send":
        data = bytes.fromhex(words[1]) if len(words) > 1 else b""
        while data:
            data = data[os.write(master, data):]
        return "ok"
    if words[0] == "trickle":
        threading.Thread(target=trickle, args=(master, int(words[1]), int(words[2])),
                         daemon=True).start()
        return "ok"
    if words[0] == "receive":
        return "got " + receive(master, int(words[1]), int(words[2])).hex()
    if words[0] == "xonxoff":
        attributes = termios.tcgetattr(slave)
        attributes[0] |= termios.IXON | termios.IXOFF
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        return "ok"
    if words[0] == "line":
        return line_settings(slave)
    return "unknown request"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--link", required=True)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command

    # The slave stays open here for the whole run: it keeps the tty's settings
    # across the program's opens and closes and lets "line" read them. It is
    # left as a fresh pty comes (canonical, echo, XON/XOFF on): the program
    # must make it raw itself.
    master, slave = pty.openpty()
    point_link(args.link, os.ttyname(slave))

    program = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               bufsize=0)
    deadline = time.monotonic() + args.timeout
    pending = b""
    # Read until the program ends, not until its output closes: a process Wine
    # starts on the side may keep the pipe open long after.
    while program.poll() is None or select.select([program.stdout], [], [], 0)[0]:
        if time.monotonic() > deadline:
            program.kill()
            break
        ready, _, _ = select.select([program.stdout], [], [], 0.05)
        if not ready:
            continue
        chunk = os.read(program.stdout.fileno(), 65536)
        if not chunk:
            break
        pending += chunk
        while b"\n" in pending:
            raw, pending = pending.split(b"\n", 1)
            text = raw.decode("latin-1").rstrip("\r")
            if not text.startswith("peer: "):
                print(text, flush=True)
                continue
            reply = answer(master, slave, text[len("peer: "):])
            try:
                program.stdin.write((reply + "\n").encode())
            except BrokenPipeError:
                pass
    code = program.wait()
    if code < 0:
        print("pty_peer: %s killed after %.0f s" % (command[-2:], args.timeout), flush=True)
        return 1
    return code


if __name__ == "__main__":
    sys.exit(main())
