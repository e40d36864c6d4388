"""The real audio paths the bench measures on, each ending in the bench's own sound card
(sink.py), which says when sound starts, stops and breaks up:

- ALSA: the players' default device, routed by an ALSA configuration of the bench's own to a
  device that plays at the clock's pace over the buffer the player asks for, as a card does
  (AlsaCard.cpp), and passes each piece on to the card with the time it plays;
- PulseAudio: a server of the bench's own, at real-time priority as desktops run it, with a null
  sink whose monitor is recorded in 5 ms pieces;
- PipeWire, where it is installed: a session of the bench's own (its own D-Bus session bus,
  pipewire, wireplumber and pipewire-pulse, the server most desktops now run for PulseAudio
  programs), with a null sink recorded in the same way."""

import grp
import os
import pwd
import shutil
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SINK = [sys.executable if sys.executable else "/usr/bin/python3", os.path.join(HERE, "sink.py")]
COPY_FOR_USER = os.path.join(os.path.dirname(HERE), "scripts", "copy-for-user")


class Unreachable(Exception):
    """The user cannot reach the copies of what it runs: why, and what to do."""


class Identity:
    """Who the players run as, with the sound server of their session: a plain user in the dialout
    group, as on a desktop (run through runuser when the bench runs as root), or the bench's own
    user (name None)."""

    def __init__(self, name=None):
        self.name = name
        self.label = "" if name is None else f"as {name}"
        self.copies = {}

    def reach(self, folder, files):
        """Copies in folder of the files the user runs or loads (copy-for-user): the build and
        the source may be in a home that only its owner may enter. Raises Unreachable, saying
        why, where the user cannot reach the copies either."""
        if self.name is None:
            return
        done = subprocess.run([COPY_FOR_USER, self.name, folder, *files], capture_output=True, text=True)
        if done.returncode != 0:
            raise Unreachable(done.stderr.strip().removeprefix("skipped: ")
                              or f"copy-for-user ended with status {done.returncode}")
        self.copies = {file: os.path.join(folder, os.path.basename(file)) for file in files}

    def reachable(self, path):
        """The user's copy of path, where reach() made one."""
        return self.copies.get(path, path)

    def command(self, argv):
        """A player's command line: as the user, allowed no real-time priority of its own."""
        argv = [self.reachable(argument) for argument in argv]
        if self.name is None:
            return argv
        limit = ["prlimit", "--rtprio=0:0", "--"]
        entry = pwd.getpwnam(self.name)
        groups = f"{entry.pw_gid},{grp.getgrnam('dialout').gr_gid}"
        return [*limit, "setpriv", f"--reuid={entry.pw_uid}", f"--regid={entry.pw_gid}", f"--groups={groups}", "--",
                *argv]

    def own(self, path):
        """A folder or file of the user's, as their home and runtime folder are."""
        if self.name is not None:
            entry = pwd.getpwnam(self.name)
            os.chown(path, entry.pw_uid, entry.pw_gid)

    def home(self, folder):
        """A home folder of the user's in folder, which is also their runtime folder."""
        home = os.path.join(folder, "home")
        os.makedirs(home, mode=0o700, exist_ok=True)
        self.own(home)
        return home

    def device(self, path):
        """A serial device as the system makes one: root's, read and written by the dialout group."""
        if self.name is not None:
            os.chown(path, 0, grp.getgrnam("dialout").gr_gid)
            os.chmod(path, 0o660)


def as_root():
    return Identity()


def plain_user():
    """The user the players run as when the bench runs as root: BENCH_USER, nobody by default."""
    return Identity(os.environ.get("BENCH_USER", "nobody")) if os.geteuid() == 0 else Identity()


class Events:
    """What the card said, as (kind, time, seconds) tuples, gathered from its output as it comes."""

    def __init__(self, stream):
        self.events = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            words = line.split()
            with self.changed:
                self.events.append((words[0], float(words[1]), float(words[2]) if len(words) > 2 else 0.0))
                self.changed.notify_all()

    def mark(self):
        with self.changed:
            return len(self.events)

    def wait_for(self, kind, after_mark, within, not_before=0.0):
        """The first event of this kind since the mark, at not_before or later; None if none comes."""
        deadline = time.perf_counter() + within
        with self.changed:
            while True:
                for event in self.events[after_mark:]:
                    if event[0] == kind and event[1] >= not_before:
                        return event
                left = deadline - time.perf_counter()
                if left <= 0:
                    return None
                self.changed.wait(left)

    def since(self, after_mark):
        with self.changed:
            return list(self.events[after_mark:])


def monitor_card(env, server, monitor, piece_ms):
    """The card, fed from a sound server's sink monitor, recorded in pieces of piece_ms: the
    recorder, the card, and the card's Events."""
    recorder = subprocess.Popen(
        ["parec", "--raw", "--format=s16le", "--rate=48000", "--channels=2", f"--latency-msec={piece_ms}",
         "-d", monitor], env=dict(env, PULSE_SERVER=server), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    card = subprocess.Popen(SINK + ["stream", "2"], stdin=recorder.stdout, stdout=subprocess.PIPE, text=True)
    recorder.stdout.close()
    return recorder, card, Events(card.stdout)


class AlsaPath:
    name = "ALSA"
    early = 0.0  # the card stamps each frame as it plays it
    missing = ""
    card_library = None  # the card's ALSA plug-in, built with the bench (AlsaCard.cpp)

    @classmethod
    def available(cls):
        return True

    def __init__(self, folder, identity):
        self.identity = identity
        self.folder = os.path.join(folder, "alsa-path")
        os.makedirs(self.folder)
        os.chmod(self.folder, 0o755)
        self.fifo = os.path.join(self.folder, "card")
        os.mkfifo(self.fifo)
        identity.device(self.fifo)  # a sound card's device is the audio group's; here the player's
        # The user's home, with their runtime folder and their ALSA configuration in it.
        self.home = identity.home(self.folder)
        os.makedirs(os.path.join(self.home, ".config", "alsa"))
        # Whatever a player asks for, converted to what the card takes: 16-bit stereo at 48 kHz,
        # over the buffer and periods the player asks for, as a card's would be.
        with open(os.path.join(self.home, ".config", "alsa", "asoundrc"), "w") as conf:
            conf.write(f"""pcm_type.benchcard {{
  lib "{identity.reachable(self.card_library)}"
}}
pcm.!default {{
  type plug
  slave.pcm "benchcard"
}}
pcm.benchcard {{
  type benchcard
  file "{self.fifo}"
}}
""")
        for where, _, files in os.walk(self.home):
            identity.own(where)
            for name in files:
                identity.own(os.path.join(where, name))
        self.card = subprocess.Popen(SINK + ["timed", self.fifo], stdout=subprocess.PIPE, text=True)
        self.events = Events(self.card.stdout)

    def env(self):
        return {"SDL_AUDIODRIVER": "alsa", "HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                "XDG_RUNTIME_DIR": self.home}

    def close(self):
        self.card.kill()
        self.card.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class PulsePath:
    name = "PulseAudio"
    # The null sink hands its monitor a piece of up to 5 ms as the piece begins to play, and the
    # card dates the piece's frames back from when it arrives: a frame can be dated up to a piece
    # before the sink's clock plays it. So a sound may show as starting up to 6 ms before its code
    # was written, and on this path code to sound is known to within 5 ms, not better.
    early = 0.006
    missing = "pulseaudio is not installed"

    @classmethod
    def available(cls):
        return shutil.which("pulseaudio") is not None

    def __init__(self, folder, identity, record=True):
        """record: the card, fed from the sink's monitor; without it the sink is left idle, and
        the server suspends it 5 s after its last user has gone, as desktops run it."""
        self.identity = identity
        self.folder = os.path.join(folder, "pulse-path")
        os.makedirs(os.path.join(self.folder, "server"), mode=0o755, exist_ok=True)
        self.home = identity.home(self.folder)
        self.socket = os.path.join(self.folder, "server", "native")
        env = dict(os.environ, HOME=os.path.dirname(self.socket), XDG_RUNTIME_DIR=os.path.dirname(self.socket))
        # At real-time priority, as desktops run it (here RealtimeKit is not on the bench's buses,
        # and no user is allowed an rtprio limit, so the server runs as the bench, not as the
        # player); its socket open to the player.
        realtime = ["--realtime=yes", "--high-priority=yes"] if os.geteuid() == 0 else []
        self.server = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--system=no",
             "--log-target=file:/dev/null", *realtime,
             "-L", "module-null-sink sink_name=bench rate=48000 channels=2",
             *([] if record else ["-L", "module-suspend-on-idle"]),
             "-L", f"module-native-protocol-unix auth-anonymous=1 socket={self.socket}"],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, umask=0)
        deadline = time.perf_counter() + 10
        while not os.path.exists(self.socket):
            if time.perf_counter() > deadline or self.server.poll() is not None:
                raise RuntimeError("the bench's PulseAudio server did not start")
            time.sleep(0.01)
        if record:
            self.record(env)

    def record(self, env):
        """The card, fed from the server's sink monitor in 5 ms pieces."""
        self.recorder, self.card, self.events = monitor_card(env, "unix:" + self.socket, "bench.monitor", 5)

    def env(self):
        """The session's, as a desktop's programs have it: they find the server in the runtime folder."""
        return {"SDL_AUDIODRIVER": "pulseaudio", "HOME": self.home, "XDG_RUNTIME_DIR": self.home,
                "PULSE_SERVER": "unix:" + self.socket}

    def pactl(self, *arguments):
        return subprocess.run(["pactl", "--server", "unix:" + self.socket, *arguments], capture_output=True,
                              text=True).stdout

    def close(self):
        for process in (getattr(self, "recorder", None), getattr(self, "card", None), self.server):
            if process:
                process.kill()
                process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class PipeWirePath(PulsePath):
    name = "PipeWire"
    PROGRAMS = ("dbus-daemon", "pipewire", "wireplumber", "pipewire-pulse")
    missing = "pipewire, wireplumber and pipewire-pulse are not installed: scripts/install-deps bench"

    @classmethod
    def available(cls):
        return all(shutil.which(program) for program in cls.PROGRAMS)

    def __init__(self, folder, identity, record=True):
        self.identity = identity
        self.folder = os.path.join(folder, "pipewire-path")
        os.makedirs(os.path.join(self.folder, "server"), mode=0o755, exist_ok=True)
        self.home = identity.home(self.folder)
        self.socket = os.path.join(self.folder, "server", "pulse", "native")
        env = dict(os.environ, HOME=os.path.dirname(os.path.dirname(self.socket)),
                   XDG_RUNTIME_DIR=os.path.dirname(os.path.dirname(self.socket)))
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             env=env, capture_output=True, text=True, check=True).stdout.split()
        self.bus_pid = int(bus[1])
        self.bus = bus[0]
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        self.servers = []
        for program in self.PROGRAMS[1:]:
            self.servers.append(subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,
                                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, umask=0))
        deadline = time.perf_counter() + 10
        pactl = ["pactl", "--server", "unix:" + self.socket]
        while subprocess.run(pactl + ["info"], capture_output=True).returncode != 0:
            if time.perf_counter() > deadline:
                self.close()
                raise RuntimeError("the bench's PipeWire session did not start")
            time.sleep(0.05)
        subprocess.run(pactl + ["load-module", "module-null-sink", "sink_name=bench", "rate=48000", "channels=2"],
                       capture_output=True, check=True)
        os.chmod(os.path.dirname(self.socket), 0o755)  # pipewire-pulse keeps its folder to itself
        os.chmod(self.socket, 0o777)
        if record:  # without, wireplumber suspends the idle sink after 5 s
            self.record(env)

    def close(self):
        for process in [getattr(self, "recorder", None), getattr(self, "card", None), *reversed(self.servers)]:
            if process:
                process.kill()
                process.wait()
        os.kill(self.bus_pid, 9)
        shutil.rmtree(self.folder, ignore_errors=True)
