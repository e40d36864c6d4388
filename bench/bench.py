#!/usr/bin/python3
"""make bench: Tavrino measured from outside, on the release binary. Code to sound and gaps through
the real audio paths (ALSA, PulseAudio and, where installed, PipeWire, each ending in the bench's own sound card: paths.py),
against a pyserial + pygame script and the bench's minimal player in the same run; the window
thread's hold, keeping up, idle and start-up on SDL's disk driver. Prints one table; every figure
is the median of several runs, with their spread.
Run as root, the players run as a plain user in the dialout group (BENCH_USER, nobody by default),
each server path in a session of that user's, and again as root. The flood under load, 200 runs at
each of two loads, is flood.py's.
Usage: bench.py BUILD_DIR.  BENCH_SECTIONS=paths,load,idle,rest,flood picks what runs (all by default);
BENCH_PATHS=PipeWire,PulseAudio,ALSA the paths, BENCH_AS=user,root as whom."""

import array
import fcntl
import math
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import flood  # noqa: E402
from figures import machine, percentile, signed, spread  # noqa: E402
import paths  # noqa: E402
import players  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
TAVRINO = os.path.join(BUILD, "app", "tavrino")
MAKE_TONES = os.path.join(BUILD, "scripts", "tones", "make-tones")
PLYFIL_BENCH = os.path.join(BUILD, "bench", "plyfil_bench")
paths.AlsaPath.card_library = os.path.join(BUILD, "bench", "libasound_module_pcm_benchcard.so")
RUNS = int(os.environ.get("BENCH_RUNS", "3"))
PATH_RUNS = int(os.environ.get("BENCH_PATH_RUNS", "2"))
WARM_CODES = int(os.environ.get("BENCH_CODES", "100"))
COLD_CODES = int(os.environ.get("BENCH_COLD_CODES", "8"))
SECTIONS = os.environ.get("BENCH_SECTIONS", "paths,load,idle,rest,flood").split(",")
PATHS = os.environ.get("BENCH_PATHS", "PipeWire,PulseAudio,ALSA").split(",")
# As a plain user, as desktops run the players, and (when the bench runs as root) as root too.
AS = os.environ.get("BENCH_AS", "user,root").split(",")
LOAD_PLAYERS = os.environ.get("BENCH_LOAD_PLAYERS", "tavrino,script,floor").split(",")
TONE_SECONDS = 0.05
WARM_APART = 0.25
COLD_APART = 3.6  # the output idles 3 s after a sound
CLOCK_TICK = os.sysconf("SC_CLK_TCK")
CORES = len(os.sched_getaffinity(0))  # the cores the bench may use (taskset), not all the machine's
NAMES = {"tavrino": "Tavrino", "script": "the script", "floor": "the floor"}


def unread(fd):
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


class Running:
    """Tavrino started in a folder of tones, with COM1 on a fresh pseudo-terminal and SDL's disk
    driver as its output, whose file shows when sound was written."""

    def __init__(self, folder, extra_env=None):
        self.master, self.slave = os.openpty()
        self.device = os.ttyname(self.slave)
        where = "/dev/shm" if os.path.isdir("/dev/shm") else folder
        self.audio = os.path.join(where, f"tavrino-bench-{os.getpid()}-{id(self)}.raw")
        if os.path.exists(self.audio):
            os.remove(self.audio)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", SDL_AUDIODRIVER="disk",
                   SDL_DISKAUDIOFILE=self.audio, TAVRINO_COM1=self.device)
        env.update(extra_env or {})
        self.process = subprocess.Popen([TAVRINO], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.output = None

    def close(self):
        self.process.kill()
        self.process.wait()
        if os.path.exists(self.audio):
            os.remove(self.audio)
        os.close(self.master)
        os.close(self.slave)
        if self.output:
            self.output.close()

    def written(self):
        if not self.output:
            if not os.path.exists(self.audio):
                return 0
            self.output = open(self.audio, "rb")
        return os.fstat(self.output.fileno()).st_size

    def sound_after(self, offset, within=2.0):
        """When the first non-silent byte after offset appears in the output; None if it does not."""
        deadline = time.perf_counter() + within
        while time.perf_counter() < deadline:
            size = self.written()
            if size < offset:
                offset = 0  # the output reopened its file, emptied
            if size > offset:
                self.output.seek(offset)
                if any(self.output.read(size - offset)):
                    return time.perf_counter()
            time.sleep(0.0001)
        return None

    def quiet(self, frames_bytes=4096, within=3.0):
        """Waits until the output's last bytes are silence."""
        deadline = time.perf_counter() + within
        while time.perf_counter() < deadline:
            size = self.written()
            if size > frames_bytes:
                self.output.seek(size - frames_bytes)
                if not any(self.output.read(frames_bytes)):
                    return True
            time.sleep(0.005)
        return False

    def code_to_sound(self, code):
        self.quiet()
        offset = self.written()
        start = time.perf_counter()
        os.write(self.master, code.encode())
        heard = self.sound_after(offset)
        return None if heard is None else (heard - start) * 1000

    def warm_up(self):
        for _ in range(50):
            if self.code_to_sound("a") is not None:
                return True
        return False

    def cpu(self):
        """Processor time of all its threads, those that have ended included, in seconds."""
        with open(f"/proc/{self.process.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLOCK_TICK

    def cpu_and_wakeups(self, seconds):
        """CPU time and context switches a second over the next seconds."""
        cpu = self.cpu()
        switches = wakeups(self.process.pid, seconds)
        return self.cpu() - cpu, switches

    def memory_mb(self, field="VmRSS"):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith(field):
                    return int(line.split()[1]) / 1024
        return 0.0


def thread_switches(pid):
    switches = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as status:
                switches[task] = sum(int(line.split()[1]) for line in status if "ctxt_switches" in line)
        except FileNotFoundError:
            pass  # ended meanwhile
    return switches


def wakeups(pid, seconds):
    """Context switches a second over the next seconds, of all the process's threads. Threads are
    looked at every 50 ms, so that one ending in between (the audio output's, when released) still
    counts."""
    first = thread_switches(pid)
    last = dict(first)
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        time.sleep(0.05)
        last.update(thread_switches(pid))
    return sum(count - first.get(task, 0) for task, count in last.items()) / seconds


def keeping_up(folder, data):
    backlogs, peaks, alive = [], [], True
    for _ in range(RUNS):
        player = Running(folder)
        try:
            player.warm_up()
            for at in range(0, len(data), 4096):
                view = memoryview(data)[at:at + 4096]
                while view:
                    view = view[os.write(player.master, view):]
            last = time.perf_counter()
            while unread(player.slave) and time.perf_counter() - last < 10:
                time.sleep(0.0005)
            backlogs.append((time.perf_counter() - last) * 1000)
            peaks.append(player.memory_mb("VmHWM"))
            alive = alive and player.process.poll() is None and unread(player.slave) == 0
        finally:
            player.close()
    return backlogs, peaks, alive


def idle(folder, seconds=10):
    """CPU and wake-ups over 10 s: with the port open and nothing arriving; in the first 10 s after a
    sound ended, while the output is still held (3 s); and from 10 s after the sound, the goal's case."""
    quiet, after, later = [], [], []
    for _ in range(RUNS):
        player = Running(folder)
        try:
            time.sleep(2)
            quiet.append(player.cpu_and_wakeups(seconds))
            player.warm_up()
            player.quiet()
            after.append(player.cpu_and_wakeups(seconds))
            later.append(player.cpu_and_wakeups(seconds))
        finally:
            player.close()
    return quiet, after, later


def start_up(folder, runs=10):
    display = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    name = ":" + display.stdout.readline().decode().strip()
    shown, resident = [], []
    try:
        for _ in range(runs):
            start = time.perf_counter()
            player = Running(folder, extra_env={"DISPLAY": name, "QT_QPA_PLATFORM": "xcb"})
            try:
                while time.perf_counter() - start < 10:
                    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tavrino1.0$"],
                                           env=dict(os.environ, DISPLAY=name), capture_output=True).stdout
                    if found.strip():
                        break
                shown.append((time.perf_counter() - start) * 1000)
                time.sleep(1)
                resident.append(player.memory_mb())
            finally:
                player.close()
    finally:
        display.terminate()
        display.wait()
    return shown, resident


def plyfil_hold():
    out = subprocess.run([PLYFIL_BENCH, "--benchmark_repetitions=5", "--benchmark_format=csv"],
                         capture_output=True, text=True, env=dict(os.environ, SDL_AUDIODRIVER="dummy")).stdout
    runs = {}
    for line in out.splitlines():
        if line.startswith('"PlyFilHoldsTheWindowThread/') and "_" in line.split(",")[0]:
            name = line.split(",")[0].strip('"').split("/")[1]
            if name.endswith(("_mean", "_median", "_stddev", "_cv")):
                continue
            runs.setdefault(name, []).append(float(line.split(",")[2]))  # real time, in µs
    return runs


def write_tone(path, seconds, channels, frequency):
    """16-bit WAV at 48 kHz, written a piece at a time."""
    frames = int(seconds * 48000)
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(48000)
        for at in range(0, frames, 4800):
            piece = array.array("h")
            for i in range(at, min(frames, at + 4800)):
                piece.extend([int(12000 * math.sin(2 * math.pi * frequency * i / 48000))] * channels)
            out.writeframes(piece.tobytes())


SAID = {}  # what Tavrino wrote to standard error, by path and identity: the lines, and how many runs


def keep_said(label, player):
    if player.kind == "tavrino":
        lines, runs = SAID.get(label, (set(), 0))
        SAID[label] = (lines | set(player.said.splitlines()), runs + 1)


def path_latencies(folder, path_class, identity):
    """For each player, per run: p50 and p99 of code to sound, warm and cold; for Tavrino also of
    each sound's first play."""
    figures = {}
    for _ in range(PATH_RUNS):
        path = path_class(folder, identity)
        try:
            for kind in ("floor", "tavrino", "script"):
                player = players.Player(BUILD, kind, folder, path)
                try:
                    if not player.warm_up():
                        raise RuntimeError(f"no sound came from {NAMES[kind]} through {path.name}")
                    time.sleep(1)  # Tavrino decodes the folder meanwhile, at a low priority
                    runs = figures.setdefault(kind, {})
                    conditions = [("warm", WARM_CODES, WARM_APART, False), ("cold", COLD_CODES, COLD_APART, False)]
                    if kind == "tavrino":
                        conditions.insert(0, ("first", 0, WARM_APART, True))
                    for name, count, apart, first in conditions:
                        measured, missed = player.codes(count, apart, first)
                        if missed:
                            raise RuntimeError(f"{missed} codes made no sound from {NAMES[kind]} through {path.name}")
                        runs.setdefault(name, []).append((percentile(measured, 50), percentile(measured, 99)))
                finally:
                    player.close()
                    keep_said(f"{path.name} {identity.label}".strip(), player)
        finally:
            path.close()
    return figures


def path_rows(folder, path_class, identity):
    figures = path_latencies(folder, path_class, identity)
    name = f"{path_class.name} {identity.label}".strip()
    goals = True
    rows = []

    def at(kind, condition, p):
        return [run[p] for run in figures[kind][condition]]

    for condition, label in (("warm", f"warm (codes {WARM_APART} s apart)"),
                             ("cold", "cold (3.6 s apart: the output idle, corked on a server, closed on ALSA)")):
        for p, pname in ((0, "p50"), (1, "p99")):
            ours, script, floor = (statistics.median(at(k, condition, p)) for k in ("tavrino", "script", "floor"))
            goal = f"{ours / script:.2f} of the script" + (" (goal ≤ 0.5)" if goals else "")
            if p == 1:
                goal += f"; floor {signed(ours - floor)} ms" + (" (goal ≤ 4)" if goals else "")
            if p == 1 and condition == "cold":
                warm = statistics.median(at("tavrino", "warm", 1))
                goal += f"; warm p99 {signed(ours - warm)} ms (goal ≤ 2)"
            rows.append((f"1. {name}, {label}: code to sound, {pname}", spread(at("tavrino", condition, p), " ms"),
                         spread(at("script", condition, p), " ms"), spread(at("floor", condition, p), " ms"), goal))
    first = statistics.median(at("tavrino", "first", 1))
    repeat = statistics.median(at("tavrino", "warm", 1))
    rows.append((f"1. {name}, each sound's first play (warm): code to sound, p99", spread(at("tavrino", "first", 1), " ms"),
                 "", "", f"played before {signed(first - repeat)} ms" + (" (goal ≤ 1)" if goals else "")))
    return rows


def load_rows(folder, path_class, identity):
    """Gaps with every core running two busy processes: a 4 s sound kept in memory and a 40 s one
    streamed from its file (in memory for the script and the floor)."""
    sounds = os.path.join(folder, "load")
    if not os.path.isdir(sounds):
        os.makedirs(sounds)
        write_tone(os.path.join(sounds, "a.wav"), 0.05, 1, 440)
        write_tone(os.path.join(sounds, "m.wav"), 4, 1, 523)
        write_tone(os.path.join(sounds, "l.wav"), 40, 2, 330)  # 15 MB decoded: too long to keep
        for name in os.listdir(sounds):
            os.chmod(os.path.join(sounds, name), 0o644)
        os.chmod(sounds, 0o755)
    found = {}
    path = path_class(folder, identity)
    load = players.busy(2 * CORES)
    try:
        for kind in LOAD_PLAYERS:
            player = players.Player(BUILD, kind, sounds, path)
            try:
                if not player.warm_up():
                    raise RuntimeError(f"no sound came from {NAMES[kind]} under load")
                time.sleep(1)
                for code, seconds in (("m", 4), ("l", 40)):
                    mark = path.events.mark()
                    start = time.perf_counter()
                    os.write(player.master, code.encode())
                    on = path.events.wait_for("on", mark, 2, not_before=start - path.early)
                    if on:
                        end = players.sound_end(path.events, mark, on[1], seconds - 0.01, seconds + 10)
                        silences = players.gaps(path.events.since(mark), on[1], seconds - 0.01, end)
                    else:
                        silences = [seconds]
                    found[(kind, code)] = silences
                    time.sleep(0.5)  # the next sound after a pause, as a player meets codes
            finally:
                player.close()
                keep_said(f"{path.name} {identity.label}, under load".strip(), player)
    finally:
        for process in load:
            process.kill()
            process.wait()
        path.close()

    def cell(kind, code):
        if (kind, code) not in found:
            return "not measured"
        silences = found[(kind, code)]
        return f"{len(silences)}" + (f" (longest {max(silences) * 1000:.0f} ms)" if silences else "")

    busy_label = (f"{path_class.name} {identity.label}".strip() +
                  f", {2 * CORES} busy processes on {CORES} cores")
    return [(f"2. {busy_label}: silences of 5 ms or more in a 4 s sound kept in memory",
             cell("tavrino", "m"), cell("script", "m"), cell("floor", "m"), "goal 0"),
            (f"2. {busy_label}: silences of 5 ms or more in a 40 s sound streamed from its file",
             cell("tavrino", "l"), cell("script", "l") + ", from memory", cell("floor", "l") + ", from memory",
             "goal 0")]


def idle_rows(folder, path_class, identity):
    """A server's sink while Tavrino idles: one sound, then 12 s (the output idles 3 s after it,
    and the server suspends a sink 5 s after its last user has gone): the sink's state, Tavrino's
    streams in the mixer, and its wake-ups over the next 10 s."""
    path = path_class(folder, identity, record=False)
    try:
        player = players.Player(BUILD, "tavrino", folder, path)
        try:
            time.sleep(2)
            os.write(player.master, b"a")
            time.sleep(0.5)
            playing = path.pactl("list", "sinks", "short")
            time.sleep(12)
            sinks = path.pactl("list", "sinks", "short")
            streams = path.pactl("list", "sink-inputs")
            switches = wakeups(player.process.pid, 10)
            os.write(player.master, b"b")
            time.sleep(0.5)
            again = path.pactl("list", "sinks", "short")
        finally:
            player.close()
    finally:
        path.close()

    def state(listing):
        return next((line.split("\t")[4] for line in listing.splitlines() if "\tbench\t" in line), "?")

    ours = streams.count('application.name = "Tavrino"')
    corked = streams.count("Corked: yes")
    name = f"{path_class.name} {identity.label}".strip()
    return [(f"5. Idle on {name}, 12 s after a sound: the sink's state (pactl list sinks short)",
             f"{state(sinks)} (while playing: {state(playing)}; the next sound: {state(again)})", "", "",
             "goal SUSPENDED"),
            (f"5. Idle on {name}: Tavrino's streams in the mixer, corked", f"{ours}, {corked} corked", "", "",
             "goal 1"),
            (f"5. Idle on {name}, from 12 s after a sound: Tavrino's wake-ups", f"{switches:.1f} /s", "", "",
             "goal < 1 /s")]


def rest_rows(folder):
    rows = []
    for name, values in plyfil_hold().items():
        rows.append((f"3. PlyFil holds the window thread, {name.replace('_', ' ')}", spread(values, " µs"), "", "",
                     "goal < 1000 µs"))
    codes = bytes(random.choice(b"abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(10_000))
    for label, data in (("10,000 codes at once", codes), ("1 MB of random bytes", os.urandom(1 << 20))):
        backlog, peak, alive = keeping_up(folder, data)
        rows.append((f"4. {label}: backlog after the last byte", spread(backlog, " ms"), "", "", "goal < 100 ms"))
        rows.append((f"4. {label}: peak resident memory", spread(peak, " MB"), "", "",
                     "every byte read, running" if alive else "NOT ALL READ OR CRASHED"))
    quiet, after, later = idle(folder)
    for label, window, goal in (("port open, nothing arriving", quiet, True),
                                ("from 10 s after a sound ended", later, True),
                                ("the first 10 s after a sound (output held 3 s)", after, False)):
        rows.append((f"5. Idle, {label}: CPU time", spread([c * 1000 for c, _ in window], " ms", 0), "", "",
                     "goal: none to measure (10 ms ticks)" if goal else ""))
        rows.append((f"5. Idle, {label}: wake-ups", spread([w for _, w in window], " /s"), "", "",
                     "goal < 1 /s" if goal else ""))
    shown, resident = start_up(folder)
    rows.append(("6. Start-up: exec to window shown", spread(shown, " ms"), "", "", ""))
    rows.append(("6. Start-up: resident memory once running", spread(resident, " MB"), "", "", ""))
    return rows


def report(rows):
    """The table, of what was measured (all of it, unless a path failed on the way)."""
    print(f"Measured on {machine()}; code to sound: {PATH_RUNS} runs of {WARM_CODES} warm and {COLD_CODES} cold "
          f"codes each; the rest: {RUNS} runs.")
    print("Median (min–max) over the runs. The floor: the bench's minimal player, its output always open at "
          f"{players.FLOOR_PERIOD} frames, every sound in memory.\n")
    print("| Figure | Tavrino | Python script (pyserial + pygame) | Floor | Ratio or goal |")
    print("|---|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print("\nWhat Tavrino wrote to standard error:")
    for label, (lines, runs) in SAID.items():
        print(f"- {label} ({runs} runs): " + ("; ".join(sorted(lines)) if lines else "nothing"))


def main():
    folder = tempfile.mkdtemp(prefix="tavrino-bench-")
    try:
        subprocess.run([MAKE_TONES, folder, str(TONE_SECONDS)], check=True)
        for name in os.listdir(folder):
            os.chmod(os.path.join(folder, name), 0o644)
        os.chmod(folder, 0o755)  # the players may run as another user
        path_classes = [c for c in (paths.PipeWirePath, paths.PulsePath, paths.AlsaPath) if c.name in PATHS]
        user, root = paths.plain_user(), paths.as_root()
        identities = [user] + ([root] if user.name is not None and "root" in AS else [])
        if "user" not in AS:
            identities.remove(user)
        rows = []
        try:
            user.reach(os.path.join(folder, "programs"),
                       [*players.programs(BUILD).values(), paths.AlsaPath.card_library])
        except paths.Unreachable as why:
            # Said at once; the rest is measured as root, the idle rows among it.
            print(f"Not measured as {user.name}: {why}", file=sys.stderr, flush=True)
            rows.append((f"As {user.name}: not measured ({why})", "", "", "", ""))
            identities = [identity for identity in identities if identity is not user] or [root]
            user = root
        try:
            if "paths" in SECTIONS:
                for path_class in path_classes:
                    if not path_class.available():
                        rows.append((f"1. {path_class.name}: not measured ({path_class.missing})", "", "", "", ""))
                        continue
                    for identity in identities:
                        rows += path_rows(folder, path_class, identity)
            if "load" in SECTIONS:
                for path_class in path_classes:
                    if path_class.available():
                        for identity in identities:
                            rows += load_rows(folder, path_class, identity)
            if "idle" in SECTIONS:
                for path_class in path_classes:
                    if path_class.available() and path_class is not paths.AlsaPath:
                        rows += idle_rows(folder, path_class, user)
            if "rest" in SECTIONS:
                rows += rest_rows(folder)
            if "flood" in SECTIONS:
                rows += flood.rows(folder)
        finally:
            report(rows)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
