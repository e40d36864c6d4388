#!/usr/bin/python3
"""make bench: Tavrino measured from outside, on the real binary, with a pseudo-terminal as COM1
and SDL's disk audio driver, whose file shows when each sound's first samples were written.
Prints one table; every figure is the median of several runs, with their spread.
Usage: bench.py BUILD_DIR"""

import fcntl
import os
import platform
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

BUILD = os.path.abspath(sys.argv[1])
TAVRINO = os.path.join(BUILD, "app", "tavrino")
MAKE_TONES = os.path.join(BUILD, "scripts", "tones", "make-tones")
PLYFIL_BENCH = os.path.join(BUILD, "bench", "plyfil_bench")
REFERENCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference_player.py")
UNBUFFERED = os.path.join(BUILD, "bench", "libunbuffered_disk_audio.so")
PERIOD_MS = 512 / 48000 * 1000
RUNS = int(os.environ.get("BENCH_RUNS", "3"))
CODES = int(os.environ.get("BENCH_CODES", "200"))
TONE_SECONDS = 0.05
CLOCK_TICK = os.sysconf("SC_CLK_TCK")
DRIVER_PERIODS = []  # the disk driver's period as measured in each run, in ms


def unread(fd):
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


class Running:
    """A player started in a folder of tones, with COM1 on a fresh pseudo-terminal."""

    def __init__(self, folder, reference=False, extra_env=None):
        self.master, self.slave = os.openpty()
        self.device = os.ttyname(self.slave)
        where = "/dev/shm" if os.path.isdir("/dev/shm") else folder
        self.audio = os.path.join(where, f"tavrino-bench-{os.getpid()}-{id(self)}.raw")
        if os.path.exists(self.audio):
            os.remove(self.audio)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", SDL_AUDIODRIVER="disk",
                   SDL_DISKAUDIOFILE=self.audio, TAVRINO_COM1=self.device, LD_PRELOAD=UNBUFFERED)
        env.update(extra_env or {})
        command = ["/usr/bin/python3", REFERENCE, self.device] if reference else [TAVRINO]
        self.process = subprocess.Popen(command, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.output = None
        self.period = PERIOD_MS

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

    def next_period(self, within=1.0):
        """Waits, busily, for the moment the output hands over its next period; false if it does not."""
        size, deadline = self.written(), time.perf_counter() + within
        while self.written() == size:
            if time.perf_counter() > deadline:
                return False
        return True

    def period_ms(self, periods=50):
        """The output's period as the driver keeps it, measured."""
        self.next_period()
        start = time.perf_counter()
        for _ in range(periods):
            self.next_period()
        return (time.perf_counter() - start) * 1000 / periods

    def code_to_sound(self, code, prepare=None, phase=None):
        """Milliseconds from the code to its sound. With a phase (0 to 1), the code is written that
        far into the output's period; without one, at any point."""
        if prepare:
            prepare(code)
        self.quiet()
        if phase is None:
            time.sleep(random.uniform(0, PERIOD_MS / 1000))
        else:
            self.next_period()
            at = time.perf_counter() + phase * self.period / 1000
            while time.perf_counter() < at:
                pass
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

    def thread_switches(self):
        switches = {}
        for task in os.listdir(f"/proc/{self.process.pid}/task"):
            try:
                with open(f"/proc/{self.process.pid}/task/{task}/status") as status:
                    switches[task] = sum(int(line.split()[1]) for line in status if "ctxt_switches" in line)
            except FileNotFoundError:
                pass  # ended meanwhile
        return switches

    def cpu_and_wakeups(self, seconds):
        """CPU time and context switches a second over the next seconds. Threads are looked at every
        50 ms, so that one ending in between (the audio output's, released when idle) still counts."""
        cpu = self.cpu()
        first = self.thread_switches()
        last = dict(first)
        end = time.perf_counter() + seconds
        while time.perf_counter() < end:
            time.sleep(0.05)
            last.update(self.thread_switches())
        switches = sum(count - first.get(task, 0) for task, count in last.items())
        return self.cpu() - cpu, switches / seconds

    def memory_mb(self, field="VmRSS"):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith(field):
                    return int(line.split()[1]) / 1024
        return 0.0


def percentile(values, p):
    return statistics.quantiles(values, n=100, method="inclusive")[p - 1]


def spread(values, unit="", digits=1):
    return f"{statistics.median(values):.{digits}f}{unit} ({min(values):.{digits}f}–{max(values):.{digits}f})"


def latencies(folder, reference=False, first_play=False, after_idle=False):
    """p50 and p99 of code to sound, over CODES codes, for each of RUNS runs. After idle: each code
    comes once the audio output has been let go (3 s), fewer of them."""
    p50s, p99s = [], []
    touch = (lambda code: os.utime(os.path.join(folder, code + ".wav"))) if first_play else None
    if after_idle:
        touch = lambda code: time.sleep(3.5)  # noqa: E731
    codes = "bcdefghijklmnopqrstuvwxyz0123456789"
    for _ in range(RUNS):
        player = Running(folder, reference)
        try:
            if not player.warm_up():
                raise RuntimeError("no sound came from " + ("the script" if reference else "tavrino"))
            for code in codes:  # every sound played once: from here on, played before
                player.code_to_sound(code)
            if after_idle:  # the output is closed: it has no period to follow
                measured = [player.code_to_sound(random.choice(codes), touch) for _ in range(10)]
            else:
                # The codes arrive at points spread evenly over the output's period, in a random order,
                # the same points for every player: so that the figures differ by what the players do.
                player.period = player.period_ms()
                DRIVER_PERIODS.append(player.period)
                phases = [(i + 0.5) / CODES for i in range(CODES)]
                random.shuffle(phases)
                measured = [player.code_to_sound(random.choice(codes), touch, phase) for phase in phases]
            measured = [m for m in measured if m is not None]
            p50s.append(percentile(measured, 50))
            p99s.append(percentile(measured, 99))
        finally:
            player.close()
    return p50s, p99s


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


def machine():
    model = "unknown processor"
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{model}, {os.cpu_count()} cores, Linux {platform.release()}"


def main():
    folder = tempfile.mkdtemp(prefix="tavrino-bench-")
    try:
        subprocess.run([MAKE_TONES, folder, str(TONE_SECONDS)], check=True)
        rows = []
        ours50, ours99 = latencies(folder)
        first50, first99 = latencies(folder, first_play=True)
        idle50, idle99 = latencies(folder, after_idle=True)
        ref50, ref99 = latencies(folder, reference=True)
        rows.append(("1. Code to sound, played before, p50", spread(ours50, " ms", 2), spread(ref50, " ms", 2),
                     f"{statistics.median(ours50) / statistics.median(ref50):.2f}"))
        rows.append(("1. Code to sound, played before, p99", spread(ours99, " ms", 2), spread(ref99, " ms", 2),
                     f"{statistics.median(ours99) / statistics.median(ref99):.2f}; goal ≤ {PERIOD_MS + 1:.1f} ms"))
        rows.append(("1. Code to sound, first play, p50", spread(first50, " ms", 2), "", ""))
        rows.append(("1. Code to sound, first play, p99", spread(first99, " ms", 2), "", ""))
        rows.append(("1. Code to sound, output let go first (3.5 s idle), p50", spread(idle50, " ms"), "", ""))
        rows.append(("1. Code to sound, output let go first, p99 of 10 codes", spread(idle99, " ms"), "", ""))
        for name, values in plyfil_hold().items():
            rows.append((f"2. PlyFil holds the window thread, {name.replace('_', ' ')}", spread(values, " µs"), "",
                         "goal < 1000 µs"))
        codes = bytes(random.choice(b"abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(10_000))
        backlog, peak, alive = keeping_up(folder, codes)
        rows.append(("3. 10,000 codes at once: backlog after the last byte", spread(backlog, " ms"), "",
                     "goal < 100 ms"))
        rows.append(("3. 10,000 codes at once: peak resident memory", spread(peak, " MB"), "",
                     "every byte read, running" if alive else "NOT ALL READ OR CRASHED"))
        backlog, peak, alive = keeping_up(folder, os.urandom(1 << 20))
        rows.append(("3. 1 MB of random bytes: backlog after the last byte", spread(backlog, " ms"), "",
                     "goal < 100 ms"))
        rows.append(("3. 1 MB of random bytes: peak resident memory", spread(peak, " MB"), "",
                     "every byte read, running" if alive else "NOT ALL READ OR CRASHED"))
        quiet, after, later = idle(folder)
        for label, window, goal in (("port open, nothing arriving", quiet, True),
                                    ("from 10 s after a sound ended", later, True),
                                    ("the first 10 s after a sound (output held 3 s)", after, False)):
            rows.append((f"4. Idle, {label}: CPU time", spread([c * 1000 for c, _ in window], " ms", 0), "",
                         "goal: none to measure (10 ms ticks)" if goal else ""))
            rows.append((f"4. Idle, {label}: wake-ups", spread([w for _, w in window], " /s"), "",
                         "goal < 1 /s" if goal else ""))
        shown, resident = start_up(folder)
        rows.append(("5. Start-up: exec to window shown", spread(shown, " ms"), "", ""))
        rows.append(("5. Start-up: resident memory once running", spread(resident, " MB"), "", ""))

        print(f"Measured on {machine()}; {RUNS} runs, {CODES} codes a run; audio period {PERIOD_MS:.1f} ms, "
              f"which the disk driver keeps as {spread(DRIVER_PERIODS, ' ms', 2)}.")
        print("Median (min–max) over the runs.\n")
        print("| Figure | Tavrino | Python script (pyserial + pygame) | Ratio or goal |")
        print("|---|---|---|---|")
        for row in rows:
            print("| " + " | ".join(row) + " |")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
