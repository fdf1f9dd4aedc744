#!/usr/bin/env python3
"""Tests of the benchmark's own machinery: the generated documents, the pseudo-terminal
session (size, controlling terminal, queued key, output counting, exit), the terminal
emulator of the input cases (screen, answers), the slow line's reader, the /proc
figures and the table. They use small shell programs in place of the viewer and assert
no timings; the benchmark itself is never run here.
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402

ENV = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}


def shell(script, **kwargs):
    return bench.Session(["/bin/sh", "-c", script], ENV, **kwargs)


class DocumentTest(unittest.TestCase):
    def test_viewer_format_count_line_colour_bytes_and_line_ends(self):
        texts = bench.document_texts(40)
        for coloured in (False, True):
            with self.subTest(coloured=coloured):
                data = bench.lumarex_document(texts, coloured)
                lines = data.split(b"\r\n")
                self.assertEqual(lines[0], b"{40}")
                self.assertEqual(lines[-1], b"", "every line ends in CR LF")
                self.assertEqual(len(lines), 42)
                self.assertNotIn(b"\n", data.replace(b"\r\n", b""), "no bare line feed")
                for number, line in enumerate(lines[1:-1], start=1):
                    colour = line[0] - 200
                    self.assertEqual(colour, 7 if not coloured else 1 + (number - 1) % 15, line)
                    self.assertEqual(line[1:].decode("ascii"), texts[number - 1])

    def test_texts_fit_the_pane_and_are_unique_markers(self):
        texts = bench.document_texts(32767)
        self.assertEqual(len(set(texts)), len(texts))
        for text in texts[:100] + texts[-100:]:
            self.assertTrue(60 <= len(text) <= 78, text)
            self.assertEqual(text, text.strip(), "no spaces the loader would trim")
        # The first-screen markers must not occur earlier in the output than their line.
        screen = "\n".join(texts[:20])
        self.assertNotIn(texts[20], screen)
        self.assertNotIn(texts[23], "\n".join(texts[:23]))

    def test_filler_makes_a_large_file_behind_the_announced_lines(self):
        texts = bench.document_texts(30)
        plain = bench.lumarex_document(texts, True)
        big = bench.lumarex_document(texts, True, 1 << 20)
        self.assertGreaterEqual(len(big), 1 << 20)
        self.assertTrue(big.startswith(plain), "the announced lines stay as they are")

    def test_authoring_sources_hold_the_texts(self):
        texts = bench.document_texts(12)
        coloured = bench.ansi_text(texts).split(b"\n")
        self.assertEqual(coloured[-1], b"")
        self.assertEqual(len(coloured), 13)
        for text, line in zip(texts, coloured):
            self.assertRegex(line, rb"^\x1b\[3[1-7]m" + text.encode() + rb"\x1b\[0m$")
        markdown = bench.markdown_text(texts).decode()
        self.assertTrue(markdown.startswith("# "))
        paragraphs = markdown.split("\n\n")[1:]
        self.assertEqual(len(paragraphs), 3, "five lines each")
        self.assertTrue(paragraphs[0].startswith("- "), "every tenth a list item")
        self.assertEqual(paragraphs[1].split("\n")[0], texts[5])

    def test_plain_twin_holds_the_same_text(self):
        texts = bench.document_texts(25)
        self.assertEqual(bench.plain_twin(texts).decode().splitlines(), texts)


class SessionTest(unittest.TestCase):
    def test_program_sees_an_80x25_controlling_terminal(self):
        with shell("stty size </dev/tty; sleep 5") as s:
            s.wait_for(b"25 80", 5)

    def test_queued_key_reaches_the_program_and_is_not_echoed(self):
        with shell("stty raw -echo; head -c 3 | od -An -tx1; sleep 5", queued_key=bench.KEY_RIGHT) as s:
            s.wait_for(b"1b 5b 43", 5)
            self.assertEqual(bytes(s.output).strip(), b"1b 5b 43", "nothing but the program's output")

    def test_first_screen_waits_for_marker_then_quiet(self):
        with shell("printf 'one\\r\\n'; sleep 0.3; printf 'MARK\\r\\n'; printf 'rest'; sleep 5") as s:
            shown = bench.first_screen(s, b"MARK", quiet=0.2)
            # Neither the pause before the marker nor the marker itself ends the screen.
            self.assertTrue(bytes(s.output).endswith(b"rest"), bytes(s.output))
            self.assertEqual(shown, s.chunks[-1][0] - s.spawned)

    def test_first_screen_reports_an_early_exit(self):
        with shell("printf 'no screen here'") as s:
            with self.assertRaises(bench.BenchError):
                bench.first_screen(s, b"MARK", quiet=0.1)

    def test_bytes_per_key_counts_what_the_keys_bring(self):
        with shell("stty raw -echo; printf READY; cat") as s:
            s.wait_for(b"READY", 5)
            self.assertEqual(bench.bytes_per_key(s, lambda: b"xyz", 10, 0.01, settle=0.5), 3.0)
            self.assertTrue(bytes(s.output).endswith(b"xyz" * 10))

    def test_latency_takes_one_sample_per_key(self):
        with shell("stty raw -echo; printf READY; cat") as s:
            s.wait_for(b"READY", 5)
            samples = bench.key_latencies(s, lambda: b"k", 5, quiet=0.01)
            self.assertEqual(len(samples), 5)
            self.assertTrue(all(sample > 0 for sample in samples))

    def test_interleaved_latencies_take_a_sample_per_key_of_each_session_in_turn(self):
        with shell("stty raw -echo; printf READY; cat") as a, shell("stty raw -echo; printf READY; cat") as b:
            a.wait_for(b"READY", 5)
            b.wait_for(b"READY", 5)
            samples = bench.interleaved_key_latencies([(a, lambda: b"k"), (b, lambda: b"j")], 4, quiet=0.01)
            self.assertEqual([len(taken) for taken in samples], [4, 4])
            self.assertTrue(all(sample > 0 for taken in samples for sample in taken))
            self.assertTrue(bytes(a.output).endswith(b"READYkkkk"))
            self.assertTrue(bytes(b.output).endswith(b"READYjjjj"))

    def test_latency_reports_a_key_without_output(self):
        with shell("stty raw -echo; printf READY; sleep 5") as s:
            s.wait_for(b"READY", 5)
            with self.assertRaises(bench.BenchError):
                bench.key_latencies(s, lambda: b"k", 1, quiet=0.01, limit=0.3)

    def test_quit_time_ends_at_the_exit(self):
        with shell("stty raw -echo; printf READY; head -c 1 >/dev/null; exit 3") as s:
            s.wait_for(b"READY", 5)
            took = bench.quit_time(s, b"q")
            self.assertGreater(took, 0)
            self.assertEqual(os.waitstatus_to_exitcode(s.exit_status), 3)

    def test_quit_time_reports_a_program_that_stays(self):
        with shell("stty raw -echo; printf READY; sleep 5") as s:
            s.wait_for(b"READY", 5)
            with self.assertRaises(bench.BenchError):
                bench.quit_time(s, b"q", limit=0.3)

    def test_down_key_follows_application_cursor_mode(self):
        cases = [
            ([b"plain"], b"\x1b[B"),
            ([b"x\x1b[?1h"], b"\x1bOB"),
            ([b"x\x1b[?", b"1hy"], b"\x1bOB"),           # split across two reads
            ([b"\x1b[?1h", b"\x1b[?1l"], b"\x1b[B"),
            ([b"\x1b[?1l\x1b[?1h"], b"\x1bOB"),
            ([b"\x1b[?1h", b"unrelated output"], b"\x1bOB"),
        ]
        with shell("sleep 5") as s:
            for chunks, expected in cases:
                with self.subTest(chunks=chunks):
                    s.app_cursor = False
                    for chunk in chunks:
                        s._take(time.perf_counter(), chunk)
                    self.assertEqual(s.down_key(), expected)


@unittest.skipUnless(bench.Screen.available(), "libvterm is not installed")
class ScreenTest(unittest.TestCase):
    def test_rows_show_what_was_drawn(self):
        screen = bench.Screen()
        self.addCleanup(screen.close)
        self.assertEqual(screen.feed(b"\x1b[2;3Hhello\x1b[25;1Hbottom \xe2\x96\x88"), b"")
        self.assertEqual(screen.row(2), "  hello")
        self.assertEqual(screen.row(25), "bottom \u2588")
        self.assertEqual(screen.row(1), "")

    def test_status_query_is_answered_as_a_terminal_does(self):
        screen = bench.Screen()
        self.addCleanup(screen.close)
        self.assertEqual(screen.feed(b"text\x1b[5n"), b"\x1b[0n")

    def test_session_with_a_screen_answers_the_programs_query(self):
        script = "stty raw -echo; printf '\\033[5n'; head -c 4 | od -An -tx1; sleep 5"
        with shell(script, screen=bench.Screen()) as s:
            s.wait_for(b"1b 5b 30 6e", 5)

    def test_shows_lines_finds_the_lines_from_their_first_row_and_column(self):
        texts = [f"line {i} text" for i in range(1, 40)]
        screen = bench.Screen()
        self.addCleanup(screen.close)
        screen.feed("".join(f"\x1b[{row};2H{texts[row + 6]}" for row in range(3, 24)).encode())
        self.assertTrue(bench.shows_lines(screen, texts, 10, 3, 2, 21))
        self.assertFalse(bench.shows_lines(screen, texts, 11, 3, 2, 21), "one line off")
        self.assertFalse(bench.shows_lines(screen, texts, 10, 3, 1, 21), "one column off")


class InputCaseTest(unittest.TestCase):
    def test_line_throttle_passes_the_rate_and_saves_up_only_its_buffer(self):
        line = bench.LinkThrottle(1000, start=10.0, buffer_bytes=16)
        self.assertEqual(line.allowed(10.0), 0)
        self.assertEqual(line.allowed(10.005), 5)
        line.took(5)
        self.assertEqual(line.allowed(10.005), 0)
        self.assertEqual(line.allowed(20.0), 16, "an idle line saves up no more than its buffer")
        line.took(3)
        self.assertEqual(line.allowed(20.0), 13)

    def test_burst_goes_in_one_write_and_counts_what_it_brings(self):
        with shell("stty raw -echo; printf READY; cat") as s:
            s.wait_for(b"READY", 5)
            _, written = bench.burst_of_keys(s, b"xyz" * 300)
            self.assertEqual(written, 900)

    def test_held_key_over_a_slow_line_reads_everything_in_the_end(self):
        with shell("stty raw -echo; printf READY; cat") as s:
            s.wait_for(b"READY", 5)
            lag, written = bench.held_key_over_slow_link(s, lambda: b"abc", 9600, count=10, interval=0.01,
                                                         quiet=0.2)
            self.assertEqual(written, 30)
            self.assertTrue(bytes(s.output).endswith(b"abc" * 10))
            self.assertGreaterEqual(lag, 0)


class ProcTest(unittest.TestCase):
    def test_cpu_ticks_grow_with_work(self):
        before = bench.cpu_ticks(os.getpid())
        end = time.process_time() + 0.3
        while time.process_time() < end:
            pass
        self.assertGreater(bench.cpu_ticks(os.getpid()), before)

    def test_context_switches_grow_with_sleeps(self):
        before = bench.context_switches(os.getpid())
        for _ in range(20):
            time.sleep(0.001)
        self.assertGreaterEqual(bench.context_switches(os.getpid()) - before, 20)

    def test_peak_resident_memory_sees_a_large_block(self):
        block = bytearray(64 << 20)
        for i in range(0, len(block), 4096):
            block[i] = 1
        self.assertGreaterEqual(bench.peak_resident_kib(os.getpid()), 64 << 10)


class CopyWatchTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="bench-test-")
        self.addCleanup(shutil.rmtree, self.folder)

    def test_watch_sees_creation_then_completion(self):
        path = os.path.join(self.folder, "copy")
        script = f"printf abc > {path}; sleep 0.2; printf def >> {path}"
        created, complete, exited = bench.watched_command(["/bin/sh", "-c", script], ENV, path, 6)
        self.assertLess(created, complete, "half the bytes are no complete copy")
        self.assertLessEqual(complete, exited)

    def test_watch_reports_a_copy_that_stays_short(self):
        path = os.path.join(self.folder, "copy")
        with self.assertRaises(bench.BenchError):
            bench.watch_copy(path, 6, time.perf_counter(), limit=0.2)

    def test_failing_command_is_reported(self):
        path = os.path.join(self.folder, "copy")
        with self.assertRaises(bench.BenchError):
            bench.watched_command(["/bin/sh", "-c", f"printf abcdef > {path}; exit 1"], ENV, path, 6)


class LatencyPairsTest(unittest.TestCase):
    """Both latency figures over pairs of sessions, with shell programs in place of the
    viewer and less: every pair is new, the program whose key comes first changes from
    pair to pair, each program's samples are pooled under its own name, and only the
    answering pairs have an emulator and an Esc-to-exit figure."""

    def test_pairs_are_new_sessions_whose_first_program_changes_and_samples_pool_by_program(self):
        if not bench.Screen.available():
            self.skipTest("libvterm is not installed")
        args = bench.parse_arguments(["--lumarex", "/bin/sh", "--latency-pairs", "3", "--pair-keys", "2",
                                      "--latency-quiet", "0.01", "--silent"])
        b = bench.Bench(args)
        b.less = "/bin/sh"
        orders, spawned, quits = [], [], []

        def program_session(program, screen):
            s = shell("stty raw -echo; printf READY; cat", screen=screen)
            s.program = program
            spawned.append(s)
            s.wait_for(b"READY", 5)
            return s

        def interleaved(sessions, count, quiet):
            orders.append([(s.program, s.screen is not None) for s, _ in sessions])
            return [[0.001 if s.program == "lumarex" else 0.002] * count for s, _ in sessions]

        def quit_time(s, key):
            quits.append(s.screen is not None)
            return 0.0

        saved = (bench.interleaved_key_latencies, bench.quit_time)
        bench.interleaved_key_latencies, bench.quit_time = interleaved, quit_time
        b.program_session = program_session
        try:
            b.latencies()
        finally:
            bench.interleaved_key_latencies, bench.quit_time = saved
            b.cleanup()
        rounds = [["lumarex", "less"], ["less", "lumarex"], ["lumarex", "less"]]
        self.assertEqual(orders, [[(p, answering) for p in order] for answering in (False, True) for order in rounds])
        self.assertEqual(len({id(s) for s in spawned}), 12)
        self.assertEqual(quits, [True] * 6)
        for key in ("latency", "latency-answering"):
            figure = b.figures[key]
            self.assertEqual((figure.lumarex, figure.less), ([0.001] * 6, [0.002] * 6), key)


class TableTest(unittest.TestCase):
    def test_ratio(self):
        cases = [([2.0], [1.0], "2.00"), ([0], [0], "1.00"), ([3], [0], "inf"),
                 ([], [1.0], "-"), ([1.0, 5.0, 3.0], [2.0, 2.0], "1.50")]
        for lumarex, less, expected in cases:
            f = bench.Figure("x", "ms")
            f.lumarex, f.less = lumarex, less
            self.assertEqual(f.ratio(), expected, (lumarex, less))

    def test_most_ratio_and_verdicts(self):
        f = bench.Figure("x", "bytes")
        f.lumarex, f.less, f.most = [10], [20], [40]
        self.assertEqual((f.ratio(), f.ratio(f.most)), ("0.50", "0.25"))
        v = bench.Verdicts("final screen")
        self.assertEqual([v.cell([True, True]), v.cell([True, False]), v.cell([])],
                         ["right 2/2", "WRONG 1/2", "-"])
        self.assertEqual(v.ratio(), "-")

    def test_cell_shows_median_min_and_max(self):
        f = bench.Figure("x", "ms", scale=1e3, digits=1)
        self.assertEqual(f.cell([0.002, 0.001, 0.005]), "2.0 (1.0-5.0)")
        self.assertEqual(f.cell([0.004]), "4.0")
        self.assertEqual(f.cell([]), "-")

    @staticmethod
    def figures(rows):
        """Figures from (key, Lumarex samples, samples of the other side, its name)."""
        figures = {}
        for key, lumarex, other, side in rows:
            f = bench.Figure(key, "u")
            f.lumarex = lumarex
            setattr(f, side, other)
            figures[key] = f
        return figures

    def test_target_report_tells_met_and_missed(self):
        figures = self.figures([("ticks", [0], [0], "less"), ("switches", [9], [0], "less"),
                                ("scroll-colour", [150], [100], "less"), ("scroll-plain", [160], [100], "less"),
                                ("quit", [0.010], [0.001], "less")])
        report = "\n".join(bench.target_report(figures, 1 << 20))
        self.assertRegex(report, r"idle CPU ticks: met")
        self.assertRegex(report, r"idle context switches.*MISSED.*\+4")
        self.assertRegex(report, r"scroll, colour.*met")
        self.assertRegex(report, r"scroll, plain.*MISSED.*\+10")
        self.assertRegex(report, r"Esc to exit.*met")
        self.assertRegex(report, r"staging.*not measured")
        self.assertRegex(report, r"every final screen right: not measured")

    def test_target_report_checks_the_input_cases_against_most(self):
        figures = self.figures([("burst-down-bytes", [1700], [80000], "most"),
                                ("burst-page-bytes", [90000], [75000], "most"),
                                ("slow-page-115200-lag", [0.2], [1.6], "most"),
                                ("slow-down-9600-lag", [3.0], [9.5], "most"), ("slow-floor", [0.15], [], "most")])
        right = bench.Verdicts("right")
        right.lumarex = [True, False]
        figures["burst-down-right"] = right
        report = "\n".join(bench.target_report(figures, 1 << 20))
        self.assertRegex(report, r"every final screen right: MISSED: 1 of 2 right")
        self.assertRegex(report, r"1,000 Down.*bytes \(most\): met")
        self.assertRegex(report, r"200 PgDn.*bytes \(most\): MISSED")
        self.assertRegex(report, r"PgDn held.*lag \(most\): met")
        self.assertRegex(report, r"PgDn held.*twice the floor\): met")


if __name__ == "__main__":
    unittest.main()
