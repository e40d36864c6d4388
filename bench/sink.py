#!/usr/bin/python3
"""The bench's sound card: takes samples at 48 kHz and says, on standard output, when sound
starts, when it stops and where it broke up, in CLOCK_MONOTONIC seconds (Python's perf_counter).

  sink.py fifo PATH CHANNELS   reads 32-bit frames from the FIFO, and plays them at the card's
                               pace; what is not there in time is played as silence
  sink.py stream CHANNELS      reads 16-bit frames from standard input (a recorder's) as it comes

Lines: "on T" (the first loud frame after quiet), "gap T SECONDS" (a silence inside a sound),
"off T" (quiet for 30 ms from T)."""

import array
import fcntl
import os
import sys
import time

RATE = 48000
BLOCK = RATE // 1000          # frames looked at together: a millisecond
LOUD = 0.002                  # of full scale: anything above this is sound
QUIET_ENDS = 0.030            # silence this long ends a sound
F_SETPIPE_SZ = 1031
PAGE = 4096


class Listener:
    def __init__(self, channels, width):
        self.channels, self.width = channels, width
        self.loud = int(LOUD * (1 << (8 * width - 1)))
        self.sounding = False
        self.silent_since = None
        self.carry = b""

    def say(self, *words):
        sys.stdout.write(" ".join(f"{w:.6f}" if isinstance(w, float) else str(w) for w in words) + "\n")
        sys.stdout.flush()

    def heard(self, data, end):
        """data: frames whose last was played at end."""
        data = self.carry + data
        frame_bytes = self.width * self.channels
        usable = len(data) - len(data) % frame_bytes
        self.carry = data[usable:]
        samples = array.array("h" if self.width == 2 else "i", data[:usable])[0::self.channels]
        start = end - len(samples) / RATE
        for at in range(0, len(samples), BLOCK):
            block = samples[at:at + BLOCK]
            when = start + at / RATE
            loud = max(block) > self.loud or min(block) < -self.loud
            if loud and not self.sounding:
                first = next(i for i, s in enumerate(block) if abs(s) > self.loud)
                self.say("on", when + first / RATE)
                self.sounding, self.silent_since = True, None
            elif loud and self.silent_since is not None:
                self.say("gap", self.silent_since, when - self.silent_since)
                self.silent_since = None
            elif not loud and self.sounding:
                if self.silent_since is None:
                    self.silent_since = when
                elif when + len(block) / RATE - self.silent_since >= QUIET_ENDS:
                    self.say("off", self.silent_since)
                    self.sounding, self.silent_since = False, None


def paced(path, channels):
    listener = Listener(channels, 4)
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    # The card's buffer: the pipe's one page (the least a pipe holds) and two pages of its own. A
    # writer waits until a page has been read whole, so the card takes pages as soon as it has room
    # for them, and plays what it holds at its pace; only what it does not hold in time is silence.
    # With 16 channels of 32 bits a page is 64 frames: the three hold 4 ms.
    fcntl.fcntl(fd, F_SETPIPE_SZ, PAGE)
    frame_bytes = 4 * channels
    start = time.perf_counter()
    played = 0
    held = b""
    while True:
        try:
            while len(held) + PAGE <= 3 * PAGE:
                got = os.read(fd, PAGE)
                if not got:
                    break
                held += got
        except BlockingIOError:
            pass
        now = time.perf_counter()
        due = int((now - start) * RATE) - played
        if due > 0:
            take = held[:due * frame_bytes]
            held = held[len(take):]
            listener.heard(take + bytes(due * frame_bytes - len(take)), now)  # late frames: silence
            played += due
        time.sleep(0.0005)


def stream(channels):
    listener = Listener(channels, 2)
    source = sys.stdin.buffer.raw
    while True:
        data = source.read(4096)
        if not data:
            return
        listener.heard(data, time.perf_counter())


if __name__ == "__main__":
    try:  # a card keeps its pace whatever the machine is doing
        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(20))
    except PermissionError:
        pass
    if sys.argv[1] == "fifo":
        paced(sys.argv[2], int(sys.argv[3]))
    else:
        stream(int(sys.argv[2]))
