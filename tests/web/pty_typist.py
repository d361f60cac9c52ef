#!/usr/bin/env python3
"""Types keys into a real pseudo-terminal and says what the kernel made of them.

Reads a JSON list of rows on standard input, each
  {"start": text the program writes first, "chunks": [keys, written one
   write each], "size": the bytes each read asks for}
and writes a JSON list of results, each
  {"echo": what the terminal echoed after the start, "reads": [each read's
   bytes]}
with bytes as Latin-1 strings. Each row gets a fresh terminal in canonical
mode with Linux's default modes, and IUTF8 set, as a UTF-8 terminal
emulator sets it. A reader waits on it all along, as a program at a prompt
does.

The end of a row's echo is found without a clock: two Ctrl-R follow the
keys, and once the reprint after the second is the one after the first,
the kernel has taken everything typed before them.
"""
import fcntl
import json
import os
import select
import sys
import termios

REPRINT = b"^R\r\n"
# Linux's IUTF8, which some builds of Python do not name.
IUTF8 = getattr(termios, "IUTF8", 0o40000)


def default_modes(fd):
    """Linux's modes for a new terminal (tty_std_termios), with IUTF8."""
    attrs = termios.tcgetattr(fd)
    attrs[0] = termios.ICRNL | termios.IXON | IUTF8
    attrs[1] = termios.OPOST | termios.ONLCR
    attrs[2] = termios.B38400 | termios.CS8 | termios.CREAD | termios.HUPCL
    attrs[3] = (termios.ISIG | termios.ICANON | termios.ECHO | termios.ECHOE | termios.ECHOK
                | termios.ECHOCTL | termios.ECHOKE | termios.IEXTEN)
    attrs[4] = attrs[5] = termios.B38400
    cc = attrs[6]
    for name, value in (("VINTR", 3), ("VQUIT", 28), ("VERASE", 127), ("VKILL", 21), ("VEOF", 4),
                        ("VEOL", 0), ("VSTART", 17), ("VSTOP", 19), ("VSUSP", 26), ("VREPRINT", 18),
                        ("VWERASE", 23), ("VLNEXT", 22), ("VEOL2", 0), ("VMIN", 1), ("VTIME", 0)):
        cc[getattr(termios, name)] = value if name in ("VMIN", "VTIME") else bytes([value])
    termios.tcsetattr(fd, termios.TCSANOW, attrs)


def settled(out):
    """Whether the two reprints that end a row's keys are both complete."""
    second = out.rfind(REPRINT)
    if second < 0:
        return False
    first = out.rfind(REPRINT, 0, second)
    return first >= 0 and out[first + len(REPRINT):second] == out[second + len(REPRINT):]


def row_echo(out):
    """The echo before the two reprints."""
    second = out.rfind(REPRINT)
    return out[:out.rfind(REPRINT, 0, second)]


def read_all(fd, count):
    """Reads exactly count bytes."""
    data = b""
    while len(data) < count:
        data += os.read(fd, count - len(data))
    return data


def type_row(row):
    """Types one row into a fresh terminal."""
    master, slave = os.openpty()
    try:
        default_modes(slave)
        start = row["start"].encode()
        os.write(slave, start)
        read_all(master, len(start.replace(b"\n", b"\r\n")))
        for fd in (master, slave):
            fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)
        writes = [c.encode() for c in row["chunks"]] + [b"\x12", b"\x12"]
        out = b""
        reads = []
        while True:
            wanted = [master] if writes else []
            readable, writable, _ = select.select([master, slave], wanted, [])
            if master in writable:
                done = os.write(master, writes[0])
                writes[0] = writes[0][done:]
                if not writes[0]:
                    writes.pop(0)
            if master in readable:
                out += os.read(master, 65536)
            if slave in readable:
                reads.append(os.read(slave, row["size"]))
            if not writes and settled(out):
                break
        # Lines the kernel had taken before the reprints, still unread.
        while True:
            try:
                reads.append(os.read(slave, row["size"]))
            except BlockingIOError:
                break
        return {"echo": row_echo(out).decode("latin-1"), "reads": [r.decode("latin-1") for r in reads]}
    finally:
        os.close(master)
        os.close(slave)


def main():
    rows = json.load(sys.stdin)
    json.dump([type_row(r) for r in rows], sys.stdout)


if __name__ == "__main__":
    main()
