#!/usr/bin/python3
"""make bench ARCH=win64: code to sound of the Windows build under Wine, against its two peers
there, on one pseudo-terminal as COM1 and one recorded PulseAudio null sink, in one run:

- Tavrino: the build's tavrino.exe, or the one given (an installed one, with its DLLs beside it),
  started in the folder of sounds with its window on the session's display, as a user starts it;
- the winmm program (bench/WinmmPlayer.cpp): what one would write with winmm alone, each code's
  file handed to PlaySoundA(SND_ASYNC | SND_FILENAME) as it is read;
- the floor (bench/WasapiFloorPlayer.cpp): a WASAPI stream kept running, every tone in memory, what
  the stream holds dropped (Stop, Reset) and the tone started on the byte.

The session (scripts/wine_session.py) is a Wine prefix of the bench's own, COM1 mapped to a
pseudo-terminal, a PulseAudio server with a null sink and Xvfb. The sink's monitor is recorded in
1 ms pieces into the bench's card (sink.py), which dates each sound's first loud frame: code to
sound is from the byte written to the pseudo-terminal to that frame. These are Wine's figures on
Linux, not Windows': Wine's WASAPI and winmm both end in its PulseAudio driver.

Usage: wine_bench.py BUILD_DIR [TAVRINO_EXE]. BENCH_CODES, BENCH_COLD_CODES and BENCH_PATH_RUNS as
for bench.py; BENCH_WINE_PLAYERS=floor,winmm,tavrino picks who runs."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "scripts"))
import paths  # noqa: E402
import players  # noqa: E402
from figures import machine, percentile, signed, spread  # noqa: E402
from wine_session import SINK, WineSession  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
TAVRINO = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else os.path.join(BUILD, "app", "tavrino.exe")
PROGRAMS = {"tavrino": TAVRINO, "winmm": os.path.join(BUILD, "bench", "winmm_player.exe"),
            "floor": os.path.join(BUILD, "bench", "wasapi_floor_player.exe")}
MAKE_TONES = os.path.join(BUILD, "scripts", "tones", "make-tones.exe")
NAMES = {"tavrino": "Tavrino", "winmm": "the winmm program", "floor": "the floor"}
RUNS = int(os.environ.get("BENCH_PATH_RUNS", "2"))
WARM_CODES = int(os.environ.get("BENCH_CODES", "100"))
COLD_CODES = int(os.environ.get("BENCH_COLD_CODES", "8"))
KINDS = os.environ.get("BENCH_WINE_PLAYERS", "floor,winmm,tavrino").split(",")
TONE_SECONDS = 0.05
WARM_APART = 0.25
COLD_APART = 3.6  # Tavrino's output idles 3 s after a sound
PIECE_MS = 1  # the null sink renders, and its monitor hands on, pieces of this length


def prefix_dlls():
    """The cross-built libraries' DLL folder, as the build was configured with it."""
    with open(os.path.join(BUILD, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith("TAVRINO_WIN64_PREFIX:"):
                return os.path.join(line.split("=", 1)[1].strip(), "bin")
    raise RuntimeError(f"{BUILD} is not a win64 build: make bench ARCH=win64 makes one")


class Recording:
    """The session's null sink, heard by the bench's card from its monitor. The sink hands on
    each piece as it renders it and the card dates its frames back from when it arrives, so a
    sound may show as starting up to a piece before its code: known to within PIECE_MS."""
    early = 0.001 * (PIECE_MS + 1)

    def __init__(self, wine):
        self.recorder, self.card, self.events = paths.monitor_card(
            {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}, wine.pulse_server, f"{SINK}.monitor", PIECE_MS)

    def close(self):
        for process in (self.recorder, self.card):
            process.kill()
            process.wait()


class WinePlayer(players.Player):
    """One of the three, run under Wine in the folder of sounds, reading the session's COM1."""

    def __init__(self, wine, kind, folder, recording):
        self.kind, self.path = kind, recording
        self.master = wine.port(1).master
        self.errors = tempfile.TemporaryFile()
        self.process = wine.popen("wine", wine.windows_path(PROGRAMS[kind]), cwd=folder,
                                  stdout=subprocess.DEVNULL, stderr=self.errors)

    def close(self):
        self.end()  # the session's COM1 is not the player's to close


def measure(wine, folder, recording, figures, said):
    """One round: each player in turn, warm then cold; p50 and p99 of each, in figures."""
    for kind in KINDS:
        player = WinePlayer(wine, kind, folder, recording)
        try:
            if not player.warm_up():
                raise RuntimeError(f"no sound came from {NAMES[kind]} under Wine")
            time.sleep(1)  # Tavrino decodes the folder meanwhile
            for condition, count, apart in (("warm", WARM_CODES, WARM_APART), ("cold", COLD_CODES, COLD_APART)):
                measured, missed = player.codes(count, apart)
                if missed:
                    raise RuntimeError(f"{missed} codes made no sound from {NAMES[kind]} under Wine")
                figures.setdefault(kind, {}).setdefault(condition, []).append(
                    (percentile(measured, 50), percentile(measured, 99)))
        finally:
            player.close()
            said.setdefault(kind, set()).update(line for line in player.said.splitlines() if line.strip())


def rows(figures):
    def at(kind, condition, p):
        return [run[p] for run in figures.get(kind, {}).get(condition, [])]

    def cell(kind, condition, p):
        values = at(kind, condition, p)
        return spread(values, " ms") if values else "not measured"

    found = []
    for condition, label in (("warm", f"warm (codes {WARM_APART} s apart)"),
                             ("cold", f"cold ({COLD_APART} s apart: Tavrino's output idle)")):
        for p, pname in ((0, "p50"), (1, "p99")):
            goal = ""
            if p == 1 and all(at(k, condition, 1) for k in ("tavrino", "winmm", "floor")):
                ours, winmm, floor = (statistics.median(at(k, condition, 1)) for k in ("tavrino", "winmm", "floor"))
                goal = (f"winmm {signed(ours - winmm)} ms (goal below); floor {signed(ours - floor)} ms (goal ≤ 2): "
                        + ("met" if ours < winmm and ours - floor <= 2 else "MISSED"))
            found.append((f"Wine, {label}: code to sound, {pname}", cell("tavrino", condition, p),
                          cell("winmm", condition, p), cell("floor", condition, p), goal))
    return found


def versions(wine):
    """Wine's version (asked in the session, as every Wine command is) and the sound server's."""
    ours = wine.run("wine", "--version", stdout=subprocess.PIPE, text=True).stdout.strip()
    server = subprocess.run(["pulseaudio", "--version"], capture_output=True, text=True).stdout.strip()
    return f"{ours}, {server}"


def report(table, said, about):
    print(f"Measured under Wine on {machine()}; {about}; {RUNS} runs of {WARM_CODES} warm and {COLD_CODES} cold "
          f"codes for each player, one Wine session, COM1 on one pseudo-terminal, one recorded null sink "
          f"(monitor in {PIECE_MS} ms pieces).")
    print("Median (min–max) over the runs. Wine's figures on Linux, not Windows': winmm and WASAPI both end in "
          "Wine's PulseAudio driver.\n")
    print("| Figure | Tavrino | winmm program (PlaySoundA) | Floor (WASAPI, Reset) | Goal |")
    print("|---|---|---|---|---|")
    for row in table:
        print("| " + " | ".join(row) + " |")
    print("\nWhat each wrote to standard error:")
    for kind, lines in said.items():
        print(f"- {NAMES[kind]}: " + ("; ".join(sorted(lines)) if lines else "nothing"))


def main():
    global KINDS
    missing = [kind for kind in KINDS if not os.path.exists(PROGRAMS[kind])]
    if missing:
        for kind in missing:
            print(f"{NAMES[kind]} not measured: there is no {PROGRAMS[kind]}", file=sys.stderr, flush=True)
        KINDS = [kind for kind in KINDS if kind not in missing]
    folder = tempfile.mkdtemp(prefix="tavrino-wine-bench-")
    figures, said = {}, {}
    dlls = prefix_dlls()
    with WineSession(os.path.join(folder, "wine"), ports=[1], env={"WINEPATH": "Z:" + dlls.replace("/", "\\")},
                     say=lambda text: print(text, file=sys.stderr, flush=True)) as wine:
        sounds = os.path.join(folder, "sounds")
        os.makedirs(sounds)
        wine.run("wine", wine.windows_path(MAKE_TONES), wine.windows_path(sounds), str(TONE_SECONDS))
        about = versions(wine)
        recording = Recording(wine)
        try:
            for _ in range(RUNS):
                measure(wine, sounds, recording, figures, said)
        finally:
            recording.close()
            report(rows(figures), said, about)
    shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
