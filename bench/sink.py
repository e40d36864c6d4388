#!/usr/bin/python3
"""The bench's sound card: takes samples at 48 kHz and says, on standard output, when sound
starts, when it stops and where it broke up, in CLOCK_MONOTONIC seconds (Python's perf_counter).

  sink.py stream CHANNELS      reads 16-bit frames from standard input (a recorder's) as it comes
  sink.py timed PATH           reads pieces of 16-bit stereo, each with the time its first frame
                               plays, from the FIFO the bench's ALSA card writes (AlsaCard.cpp),
                               and plays each frame at its time; one that comes after it, as
                               silence (the card had already played past it)

Lines: "on T" (the first loud frame after quiet), "gap T SECONDS" (a silence inside a sound),
"off T" (quiet for 30 ms from T)."""

import array
import fcntl
import os
import struct
import sys
import time

RATE = 48000
BLOCK = RATE // 1000          # frames looked at together: a millisecond
LOUD = 0.002                  # of full scale: anything above this is sound
QUIET_ENDS = 0.030            # silence this long ends a sound
F_SETPIPE_SZ = 1031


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


def timed(path):
    listener = Listener(2, 2)
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    fcntl.fcntl(fd, F_SETPIPE_SZ, 1 << 20)  # the card's writer never waits on the listener
    header = struct.Struct("<dI")
    ring_frames = RATE  # a second ahead, more than any player's buffer
    ring = bytearray(4 * ring_frames)
    played = int(time.perf_counter() * RATE)  # frames are numbered by their time
    pending = b""
    while True:
        try:
            while True:
                got = os.read(fd, 1 << 16)
                if not got:
                    break
                pending += got
        except BlockingIOError:
            pass
        at = 0
        while len(pending) - at >= header.size:
            when, frames = header.unpack_from(pending, at)
            end = at + header.size + 4 * frames
            if len(pending) < end:
                break
            first = round(when * RATE)
            for frame in range(max(first, played), first + frames, 1024):  # what is late is not played
                upto = min(frame + 1024, first + frames)
                start = frame % ring_frames
                piece = pending[at + header.size + 4 * (frame - first):at + header.size + 4 * (upto - first)]
                room = min(len(piece), 4 * (ring_frames - start))
                ring[4 * start:4 * start + room] = piece[:room]
                ring[:len(piece) - room] = piece[room:]
            at = end
        pending = pending[at:]
        now = int(time.perf_counter() * RATE)
        if now > played:
            start, count = played % ring_frames, now - played
            upto = min(ring_frames, start + count)
            data = bytes(ring[4 * start:4 * upto]) + bytes(ring[:4 * (count - (upto - start))])
            ring[4 * start:4 * upto] = bytes(4 * (upto - start))
            ring[:4 * (count - (upto - start))] = bytes(4 * (count - (upto - start)))
            listener.heard(data, now / RATE)
            played = now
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
    if sys.argv[1] == "timed":
        timed(sys.argv[2])
    else:
        stream(int(sys.argv[2]))
