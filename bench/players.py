"""The players the bench compares, each started in a folder of sounds with COM1 on a fresh
pseudo-terminal and its audio sent down one of the paths (paths.py)."""

import math
import os
import random
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = os.path.join(HERE, "reference_player.py")
CODES = "bcdefghijklmnopqrstuvwxyz0123456789"  # 'a' is for the warm-up
FLOOR_PERIOD = 64  # frames: the shortest period that holds on both paths here


def programs(build):
    """What the players run, by kind."""
    return {"tavrino": os.path.join(build, "app", "tavrino"), "script": REFERENCE,
            "floor": os.path.join(build, "bench", "floor_player")}


class Player:
    """kind: "tavrino", "script" (pyserial + pygame) or "floor" (the bench's minimal player)."""

    def __init__(self, build, kind, folder, path):
        self.kind, self.path = kind, path
        self.master, self.slave = os.openpty()
        device = os.ttyname(self.slave)
        clear_stale_lock(device)
        path.identity.device(device)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TAVRINO_COM1=device, **path.env())
        program = programs(build)[kind]
        command = {"tavrino": [program], "script": ["/usr/bin/python3", program, device],
                   "floor": [program, device, str(FLOOR_PERIOD)]}[kind]
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(path.identity.command(command), cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self.errors)

    def end(self):
        """Ends it, as a user's task manager would; what it wrote to standard error, in said."""
        self.process.kill()
        self.process.wait()
        self.errors.seek(0)
        self.said = self.errors.read().decode(errors="replace")
        self.errors.close()

    def close(self):
        self.end()
        os.close(self.master)
        os.close(self.slave)

    def code_to_sound(self, code, within=2.0):
        """Milliseconds from writing the code to the card playing its first loud frame; None if it
        does not sound. The card must be quiet when it is called."""
        mark = self.path.events.mark()
        start = time.perf_counter()
        os.write(self.master, code.encode())
        heard = self.path.events.wait_for("on", mark, within, not_before=start - self.path.early)
        if heard is None:
            return None
        self.path.events.wait_for("off", mark, within)  # quiet again for the next one
        return max(0.0, heard[1] - start) * 1000  # a sound dated before its code started within the path's resolution

    def warm_up(self, tries=40):
        for _ in range(tries):
            if self.process.poll() is not None:  # could not be run (as the user), or failed: said at once
                self.errors.seek(0)
                said = self.errors.read().decode(errors="replace").strip()
                raise RuntimeError(f"{self.kind} ended with status {self.process.returncode} before it played: {said}")
            if self.code_to_sound("a", within=0.5) is not None:
                return True
        return False

    def codes(self, count, apart, first=False):
        """Code to sound for count codes, apart seconds after the one before. first: each code once,
        in a random order, so none has been played before."""
        order = random.sample(CODES, len(CODES)) if first else [random.choice(CODES) for _ in range(count)]
        measured = []
        for code in order:
            due = time.perf_counter() + apart
            time.sleep(max(0.0, due - time.perf_counter()) * random.uniform(0.9, 1.1))
            measured.append(self.code_to_sound(code))
        return [m for m in measured if m is not None], sum(m is None for m in measured)


def clear_stale_lock(device):
    """A serial lock file for a pseudo-terminal just made can only be left over from an earlier one
    of the same number, by a process that has ended: root's, a user may not remove, and would find
    the port "in use". The bench, as root, removes it as a reboot would."""
    lock = "/run/lock/LCK.." + device[len("/dev/"):].replace("/", "_")
    try:
        os.remove(lock)
    except (FileNotFoundError, PermissionError):
        pass


def silences(events, start, until, shortest=0.0):
    """The silences in a sound heard from start, from the card's events up to until: its breaks of
    shortest or more, and quiet of 30 ms or more, which shows as an end and a new start."""
    found = [e[2] for e in events if e[0] == "gap" and start < e[1] < until and e[2] >= shortest]
    ons = [e[1] for e in events if e[0] == "on" and start < e[1] < until]
    offs = [e[1] for e in events if e[0] == "off" and start < e[1]]
    for on in ons:
        before = [off for off in offs if off < on]
        if before:
            found.append(on - max(before))
    return found


def gaps(events, start, seconds, end=None):
    """Silences of 5 ms or more inside a sound heard from start for seconds, from the card's events:
    breaks inside it, and what is missing at its end if it stopped early. end: when the sound was
    heard to end (sound_end), None if it never was. A card plays late frames late, as a card does,
    so a sound that broke up ends after start + seconds by as long as its silences lasted."""
    found = silences(events, start, end if end is not None else start + seconds, 0.005)
    offs = [e[1] for e in events if e[0] == "off" and start < e[1]]
    last = offs[-1] if offs else start + seconds
    if end is None and last < start + seconds - 0.03:
        found.append(start + seconds - last)
    return found


def sound_end(events, mark, start, seconds, within):
    """When a sound heard from start for seconds ends: the first quiet once that much of it has
    been heard, less its silences. Waited for, not slept for: a sound that broke up ends that much
    later, and one looked at after a fixed time would show its last break as its end, the sound as
    cut short there. None if no such end comes within (seconds): it stopped early."""
    deadline = time.perf_counter() + within
    after = mark
    while True:
        off = events.wait_for("off", after, max(0.0, deadline - time.perf_counter()), not_before=start)
        if off is None:
            return None
        heard = events.since(mark)
        after = mark + heard.index(off) + 1
        silent = sum(silences(heard[:after - mark], start, math.inf))
        if off[1] - start - silent >= seconds - 0.03:
            return off[1]


def busy(processes):
    """Processes that keep a core each busy until they are killed."""
    return [subprocess.Popen(["/usr/bin/python3", "-c", "while True: pass"]) for _ in range(processes)]
