#!/usr/bin/python3
"""The flood under load: 1 MB of random bytes sent 1 s after start, on a machine with every core
busy (2 busy processes per core), and on 2 cores with 4 busy processes on them. A stall is 2 s in
which Tavrino reads nothing; a stalled run is ended there. Each run's program is ended with SIGTERM
(every other run) or SIGKILL (the rest), and the next run's program is started on the same port at
once, without waiting for the last one to exit: a start that does not open the port is counted too.

Usage: flood.py BUILD_DIR [RUNS]  (200 runs of each load unless given)
FLOOD_LOADS=all,two picks the loads; FLOOD_LANES_ALL and FLOOD_LANES_TWO how many programs, each on
a port of its own, are flooded side by side under each load (5 and 1: the whole machine is held
busy for as short a time as 200 runs allow; on 2 cores one program, as the load is defined).
TAVRINO=path measures another binary than BUILD_DIR's."""

import fcntl
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

BUILD = os.path.abspath(sys.argv[1])
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 200
TAVRINO = os.environ.get("TAVRINO", os.path.join(BUILD, "app", "tavrino"))
MAKE_TONES = os.path.join(BUILD, "scripts", "tones", "make-tones")
FLOOD_BYTES = 1 << 20
AFTER_START = 1.0
STALL = 2.0
OPEN_WITHIN = 30.0


def unread(fd):
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


def has_open(pid, device):
    """Whether the process has the device open: seen from outside, in its descriptors."""
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}") == device:
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


class Lane:
    """One port and the programs started on it one after another."""

    def __init__(self, folder, cores, runs):
        self.folder, self.cores, self.runs = folder, cores, runs
        self.master, self.slave = os.openpty()
        self.device = os.ttyname(self.slave)
        os.set_blocking(self.master, False)
        self.results = []  # per run: (ended_by, opened_after_s or None, "read" | "stall")
        self.refusals = []  # what a start that did not open the port said
        self.reapers = []

    def start(self):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", SDL_AUDIODRIVER="dummy", TAVRINO_COM1=self.device)
        cores = self.cores
        return subprocess.Popen([TAVRINO], cwd=self.folder, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                preexec_fn=(lambda: os.sched_setaffinity(0, cores)) if cores else None)

    def start_after(self, previous):
        """A program started on the port, with the one before it (ended just now) reaped as a
        supervisor would, meanwhile; and how long it took to open the port (None: it did not)."""
        program = self.start()
        started = time.perf_counter()
        if previous and previous.returncode is None:
            reaper = threading.Thread(target=previous.communicate)
            reaper.start()
            self.reapers.append(reaper)
        opened = None
        while time.perf_counter() - started < OPEN_WITHIN and program.poll() is None:
            if has_open(program.pid, self.device):
                opened = time.perf_counter() - started
                break
            time.sleep(0.005)
        if opened is not None:
            time.sleep(max(0.0, started + AFTER_START - time.perf_counter()))
        return program, opened

    def flood(self, data):
        """'read' once every byte has been read, 'stall' after STALL s in which none was."""
        written, consumed, progress = 0, 0, time.perf_counter()
        while True:
            if written < len(data):
                try:
                    written += os.write(self.master, data[written:written + 4096])
                except BlockingIOError:
                    pass
            now_consumed = written - unread(self.slave)
            now = time.perf_counter()
            if now_consumed > consumed:
                consumed, progress = now_consumed, now
            if written == len(data) and consumed == written:
                return "read"
            if now - progress > STALL:
                return "stall"
            time.sleep(0.0005)

    def run(self):
        previous, ended_by = None, None
        for index in range(self.runs):
            program, opened = self.start_after(previous)
            self.results.append((ended_by, opened, None))
            if opened is None:  # refused: once the last one has gone, started again to be flooded
                program.kill()
                self.refusals.append(program.communicate()[1].decode(errors="replace").strip().splitlines()[-1:])
                if previous:
                    previous.wait()
                program, opened = self.start_after(None)
            if opened is not None:
                self.results[-1] = (ended_by, self.results[-1][1], self.flood(os.urandom(FLOOD_BYTES)))
            ended_by = signal.SIGTERM if index % 2 == 0 else signal.SIGKILL
            if program.poll() is None:
                program.send_signal(ended_by)
            previous = program
        if previous:
            previous.kill()
            previous.communicate()
        for reaper in self.reapers:
            reaper.join()
        os.close(self.master)
        os.close(self.slave)


def series(folder, load, runs, lanes):
    """runs of the flood under the load ("all" or "two"), on lanes ports side by side."""
    allowed = sorted(os.sched_getaffinity(0))
    if load == "all":  # all the cores the bench may use (taskset), not all the machine's
        cores, busy = None, 2 * len(allowed)
    else:
        cores, busy = set(allowed[:2]), 4
    hogs = [subprocess.Popen(["/usr/bin/python3", "-c", "while True: pass"],
                             preexec_fn=(lambda: os.sched_setaffinity(0, cores)) if cores else None)
            for _ in range(busy)]
    try:
        lanes = [Lane(folder, cores, runs // lanes + (i < runs % lanes)) for i in range(lanes)]
        threads = [threading.Thread(target=lane.run) for lane in lanes]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        for hog in hogs:
            hog.kill()
            hog.wait()
    return [result for lane in lanes for result in lane.results], [said for lane in lanes for said in lane.refusals]


def label(load):
    if load == "all":
        cores = len(os.sched_getaffinity(0))
        return f"every core busy ({2 * cores} busy processes on {cores} cores)"
    return "2 cores, 4 busy processes on them"


def rows(folder, runs=RUNS, loads=None):
    loads = loads or os.environ.get("FLOOD_LOADS", "all,two").split(",")
    lanes = {"all": int(os.environ.get("FLOOD_LANES_ALL", "5")), "two": int(os.environ.get("FLOOD_LANES_TWO", "1"))}
    out = []
    for load in loads:
        results, refusals = series(folder, load, runs, lanes[load])
        for said in sorted(set(" ".join(r) for r in refusals)):
            print(f"refused under {label(load)}: {said}", file=sys.stderr)
        flooded = [outcome for _, _, outcome in results if outcome]
        stalls = flooded.count("stall")
        out.append((f"4. 1 MB of random bytes 1 s after start, {label(load)}: runs that stalled (2 s with nothing read)",
                    f"{stalls} of {len(flooded)}", "", "", "goal 0 of 200"))
        for signum, name in ((signal.SIGTERM, "SIGTERM"), (signal.SIGKILL, "SIGKILL")):
            restarts = [opened for ended_by, opened, _ in results if ended_by == signum]
            refused = sum(opened is None for opened in restarts)
            times = [opened * 1000 for opened in restarts if opened is not None]
            timing = f"; port open {statistics.median(times):.0f} ms after start (max {max(times):.0f})" if times else ""
            out.append((f"4. Same load: a start right after the last program's {name} opens the port",
                        f"{len(restarts) - refused} of {len(restarts)}{timing}", "", "", "goal: all"))
    return out


def main():
    folder = tempfile.mkdtemp(prefix="tavrino-flood-")
    try:
        subprocess.run([MAKE_TONES, folder, "0.05"], check=True)
        print("| Figure | Tavrino | | | Goal |")
        print("|---|---|---|---|---|")
        for row in rows(folder):
            print("| " + " | ".join(row) + " |", flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
