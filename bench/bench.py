#!/usr/bin/env python3
"""The Lumarex benchmark against less and most: the programs run side by side in an 80x25
pseudo-terminal on the same generated documents, and one table of figures with the
Lumarex/less and Lumarex/most ratios is printed. It measures; it asserts nothing, and no
test runs it.

What it holds: the pseudo-terminal session (spawn, read with timestamps, send keys, watch
the process; for the input cases also a terminal emulator that answers queries and shows
the final screen, and a reader limited to a serial line's rate), the generated documents,
each measurement, and the table. What it does not hold: the loader's own timing, which
lumarex-load-bench (load_bench.cpp) takes inside one process. Standard library only, and
libvterm (the emulator of the end-to-end tests) through ctypes when it is installed.
"""

import argparse
import contextlib
import ctypes
import ctypes.util
import fcntl
import os
import platform
import random
import select
import shutil
import statistics
import struct
import sys
import tempfile
import termios
import time

ROWS, COLUMNS = 25, 80

# The pane shows 21 document lines; less shows one screen less its prompt row.
LUMAREX_PANE_LINES = 21
LESS_SCREEN_LINES = ROWS - 1

# Where each program shows the document: the row and column of its first line's text,
# the lines it shows, and the lines a page (PgDn) moves it.
LAYOUTS = {"lumarex": (3, 2, 21, 20), "less": (1, 1, 24, 24), "most": (1, 1, 23, 23)}

# The input cases: bursts of keys in one write, and a key held at 30 a second for 3 s
# while the terminal reads through a slow line. (key, keys, line in baud or None)
INPUT_CASES = {
    "burst-down": ("burst of 1,000 Down in one write", "down", 1000, None),
    "burst-page": ("burst of 200 PgDn in one write", "page", 200, None),
    "slow-page-115200": ("PgDn held 3 s at 30/s, 115,200 baud", "page", 90, 115200),
    "slow-down-9600": ("Down held 3 s at 30/s, 9,600 baud", "down", 90, 9600),
}

# The generated documents' line counts. One line shows the cost of everything but the
# loading, so the first screens of the larger ones less that of one line is the load.
DOCUMENT_SIZES = (1, 1000, 32767)

# Keys as a terminal sends them. Cursor keys depend on the application cursor mode
# (DECCKM) that the program may switch on; the session follows its output to know.
KEY_RIGHT = b"\x1b[C"
KEY_PAGE_DOWN = b"\x1b[6~"
KEY_MOST_QUIT = b"q"
KEY_ESC = b"\x1b"
KEY_LESS_QUIT = b"q"
DECCKM_ON = b"\x1b[?1h"
DECCKM_OFF = b"\x1b[?1l"

WORDS = ("amber basalt cedar delta ember fjord garnet harbor indigo juniper kestrel lumen "
         "marble nectar onyx pewter quartz russet saffron timber umber velvet willow xenon "
         "yarrow zephyr anchor beacon cobalt dune falcon glacier heron iris jasper lagoon "
         "meadow nimbus orchid prism quill ridge sparrow tundra vista wren").split()


class BenchError(Exception):
    """A run that did not behave as the measurement needs (no screen, early exit)."""


# ---------------------------------------------------------------------------------------
# Documents


def line_text(number, rng):
    """About 70 characters of words, led by the line number so every line is unique."""
    words = [f"L{number}"]
    length = len(words[0])
    while length < 64:
        word = rng.choice(WORDS)
        words.append(word)
        length += 1 + len(word)
    return " ".join(words)[:72]


def document_texts(count, seed=831):
    rng = random.Random(seed)
    return [line_text(i, rng) for i in range(1, count + 1)]


def colour_of(number, coloured):
    """Colour number of a document line: 7 throughout, or cycling through 1..15."""
    return 1 + (number - 1) % 15 if coloured else 7


def ansi_text(texts):
    """The texts as a terminal shows coloured output: each line in an SGR colour, reset
    after it, LF line ends (what lumarex-doc make reads)."""
    return b"".join(b"\x1b[%dm%s\x1b[0m\n" % (31 + number % 7, text.encode("ascii"))
                    for number, text in enumerate(texts))


def markdown_text(texts):
    """The texts as Markdown: a heading, then paragraphs of five lines each (filled again
    to the pane's width), every tenth a list item."""
    parts = [b"# The benchmark's document\n"]
    for start in range(0, len(texts), 5):
        lines = [text.encode("ascii") for text in texts[start:start + 5]]
        parts.append((b"- " if start % 50 == 0 else b"") + b"\n".join(lines) + b"\n")
    return b"\n".join(parts)


def lumarex_document(texts, coloured, filler_bytes=0):
    """The viewer's format: count line {N}, then a colour byte (200 + colour) and the
    text per line, every line ended by CR LF. Filler lines after the announced ones are
    never read by the loader; they only make a large file for the staging figure."""
    parts = [b"{%d}\r\n" % len(texts)]
    for number, text in enumerate(texts, start=1):
        parts.append(bytes([200 + colour_of(number, coloured)]) + text.encode("ascii") + b"\r\n")
    body = b"".join(parts)
    if filler_bytes > len(body):
        filler_line = bytes([207]) + b"filler line after the announced ones".ljust(70, b".") + b"\r\n"
        repeats = (filler_bytes - len(body)) // len(filler_line) + 1
        body += filler_line * repeats
    return body


def plain_twin(texts):
    """The same lines as plain text for less: no count line, no colour bytes, LF ends."""
    return ("\n".join(texts) + "\n").encode("ascii")


def write_file(path, data):
    with open(path, "wb") as out:
        out.write(data)
    return path


# ---------------------------------------------------------------------------------------
# Process figures from /proc


def cpu_ticks(pid):
    """utime + stime of the whole process, in clock ticks."""
    with open(f"/proc/{pid}/stat", "rb") as f:
        data = f.read()
    fields = data[data.rindex(b")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def status_field(text, name):
    for line in text.splitlines():
        if line.startswith(name + ":"):
            return int(line.split()[1])
    raise KeyError(name)


def context_switches(pid):
    """Voluntary plus non-voluntary context switches, summed over all threads."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                text = f.read()
        except FileNotFoundError:
            continue
        total += status_field(text, "voluntary_ctxt_switches")
        total += status_field(text, "nonvoluntary_ctxt_switches")
    return total


def peak_resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return status_field(f.read(), "VmHWM")


# ---------------------------------------------------------------------------------------
# A terminal emulator for the input cases


class _Rect(ctypes.Structure):
    _fields_ = [("start_row", ctypes.c_int), ("end_row", ctypes.c_int),
                ("start_col", ctypes.c_int), ("end_col", ctypes.c_int)]


class Screen:
    """An 80x25 terminal emulator: libvterm through ctypes. It shows the final screen of
    a case, and answers the program's queries (device status, attributes) as a terminal
    does, once it has read the bytes before them."""

    _lib = None

    @classmethod
    def library(cls):
        if cls._lib is None:
            name = ctypes.util.find_library("vterm") or "libvterm.so.0"
            try:
                lib = ctypes.CDLL(name)
            except OSError:
                cls._lib = False
                return None
            lib.vterm_new.restype = ctypes.c_void_p
            lib.vterm_new.argtypes = [ctypes.c_int, ctypes.c_int]
            lib.vterm_free.argtypes = [ctypes.c_void_p]
            lib.vterm_set_utf8.argtypes = [ctypes.c_void_p, ctypes.c_int]
            lib.vterm_obtain_screen.restype = ctypes.c_void_p
            lib.vterm_obtain_screen.argtypes = [ctypes.c_void_p]
            lib.vterm_screen_reset.argtypes = [ctypes.c_void_p, ctypes.c_int]
            lib.vterm_input_write.restype = ctypes.c_size_t
            lib.vterm_input_write.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
            lib.vterm_output_read.restype = ctypes.c_size_t
            lib.vterm_output_read.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
            lib.vterm_screen_get_text.restype = ctypes.c_size_t
            lib.vterm_screen_get_text.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, _Rect]
            cls._lib = lib
        return cls._lib or None

    @classmethod
    def available(cls):
        return cls.library() is not None

    def __init__(self, rows=ROWS, columns=COLUMNS):
        self.lib = self.library()
        if self.lib is None:
            raise BenchError("libvterm is not installed: no terminal emulator for the input cases")
        self.rows, self.columns = rows, columns
        self.vt = self.lib.vterm_new(rows, columns)
        self.lib.vterm_set_utf8(self.vt, 1)
        self.screen = self.lib.vterm_obtain_screen(self.vt)
        self.lib.vterm_screen_reset(self.screen, 1)

    def feed(self, data):
        """Takes in output; the answers to the queries in it."""
        self.lib.vterm_input_write(self.vt, bytes(data), len(data))
        answers = b""
        buffer = ctypes.create_string_buffer(4096)
        while (n := self.lib.vterm_output_read(self.vt, buffer, len(buffer))) > 0:
            answers += buffer.raw[:n]
        return answers

    def row(self, number):
        """The text of a row (1-based), blanks at its end removed."""
        buffer = ctypes.create_string_buffer(4 * self.columns + 1)
        n = self.lib.vterm_screen_get_text(self.screen, buffer, len(buffer),
                                           _Rect(number - 1, number, 0, self.columns))
        return buffer.raw[:n].decode("utf-8", "replace").rstrip()

    def close(self):
        if self.vt:
            self.lib.vterm_free(self.vt)
            self.vt = None


# ---------------------------------------------------------------------------------------
# The pseudo-terminal session


class Session:
    """One program in an 80x25 pseudo-terminal: every chunk it writes is kept with the
    time it was read; keys go in through the master side; the exit is seen through a
    pidfd, so its moment is known without polling."""

    def __init__(self, argv, env, queued_key=None, cwd=None, screen=None):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        # No echo, so that a key queued before the spawn does not show up as output.
        attributes = termios.tcgetattr(slave)
        attributes[3] &= ~termios.ECHO
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        if queued_key:
            os.write(master, queued_key)
        actions = [(os.POSIX_SPAWN_OPEN, 0, os.ttyname(slave), os.O_RDWR, 0),
                   (os.POSIX_SPAWN_DUP2, 0, 1), (os.POSIX_SPAWN_DUP2, 0, 2)]
        if cwd:
            old = os.getcwd()
            os.chdir(cwd)
        try:
            self.spawned = time.perf_counter()
            # setsid comes before the file actions, so opening the slave makes it the
            # new session's controlling terminal, as a login shell's would be.
            self.pid = os.posix_spawn(argv[0], argv, env, file_actions=actions, setsid=True)
        finally:
            if cwd:
                os.chdir(old)
        os.close(slave)
        self.master = master
        self.pidfd = os.pidfd_open(self.pid)
        self.poller = select.poll()
        self.poller.register(self.master, select.POLLIN)
        self.poller.register(self.pidfd, select.POLLIN)
        self.output = bytearray()
        self.chunks = []          # (time read, byte count)
        self.exited_at = None
        self.exit_status = None
        self.app_cursor = False   # DECCKM as the program last set it
        self.screen = screen      # an emulator that sees the output and answers queries

    # -- reading

    def read_once(self, timeout):
        """Waits up to timeout seconds for output or the exit; True if output came."""
        events = self.poller.poll(max(0.0, timeout) * 1000.0)
        now = time.perf_counter()
        got = False
        for fd, _ in events:
            if fd == self.master:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    data = b""
                if data:
                    self._take(now, data)
                    got = True
                else:
                    self.poller.unregister(self.master)
            elif fd == self.pidfd and self.exited_at is None:
                self.exited_at = now
                _, status = os.waitpid(self.pid, 0)
                self.exit_status = status
                self.poller.unregister(self.pidfd)
        return got

    def read_some(self, limit):
        """Reads at most `limit` bytes of what is there, without waiting; the count."""
        try:
            data = os.read(self.master, limit) if select.select([self.master], [], [], 0)[0] else b""
        except OSError:
            data = b""
        if data:
            self._take(time.perf_counter(), data)
        return len(data)

    def unread(self):
        """Bytes the program wrote that are still waiting in the pseudo-terminal."""
        return struct.unpack("i", fcntl.ioctl(self.master, termios.FIONREAD, b"\0\0\0\0"))[0]

    def _take(self, now, data):
        if self.screen is not None:
            answers = self.screen.feed(data)
            if answers:
                os.write(self.master, answers)
        tail_start = max(0, len(self.output) - 8)
        self.output += data
        self.chunks.append((now, len(data)))
        window = bytes(self.output[tail_start:])
        on, off = window.rfind(DECCKM_ON), window.rfind(DECCKM_OFF)
        if on != off:
            self.app_cursor = on > off

    @property
    def total_bytes(self):
        return len(self.output)

    @property
    def last_output_at(self):
        return self.chunks[-1][0] if self.chunks else self.spawned

    def pump_for(self, seconds):
        """Reads whatever comes for a while."""
        end = time.perf_counter() + seconds
        while (left := end - time.perf_counter()) > 0:
            self.read_once(left)

    def wait_quiet(self, quiet, limit=10.0, since=None):
        """Returns once no output has come for `quiet` seconds (counted from `since` at
        the earliest, when given: the moment of the last key sent)."""
        give_up = time.perf_counter() + limit
        while True:
            now = time.perf_counter()
            wait = max(self.last_output_at, since or 0.0) + quiet - now
            if wait <= 0:
                return
            if now > give_up:
                raise BenchError("output never went quiet")
            self.read_once(wait)

    def wait_for(self, marker, limit):
        """Reads until marker has appeared in the output; the time it took."""
        searched = 0
        give_up = time.perf_counter() + limit
        while self.output.find(marker, searched) < 0:
            searched = max(0, len(self.output) - len(marker))
            if self.exited_at is not None:
                raise BenchError(f"exited before showing {marker!r}: {self.tail()}")
            left = give_up - time.perf_counter()
            if left <= 0:
                raise BenchError(f"never showed {marker!r}: {self.tail()}")
            self.read_once(left)

    def tail(self):
        return bytes(self.output[-300:])

    # -- keys

    def send(self, key):
        os.write(self.master, key)

    def down_key(self):
        return b"\x1bOB" if self.app_cursor else b"\x1b[B"

    # -- ending

    def close(self):
        if self.exited_at is None:
            try:
                os.kill(self.pid, 9)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        for fd in (self.master, self.pidfd):
            try:
                os.close(fd)
            except OSError:
                pass
        if self.screen is not None:
            self.screen.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# ---------------------------------------------------------------------------------------
# Measurements on a running session


def first_screen(session, marker, quiet, limit=10.0):
    """Spawn to the end of the first full screen, in seconds: the time of the last
    output chunk before `quiet` seconds of silence that follow the appearance of the
    marker (the text of the last document line the first screen shows)."""
    session.wait_for(marker, limit)
    session.wait_quiet(quiet, limit)
    return session.last_output_at - session.spawned


def idle_counters(session, seconds):
    """CPU ticks, context switches and bytes written over `seconds` of idling."""
    session.wait_quiet(0.2)
    ticks, switches, written = cpu_ticks(session.pid), context_switches(session.pid), session.total_bytes
    session.pump_for(seconds)
    if session.exited_at is not None:
        raise BenchError("exited while idle")
    return (cpu_ticks(session.pid) - ticks, context_switches(session.pid) - switches,
            session.total_bytes - written)


def key_latencies(session, key_of, count, quiet, limit=2.0):
    """Seconds from each key to the first byte of output it caused, each key sent after
    `quiet` seconds without output."""
    samples = []
    for _ in range(count):
        session.wait_quiet(quiet)
        key = key_of()
        before = session.total_bytes
        sent = time.perf_counter()
        session.send(key)
        while session.total_bytes == before:
            if time.perf_counter() - sent > limit or session.exited_at is not None:
                raise BenchError("a key brought no output")
            session.read_once(limit)
        samples.append(session.chunks[-1][0] - sent)
    return samples


def interleaved_key_latencies(sessions, count, quiet, limit=2.0):
    """key_latencies of several sessions at once, one key to each in turn, each session
    let go quiet again (its terminal answering what it asked) before the next one's key.
    Changes in the machine's state while the figures are taken (other work, how warm
    its caches are) then touch every program alike, so their ratio is steadier than that
    of sessions one after another. `sessions` holds (session, key_of) pairs; one list of
    samples comes back for each."""
    samples = [[] for _ in sessions]
    for _ in range(count):
        for (session, key_of), kept in zip(sessions, samples):
            kept.extend(key_latencies(session, key_of, 1, quiet, limit))
            session.wait_quiet(quiet)
    return samples


def bytes_per_key(session, key_of, count, interval, settle=0.3):
    """Bytes written per key when `count` keys come one every `interval` seconds."""
    session.wait_quiet(settle)
    before = session.total_bytes
    due = time.perf_counter()
    for _ in range(count):
        sent = time.perf_counter()
        session.send(key_of())
        due += interval
        while (left := due - time.perf_counter()) > 0:
            session.read_once(left)
    session.wait_quiet(settle, since=sent)
    return (session.total_bytes - before) / count


def quit_time(session, key, quiet=0.05, limit=5.0):
    """Seconds from the quit key to the process's exit."""
    session.wait_quiet(quiet)
    sent = time.perf_counter()
    session.send(key)
    while session.exited_at is None:
        if time.perf_counter() - sent > limit:
            raise BenchError("did not exit on its quit key")
        session.read_once(limit)
    return session.exited_at - sent


def burst_of_keys(session, keys, quiet=0.3, limit=30.0):
    """All the keys in one write: the seconds from the write to the last output before
    `quiet` seconds of silence, and the bytes written meanwhile."""
    session.wait_quiet(quiet)
    before = session.total_bytes
    sent = time.perf_counter()
    if os.write(session.master, keys) != len(keys):
        raise BenchError("the burst did not go in one write")
    session.wait_quiet(quiet, limit, since=sent)
    return max(0.0, session.last_output_at - sent), session.total_bytes - before


class LinkThrottle:
    """A serial line's rate on the reading side: `rate` bytes a second at most. What the
    line could have carried while the program sent nothing is not saved up beyond a
    UART's few bytes of buffer."""

    def __init__(self, rate, start, buffer_bytes=16):
        self.rate, self.last, self.cap = rate, start, buffer_bytes
        self.allowance = 0.0

    def allowed(self, now):
        """Whole bytes that may be read at `now`."""
        self.allowance = min(self.cap, self.allowance + (now - self.last) * self.rate)
        self.last = now
        return int(self.allowance)

    def took(self, count):
        self.allowance -= count


def held_key_over_slow_link(session, key_of, baud, count=90, interval=1 / 30, quiet=1.0, limit=180.0,
                            tick=0.001):
    """A key held (`count` keys, one every `interval` seconds) while the terminal reads
    the program's output through a line of `baud` (10 bits to the byte): the seconds from
    the last key to the last output, and the bytes written from the first key on. The
    end is `quiet` seconds after the last key with nothing waiting to be read."""
    session.wait_quiet(0.3)
    before = session.total_bytes
    start = time.perf_counter()
    line = LinkThrottle(baud / 10, start)
    due = [start + i * interval for i in range(count)]
    sent = 0
    last_key = start
    last_waiting = start
    while True:
        now = time.perf_counter()
        while sent < count and due[sent] <= now:
            session.send(key_of())
            last_key = now
            sent += 1
        allowed = line.allowed(now)
        if allowed > 0:
            line.took(session.read_some(allowed))
        if session.unread() > 0:
            last_waiting = now
        if sent == count and now - max(last_waiting, last_key) > quiet:
            break
        if now - start > limit:
            raise BenchError("the output over the slow line never ended")
        if session.exited_at is not None:
            raise BenchError("exited while a key was held")
        time.sleep(tick)
    return max(0.0, session.last_output_at - last_key), session.total_bytes - before


def shows_lines(screen, texts, top, first_row, column, count):
    """Whether the screen shows `count` document lines from line `top` on, one a row from
    `first_row`, each from `column`."""
    for i in range(count):
        shown = screen.row(first_row + i)[column - 1:]
        if not shown.startswith(texts[top - 1 + i]):
            return False
    return True


def watch_copy(path, size, started, limit=10.0):
    """Polls a file that does not exist yet until it holds `size` bytes; the seconds
    from `started` to its creation and to its completion."""
    created = None
    give_up = time.perf_counter() + limit
    while True:
        try:
            length = os.stat(path).st_size
        except FileNotFoundError:
            length = None
        now = time.perf_counter()
        if length is not None and created is None:
            created = now
        if length == size:
            return created - started, now - started
        if now > give_up:
            raise BenchError(f"{path} never reached {size} bytes (it has {length})")


def watched_command(argv, env, path, size):
    """A command that writes path (cp): seconds from its spawn to the file's creation, to
    its completion and to the command's exit."""
    started = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env)
    try:
        created, complete = watch_copy(path, size, started)
    finally:
        _, status = os.waitpid(pid, 0)
    exited = time.perf_counter() - started
    if os.waitstatus_to_exitcode(status) != 0:
        raise BenchError(f"{argv} failed")
    return created, complete, exited


def process_time(argv, env):
    """Wall time of a plain command from spawn to exit (for cp)."""
    started = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env)
    _, status = os.waitpid(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise BenchError(f"{argv} failed")
    return time.perf_counter() - started


# ---------------------------------------------------------------------------------------
# Figures and the table


class Figure:
    """One row: samples for Lumarex, for less (or a reference) and for most, and a unit."""

    def __init__(self, name, unit, scale=1.0, digits=2):
        self.name, self.unit, self.scale, self.digits = name, unit, scale, digits
        self.lumarex, self.less, self.most = [], [], []

    @staticmethod
    def median(samples):
        return statistics.median(samples) if samples else None

    def cell(self, samples):
        if not samples:
            return "-"
        values = [s * self.scale for s in samples]
        text = f"{statistics.median(values):.{self.digits}f}"
        if len(values) > 1 and min(values) != max(values):
            text += f" ({min(values):.{self.digits}f}-{max(values):.{self.digits}f})"
        return text

    def ratio(self, other=None):
        a, b = self.median(self.lumarex), self.median(self.less if other is None else other)
        if a is None or b is None:
            return "-"
        if b == 0:
            return "1.00" if a == 0 else "inf"
        return f"{a / b:.2f}"


class Verdicts(Figure):
    """A row of right-or-wrong samples: how many runs ended on the right screen."""

    def __init__(self, name):
        super().__init__(name, "runs right")

    def cell(self, samples):
        if not samples:
            return "-"
        right = sum(1 for sample in samples if sample)
        return f"{'right' if right == len(samples) else 'WRONG'} {right}/{len(samples)}"

    def ratio(self, other=None):
        return "-"


def print_table(figures, out=sys.stdout, less_header="less"):
    rows = [("figure", "Lumarex", less_header, "most", "ratio", "to most")]
    for f in figures:
        rows.append((f"{f.name} [{f.unit}]", f.cell(f.lumarex), f.cell(f.less), f.cell(f.most), f.ratio(),
                     f.ratio(f.most)))
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    for index, row in enumerate(rows):
        print("  ".join(c.ljust(w) if i == 0 else c.rjust(w)
                        for i, (c, w) in enumerate(zip(row, widths))).rstrip(), file=out)
        if index == 0:
            print("  ".join("-" * w for w in widths), file=out)


def machine_description():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{os.cpu_count()} CPUs, {model}, Linux {platform.release()}"


def load_average():
    """The one-minute load average: figures in milliseconds mean little on a busy machine."""
    try:
        with open("/proc/loadavg") as f:
            return f.read().split()[0]
    except OSError:
        return "unknown"


# ---------------------------------------------------------------------------------------
# The benchmark


class Bench:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="lumarex-bench-")
        os.chmod(self.work, 0o700)
        self.runtime = os.path.join(self.work, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.env = {
            "TERM": "xterm-256color",
            "LANG": "C.UTF-8",
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.environ.get("HOME", self.work),
            # The staging file goes to a private runtime directory of this run.
            "XDG_RUNTIME_DIR": self.runtime,
            # less would otherwise write its history file on quitting.
            "LESSHISTFILE": "-",
        }
        self.less = shutil.which("less")
        self.most = shutil.which("most")
        self.documents = {}
        self.figures = {}
        self.notes = []

    def figure(self, key, name, unit, scale=1.0, digits=2):
        if key not in self.figures:
            self.figures[key] = Figure(name, unit, scale, digits)
        return self.figures[key]

    def log(self, text):
        if not self.args.silent:
            print(text, file=sys.stderr, flush=True)

    # -- documents

    def make_documents(self):
        for count in DOCUMENT_SIZES:
            texts = document_texts(count)
            entry = {"texts": texts}
            for coloured in (False, True):
                kind = "colour" if coloured else "plain"
                entry[kind] = write_file(os.path.join(self.work, f"doc{count}-{kind}.txt"),
                                         lumarex_document(texts, coloured))
            entry["twin"] = write_file(os.path.join(self.work, f"doc{count}-twin.txt"), plain_twin(texts))
            self.documents[count] = entry

    # The text of the last document line that a program's first screen shows.
    def lumarex_marker(self, count):
        return self.documents[count]["texts"][min(count, LUMAREX_PANE_LINES) - 1].encode()

    def less_marker(self, count):
        return self.documents[count]["texts"][min(count, LESS_SCREEN_LINES) - 1].encode()

    # -- sessions

    def lumarex_session(self, document=None, program=None, queued_key=KEY_RIGHT):
        argv = [program or self.args.lumarex] + ([document] if document else [])
        # The key is queued before the spawn, so the start-up pause ends at once, as a
        # key pressed during start-up ends it. Right arrow does nothing in the viewer.
        return Session(argv, self.env, queued_key=queued_key, cwd=self.work)

    def less_session(self, document, screen=None):
        return Session([self.less, document], self.env, cwd=self.work, screen=screen)

    def most_session(self, document, screen=None):
        return Session([self.most, document], self.env, cwd=self.work, screen=screen)

    def program_session(self, program, screen):
        """A session of one of the three programs on the 32,767-line document (the
        coloured one for Lumarex, the plain twin for the others), its first screen up."""
        documents = self.documents[32767]
        if program == "lumarex":
            s = Session([self.args.lumarex, documents["colour"]], self.env, queued_key=KEY_RIGHT,
                        cwd=self.work, screen=screen)
        elif program == "less":
            s = self.less_session(documents["twin"], screen)
        else:
            s = self.most_session(documents["twin"], screen)
        first_row, _, shown, _ = LAYOUTS[program]
        first_screen(s, documents["texts"][shown - 1].encode(), self.args.quiet)
        return s

    def run_lumarex(self, count, kind, full, program=None, document=None):
        """One viewer run: first screen and memory; with `full`, also idle, key latency,
        scroll and page bytes; always Esc to exit at the end."""
        document = document if document is not None else self.documents[count][kind]
        with self.lumarex_session(document, program) as s:
            shown = first_screen(s, self.lumarex_marker(count), self.args.quiet)
            if shown > 0.9:
                self.notes.append(f"lumarex took {shown * 1e3:.0f} ms to its first screen: "
                                  "the queued key did not end the start-up pause")
            memory = peak_resident_kib(s.pid)
            extra = self.session_figures(s, full) if full else {}
            extra["quit"] = quit_time(s, KEY_ESC)
            return shown, memory, extra

    def run_less(self, count, full):
        with self.less_session(self.documents[count]["twin"]) as s:
            shown = first_screen(s, self.less_marker(count), self.args.quiet)
            memory = peak_resident_kib(s.pid)
            extra = self.session_figures(s, full) if full else {}
            extra["quit"] = quit_time(s, KEY_LESS_QUIT)
            return shown, memory, extra

    def session_figures(self, s, full):
        result = {}
        if full == "all":
            result["idle"] = idle_counters(s, self.args.idle_seconds)
        result["scroll"] = bytes_per_key(s, s.down_key, self.args.scroll_keys, 0.020)
        result["page"] = bytes_per_key(s, lambda: KEY_PAGE_DOWN, self.args.page_keys, 0.050)
        return result

    # -- the figures

    def first_screens(self):
        for count in DOCUMENT_SIZES:
            for kind in ("plain", "colour"):
                lines = f"{count:,} line" + ("s" if count > 1 else "")
                self.figure(f"first-{count}-{kind}", f"first screen, {lines}, {kind}", "ms", 1e3)
        for run in range(self.args.runs):
            self.log(f"first screens, run {run + 1} of {self.args.runs}")
            for count in DOCUMENT_SIZES:
                for kind in ("plain", "colour"):
                    if self.args.lumarex:
                        shown, _, extra = self.run_lumarex(count, kind, None)
                        self.figures[f"first-{count}-{kind}"].lumarex.append(shown)
                        self.figure("quit", "Esc (less: q) to exit", "ms", 1e3).lumarex.append(extra["quit"])
                if self.args.lumarex and count == 1000:
                    # What a user waits who presses no key: the whole start-up pause.
                    with self.lumarex_session(self.documents[count]["colour"], queued_key=None) as s:
                        self.figure("first-unpaused", "first screen, 1,000 lines, no key pressed (the pause)",
                                    "ms", 1e3).lumarex.append(first_screen(s, self.lumarex_marker(count),
                                                                           self.args.quiet))
                        quit_time(s, KEY_ESC)
                if self.less:
                    # less gets the plain-text twin for both kinds of document.
                    shown, _, extra = self.run_less(count, None)
                    for kind in ("plain", "colour"):
                        self.figures[f"first-{count}-{kind}"].less.append(shown)
                    self.figure("quit", "Esc (less: q) to exit", "ms", 1e3).less.append(extra["quit"])

    def interactive(self):
        """Memory, idle, scroll and page on the 32,767-line documents."""
        names = {
            "memory": ("peak resident memory, 32,767 lines", "MiB", 1 / 1024),
            "ticks": ("CPU ticks over 5 s idle", "ticks", 1.0),
            "switches": ("context switches over 5 s idle", "count", 1.0),
            "scroll-colour": ("bytes per one-line scroll, colour", "bytes", 1.0),
            "page-colour": ("bytes per page (PgDn), colour", "bytes", 1.0),
            "scroll-plain": ("bytes per one-line scroll, plain", "bytes", 1.0),
            "page-plain": ("bytes per page (PgDn), plain", "bytes", 1.0),
        }
        for key, (name, unit, scale) in names.items():
            digits = 0 if key in ("ticks", "switches") else 1
            self.figure(key, name, unit, scale, digits)
        # Every session ends with Esc (less: q), timed as in the first-screen part, which
        # may not have run.
        self.figure("quit", "Esc (less: q) to exit", "ms", 1e3)
        f = self.figures
        for run in range(self.args.sessions):
            self.log(f"interactive figures, run {run + 1} of {self.args.sessions}")
            for program in ("lumarex", "less"):
                if program == "lumarex" and not self.args.lumarex or program == "less" and not self.less:
                    continue
                for kind in ("colour", "plain"):
                    full = "all" if kind == "colour" else "bytes"
                    if program == "lumarex":
                        _, memory, extra = self.run_lumarex(32767, kind, full)
                    elif kind == "colour":
                        _, memory, extra = self.run_less(32767, full)
                    else:
                        continue  # less has one twin for both kinds
                    side = (lambda fig: fig.lumarex) if program == "lumarex" else (lambda fig: fig.less)
                    targets = ("colour", "plain") if program == "less" else (kind,)
                    for target in targets:
                        side(f[f"scroll-{target}"]).append(extra["scroll"])
                        side(f[f"page-{target}"]).append(extra["page"])
                    side(f["quit"]).append(extra["quit"])
                    if full == "all":
                        side(f["memory"]).append(memory)
                        ticks, switches, written = extra["idle"]
                        side(f["ticks"]).append(ticks)
                        side(f["switches"]).append(switches)
                        if written:
                            self.notes.append(f"{program} wrote {written} bytes while idle")

    def latencies(self):
        """Key to first output byte: Lumarex and less on the 32,767-line document, side by
        side, a key to each in turn, with a terminal that answers nothing and with one that
        answers the programs' queries (Lumarex's status query behind a screen among them),
        as real terminals do. A session's figure keeps to where the system runs its
        program: one that runs on the processor of the harness answers its keys a quarter
        to a third sooner, and two sessions of one program, side by side, differ by a
        tenth and more. So each figure is taken over many pairs of sessions, each pair new,
        and the program whose key comes first in each round changes from one pair to the
        next."""
        self.latency_pairs("latency", "key to first output byte, a terminal that answers nothing", None)
        if not Screen.available():
            self.notes.append("latency with an answering terminal not measured: libvterm is not installed")
            return
        quit = self.figure("quit-answering", "Esc (less: q) to exit, a terminal that answers", "ms", 1e3)
        self.latency_pairs("latency-answering", "key to first output byte, a terminal that answers", Screen, quit)

    def latency_pairs(self, key, name, terminal, quit=None):
        """One latency figure over pairs of sessions, each with a new `terminal` (None: no
        emulator, nothing answered); with `quit`, Esc (less: q) to exit is taken at the
        end of every session into it."""
        figure = self.figure(key, name, "ms", 1e3, 3)
        programs = [p for p, there in (("lumarex", self.args.lumarex), ("less", self.less)) if there]
        pairs = self.args.latency_pairs
        for run in range(pairs):
            self.log(f"{name}, pair {run + 1} of {pairs}")
            order = programs if run % 2 == 0 else programs[::-1]
            with contextlib.ExitStack() as stack:
                sessions = [stack.enter_context(self.program_session(p, terminal() if terminal else None))
                            for p in order]
                samples = interleaved_key_latencies([(s, s.down_key) for s in sessions], self.args.pair_keys,
                                                    self.args.latency_quiet)
                for program, s, taken in zip(order, sessions, samples):
                    getattr(figure, program).extend(taken)
                    if quit is not None:
                        took = quit_time(s, KEY_ESC if program == "lumarex" else KEY_LESS_QUIT)
                        getattr(quit, program).append(took)

    def input_cases(self):
        """The bursts and the slow line, for each of the three programs: the time to the
        final screen (from the burst, or from the last key held), the bytes, and whether
        the screen ended where the keys lead."""
        if not Screen.available():
            self.notes.append("input cases not measured: libvterm is not installed")
            return
        programs = [p for p, there in (("lumarex", self.args.lumarex), ("less", self.less),
                                       ("most", self.most)) if there]
        if not self.most:
            self.notes.append("most not found: its column is empty")
        texts = self.documents[32767]["texts"]
        for key, (name, _, _, baud) in INPUT_CASES.items():
            if baud is None:
                self.figure(f"{key}-time", f"{name}: to the final screen", "ms", 1e3)
            else:
                self.figure(f"{key}-lag", f"{name}: last key to the final screen", "s", 1.0)
            self.figure(f"{key}-bytes", f"{name}: bytes", "bytes", 1.0, 0)
            self.figures.setdefault(f"{key}-right", Verdicts(f"{name}: final screen"))
        for run in range(self.args.sessions):
            self.log(f"input cases, run {run + 1} of {self.args.sessions}")
            for program in programs:
                first_row, column, shown, step = LAYOUTS[program]
                for key, (name, which, count, baud) in INPUT_CASES.items():
                    with self.program_session(program, Screen()) as s:
                        key_of = s.down_key if which == "down" else (lambda: KEY_PAGE_DOWN)
                        if baud is None:
                            took, written = burst_of_keys(s, key_of() * count)
                            getattr(self.figures[f"{key}-time"], program).append(took)
                        else:
                            took, written = held_key_over_slow_link(s, key_of, baud, count)
                            getattr(self.figures[f"{key}-lag"], program).append(took)
                        top = 1 + count * (1 if which == "down" else step)
                        right = shows_lines(s.screen, texts, top, first_row, column, shown)
                        if program == "lumarex":
                            right = right and s.screen.row(ROWS).startswith(f"ynow = {top} ")
                        getattr(self.figures[f"{key}-bytes"], program).append(written)
                        getattr(self.figures[f"{key}-right"], program).append(right)
                        s.send({"lumarex": KEY_ESC, "less": KEY_LESS_QUIT, "most": KEY_MOST_QUIT}[program])
                        s.pump_for(0.1)
        page = self.figures.get("page-colour")
        if page and page.lumarex:
            floor = self.figure("slow-floor", "one PgDn screen's bytes at 115,200 baud (the floor)", "s", 1.0)
            floor.lumarex.append(Figure.median(page.lumarex) / (115200 / 10))

    def staging(self):
        """Staging a large embedded document against cp of the same bytes, three ways:
        the copy itself (the staging file watched from its creation to its full size, as
        cp's copy is watched), spawn to the staging file complete (cp: spawn to exit),
        and what staging adds to the first screen (the embedded viewer's first screen
        less that of the same viewer given the same document on the command line)."""
        if not (self.args.lumarex and self.args.pack):
            self.notes.append("staging not measured: no lumarex-pack given (--pack)")
            return
        size = int(self.args.staging_mib * 1024 * 1024)
        texts = self.documents[32767]["texts"]
        big = write_file(os.path.join(self.work, "BIGDOC.TXT"), lumarex_document(texts, True, size))
        packed = os.path.join(self.work, "lumarex-embedded")
        process_time([self.args.pack, "--viewer", self.args.lumarex, packed, big], self.env)
        os.chmod(packed, 0o755)
        size = os.path.getsize(big)
        staging_file = self.find_staging_file(packed, size)
        mib = f"{size / 2**20:.0f} MiB"
        copy = self.figure("staging-copy", f"staging {mib}: the copy (less column: cp)", "ms", 1e3)
        whole = self.figure("staging-whole", f"staging {mib}: spawn to file complete (cp: to exit)", "ms", 1e3)
        embedded = self.figure("staged", f"embedded start, {mib} document", "ms", 1e3)
        direct = self.figure("direct", "same document on the command line", "ms", 1e3)
        added = self.figure("staging", "staging in the first screen (less column: cp)", "ms", 1e3)
        copy_target = os.path.join(os.path.dirname(staging_file or self.runtime), "cp-copy")
        for run in range(self.args.runs):
            self.log(f"staging, run {run + 1} of {self.args.runs}")
            if staging_file:
                os.unlink(staging_file)
                with self.lumarex_session(None, packed) as s:
                    created, complete = watch_copy(staging_file, size, s.spawned)
                    first_screen(s, self.lumarex_marker(32767), self.args.quiet)
                    quit_time(s, KEY_ESC)
                copy.lumarex.append(complete - created)
                whole.lumarex.append(complete)
            staged, _, _ = self.run_lumarex(32767, None, None, program=packed, document="")
            embedded.lumarex.append(staged)
            shown, _, _ = self.run_lumarex(32767, None, None, document=big)
            direct.lumarex.append(shown)
            added.lumarex.append(staged - shown)
            # cp into the same folder as the staging file, with no old copy there, as
            # staging deletes its old copy first.
            if os.path.exists(copy_target):
                os.unlink(copy_target)
            created, complete, exited = watched_command(["/bin/cp", big, copy_target], self.env,
                                                        copy_target, size)
            copy.less.append(complete - created)
            whole.less.append(exited)
            added.less.append(exited)

    def find_staging_file(self, packed, size):
        """Runs the embedded viewer once and finds the staging file it made in the private
        runtime directory, checking that it holds the document's bytes."""
        self.run_lumarex(32767, None, None, program=packed, document="")
        found = [os.path.join(root, name) for root, _, names in os.walk(self.runtime)
                 for name in names if name.lower().endswith(".831")]
        if not found:
            self.notes.append("no staging file appeared in the private runtime directory")
            return None
        if os.path.getsize(found[0]) != size:
            self.notes.append(f"the staging file holds {os.path.getsize(found[0])} bytes, "
                              f"the document {size}")
            return None
        return found[0]

    def loader(self):
        if not self.args.load_bench:
            self.notes.append("loader not measured: no lumarex-load-bench given (--load-bench)")
            return
        fig = self.figure("loader", "loader, 32,767 lines, colour (in process)", "ms", 1e3, 3)
        import subprocess
        for _ in range(max(self.args.runs, 5)):
            out = subprocess.run([self.args.load_bench, self.documents[32767]["colour"]],
                                 capture_output=True, text=True, check=True).stdout
            fields = dict(item.split("=", 1) for item in out.split())
            if int(fields["lines"]) != 32767:
                raise BenchError(f"loader read {fields['lines']} lines")
            fig.lumarex.append(float(fields["seconds"]))

    def authoring(self):
        """lumarex-doc's peak memory making documents from the 32,767 lines as coloured
        text and as Markdown, checking the one made, and making one from a 40 MB SGR
        parameter list (which makes a one-line document); the less column holds the size
        of the document made (of the input for the parameter list), so the ratio is the
        multiple of it that the peak is. The peak includes the program itself: its
        --version's peak is the first row."""
        if not (self.args.doc and self.args.peak_bench):
            self.notes.append("authoring not measured: no lumarex-doc and lumarex-peak-bench given (--doc, --peak-bench)")
            return
        import subprocess
        texts = self.documents[32767]["texts"]
        sources = {
            "text": write_file(os.path.join(self.work, "authoring.txt"), ansi_text(texts)),
            # Filled paragraphs and the blank lines between them: 25,000 lines make about
            # 30,000 document lines.
            "markdown": write_file(os.path.join(self.work, "authoring.md"), markdown_text(texts[:25000])),
            "parameters": write_file(os.path.join(self.work, "parameters.txt"), b"\x1b[" + b"1;" * 20000000 + b"31mx\n"),
        }

        def peak(*arguments):
            out = subprocess.run([self.args.peak_bench, self.args.doc, *arguments], capture_output=True,
                                 text=True, check=True).stdout
            fields = dict(item.split("=", 1) for item in out.split())
            if fields["status"] != "0":
                raise BenchError(f"lumarex-doc {' '.join(arguments)} failed")
            return int(fields["peak_kib"]) * 1024

        made = {kind: os.path.join(self.work, f"AUTHOR-{kind}.DOC") for kind in sources}
        program = self.figure("doc-program", "lumarex-doc --version: peak memory (the program itself)", "MiB",
                              1 / 2**20)
        rows = [
            ("doc-make-text", "make, coloured text: peak memory (less column: the document)", ("make", sources["text"], "-o", made["text"]), made["text"]),
            ("doc-make-markdown", "make, Markdown: peak memory (less column: the document)", ("make", sources["markdown"], "-o", made["markdown"]), made["markdown"]),
            ("doc-check", "check of the text's document: peak memory (less column: it)", ("check", made["text"]), made["text"]),
            ("doc-make-parameters", "make, 40 MB SGR parameters: peak memory (less column: the input)", ("make", sources["parameters"], "-o", made["parameters"]), sources["parameters"]),
        ]
        for run in range(max(self.args.runs // 3, 1)):
            self.log(f"authoring, run {run + 1}")
            program.lumarex.append(peak("--version"))
            for key, name, arguments, sized in rows:
                fig = self.figure(key, name, "MiB", 1 / 2**20)
                fig.lumarex.append(peak(*arguments))
                fig.less.append(os.path.getsize(sized))

    def floor(self):
        """A program that only prints one screen: the floor of any first screen."""
        screen = "\r\n".join(self.documents[1000]["texts"][:LESS_SCREEN_LINES]).encode()
        path = write_file(os.path.join(self.work, "screen.txt"), screen)
        fig = self.figure("floor", "floor: cat of one screen (less column)", "ms", 1e3)
        for _ in range(self.args.runs):
            with Session(["/bin/cat", path], self.env) as s:
                fig.less.append(first_screen(s, self.less_marker(1000), self.args.quiet))

    def run(self):
        print(f"machine: {machine_description()}")
        print(f"less: {self.less or 'not found'}; most: {self.most or 'not found'}; "
              f"lumarex: {self.args.lumarex or 'not given'}")
        print(f"load average at the start: {load_average()}")
        self.make_documents()
        parts = self.args.parts
        if "first" in parts:
            self.floor()
            self.first_screens()
        if "interactive" in parts:
            self.interactive()
        if "latency" in parts:
            self.latencies()
        if "input" in parts:
            self.input_cases()
        if "staging" in parts:
            self.staging()
        if "loader" in parts:
            self.loader()
        if "authoring" in parts:
            self.authoring()
        order = ["floor", "first-1-plain", "first-1-colour", "first-1000-plain", "first-1000-colour", "first-unpaused",
                 "first-32767-plain",
                 "first-32767-colour", "scroll-colour", "scroll-plain", "page-colour",
                 "page-plain", "ticks", "switches", "latency", "latency-answering", "memory", "quit", "quit-answering"]
        for key in INPUT_CASES:
            order += [f"{key}-time", f"{key}-lag", f"{key}-bytes", f"{key}-right"]
        order += ["slow-floor", "staging-copy", "staging-whole", "staged", "direct", "staging", "loader",
                  "doc-program", "doc-make-text", "doc-make-markdown", "doc-check", "doc-make-parameters"]
        print()
        print_table([self.figures[k] for k in order if k in self.figures])
        size = os.path.getsize(self.documents[32767]["colour"])
        print(f"\n32,767-line document: {size / 2**20:.2f} MiB (twin for less "
              f"{os.path.getsize(self.documents[32767]['twin']) / 2**20:.2f} MiB). Cells: median "
              "(min-max). Ratio: Lumarex median / less median; to most: Lumarex median / most median.")
        print(f"load average at the end: {load_average()}")
        for note in dict.fromkeys(self.notes):
            print(f"note: {note}")
        if self.args.lumarex:
            print()
            for line in target_report(self.figures, size):
                print(line)

    def cleanup(self):
        if not self.args.keep:
            shutil.rmtree(self.work, ignore_errors=True)
        else:
            print(f"work files kept in {self.work}")


def target_report(figures, document_bytes):
    """The performance targets, each met or missed and by how much."""
    med = lambda key, side: Figure.median(getattr(figures[key], side)) if key in figures else None
    lines = []

    def check(name, value, limit, unit, scale=1.0):
        if value is None or limit is None:
            lines.append(f"target {name}: not measured")
            return
        verdict = "met" if value <= limit else "MISSED"
        digits = {"ticks": 0, "switches": 0, "bytes": 1}.get(unit, 2)
        show = lambda v: f"{v * scale:.{digits}f}"
        lines.append(f"target {name}: {verdict}: {show(value)} {unit} against at most "
                     f"{show(limit)} {unit} ({'+' if value >= limit else '-'}{show(abs(value - limit))})")

    check("idle CPU ticks", med("ticks", "lumarex"), 0, "ticks")
    check("idle context switches (a handful: 5)", med("switches", "lumarex"), 5, "switches")
    for kind in ("colour", "plain"):
        less_scroll = med(f"scroll-{kind}", "less")
        check(f"one-line scroll, {kind} (1.5x less)", med(f"scroll-{kind}", "lumarex"),
              less_scroll * 1.5 if less_scroll is not None else None, "bytes")
        check(f"page, {kind} (less)", med(f"page-{kind}", "lumarex"), med(f"page-{kind}", "less"), "bytes")
    check("key to first output byte (less median)", med("latency", "lumarex"), med("latency", "less"), "ms", 1e3)
    check("key to first output byte, a terminal that answers (less median)", med("latency-answering", "lumarex"),
          med("latency-answering", "less"), "ms", 1e3)
    check("Esc to exit (30 ms)", med("quit", "lumarex"), 0.030, "ms", 1e3)
    check("Esc to exit, a terminal that answers (30 ms)", med("quit-answering", "lumarex"), 0.030, "ms", 1e3)
    for kind in ("plain", "colour"):
        check(f"first screen, 32,767 lines, {kind} (less)", med(f"first-32767-{kind}", "lumarex"),
              med(f"first-32767-{kind}", "less"), "ms", 1e3)
    memory = med("memory", "lumarex")
    check("peak memory (document + 4 MiB)", memory, document_bytes / 1024 + 4096, "MiB", 1 / 1024)
    for key, name in (("doc-make-text", "make, text"), ("doc-check", "check")):
        document = med(key, "less")
        program = med("doc-program", "lumarex")
        check(f"{name}: peak memory (the program, and twice the document)", med(key, "lumarex"),
              program + 2 * document if document is not None and program is not None else None, "MiB", 1 / 2**20)
    cp = med("staging-copy", "less")
    check("staging, the copy (1.2x cp's copy)", med("staging-copy", "lumarex"),
          cp * 1.2 if cp is not None else None, "ms", 1e3)
    verdicts = [sample for key in INPUT_CASES if f"{key}-right" in figures
                for sample in figures[f"{key}-right"].lumarex]
    if verdicts:
        wrong = sum(1 for v in verdicts if not v)
        lines.append(f"target every final screen right: {'met' if wrong == 0 else 'MISSED'}: "
                     f"{len(verdicts) - wrong} of {len(verdicts)} right")
    else:
        lines.append("target every final screen right: not measured")
    for key in ("burst-down", "burst-page"):
        check(f"{INPUT_CASES[key][0]}, bytes (most)", med(f"{key}-bytes", "lumarex"), med(f"{key}-bytes", "most"),
              "bytes")
    for key in ("slow-page-115200", "slow-down-9600"):
        check(f"{INPUT_CASES[key][0]}, lag (most)", med(f"{key}-lag", "lumarex"), med(f"{key}-lag", "most"), "s")
    floor = med("slow-floor", "lumarex")
    check(f"{INPUT_CASES['slow-page-115200'][0]}, lag (twice the floor)", med("slow-page-115200-lag", "lumarex"),
          floor * 2 if floor is not None else None, "s")
    return lines


def parse_arguments(argv):
    p = argparse.ArgumentParser(description="Lumarex against less in an 80x25 pseudo-terminal.")
    p.add_argument("--lumarex", help="the lumarex executable")
    p.add_argument("--pack", help="the lumarex-pack executable (for the staging figure)")
    p.add_argument("--load-bench", help="the lumarex-load-bench executable (for the loader figure)")
    p.add_argument("--doc", help="the lumarex-doc executable (for the authoring figures)")
    p.add_argument("--peak-bench", help="the lumarex-peak-bench executable (for the authoring figures)")
    p.add_argument("--quick", action="store_true", help="fewer runs: a rough table in about a minute")
    p.add_argument("--runs", type=int, help="runs per first-screen figure (default 9, quick 3)")
    p.add_argument("--sessions", type=int, help="interactive runs per program (default 3, quick 1)")
    p.add_argument("--quiet", type=float, default=0.1,
                   help="seconds of silence that end a first screen (default 0.1)")
    p.add_argument("--idle-seconds", type=float, default=5.0)
    p.add_argument("--latency-pairs", type=int,
                   help="pairs of sessions for each latency figure (default 24, quick 2)")
    p.add_argument("--pair-keys", type=int, default=25, help="keys to each session of such a pair (default 25)")
    p.add_argument("--latency-quiet", type=float, default=0.03,
                   help="seconds of silence before each latency key (default 0.03)")
    p.add_argument("--scroll-keys", type=int, default=200)
    p.add_argument("--page-keys", type=int, default=20)
    p.add_argument("--staging-mib", type=float, default=24.0)
    p.add_argument("--parts", default="first,interactive,latency,input,staging,loader,authoring",
                   help="the parts to run, of first, interactive, latency, input, staging, loader, authoring "
                        "(default all)")
    p.add_argument("--keep", action="store_true", help="keep the generated files")
    p.add_argument("--silent", action="store_true", help="no progress lines on stderr")
    args = p.parse_args(argv)
    args.parts = set(args.parts.split(","))
    args.runs = args.runs or (3 if args.quick else 9)
    args.sessions = args.sessions or (1 if args.quick else 3)
    args.latency_pairs = args.latency_pairs or (2 if args.quick else 24)
    for name in ("lumarex", "pack", "load_bench", "doc", "peak_bench"):
        path = getattr(args, name)
        if path and not os.access(path, os.X_OK):
            print(f"note: {path} is not an executable; skipping what needs it", file=sys.stderr)
            path = None
        # The programs run in the work folder, so relative paths would miss them.
        setattr(args, name, os.path.abspath(path) if path else None)
    return args


def main(argv=None):
    bench = Bench(parse_arguments(sys.argv[1:] if argv is None else argv))
    try:
        bench.run()
    except BenchError as error:
        print(f"benchmark stopped: {error}", file=sys.stderr)
        return 1
    finally:
        bench.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
