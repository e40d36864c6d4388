"""A Windows of the caller's own under Wine, for make package-check ARCH=win64, the Windows tests and
the bench: a 64-bit Wine prefix made afresh, serial ports COMn on pseudo-terminals, a PulseAudio
server of its own whose null sink can be recorded, and an Xvfb display. Everything it starts is
ended when the session ends, Wine's server included.

    with WineSession(work, ports=[1]) as wine:
        wine.run("wine", "C:\\\\setup.exe", "/S")
        program = wine.popen("wine", "C:\\\\Tavrino\\\\tavrino.exe", cwd=sounds)
        wine.port(1).write(b"a")
        window = wine.wait_for_window("Tavrino1.0")

Every Wine command goes through run() or popen() (or command()): they give it the session's
environment and a mount namespace in which the machine's serial devices are /dev/null. Wine
maps each /dev/ttyS*, ttyUSB* and ttyACM* it finds to the first COMn free of the registry's
HKLM\\Software\\Wine\\Ports. The session gives COM1 to COM255 there, each to a pseudo-terminal of
its own or to nothing, so the machine's devices could only land on COM256, which the registry
cannot hold; and there they are /dev/null. Here /dev/ttyS0 is the kernel console: no Windows
program must ever open it.

The build's tests go through the same: scripts/wine-run runs
    python3 scripts/wine_session.py --in-build DLLFOLDER PROGRAM [ARGUMENT...]
which runs PROGRAM, with the DLLs of DLLFOLDER, in the build folder's own prefix (made once, the
same way, every COMn mapped to nothing) and behind the same mount namespace; a test that needs a
port or a sound server maps them with map_ports() and SoundServer.

From a shell or a test driver: a session made, COMMAND run in it, everything ended after:
    python3 scripts/wine_session.py WORK [--ports 1,3] [--null-modem 8,9] [--record FILE] -- COMMAND...
Without COMMAND it prints what the session is, for a look by hand.
"""

import array
import fcntl
import glob
import os
import pty
import shutil
import signal
import subprocess
import sys
import termios
import time

WAIT = 60  # seconds: generous, for a busy 2-core machine
# Wine keeps COM1 to COM256 (MAX_PORTS in its mountmgr); the registry may name COM1 to COM255.
REGISTRY_PORTS = 255
SINK = "heard"
RATE = 48000  # the null sink's, as Wine's mixer asks: float, 2 channels
NULL_SINK = ["module-null-sink", f"sink_name={SINK}", "format=float32le", f"rate={RATE}", "channels=2"]
# The machine's serial devices, as Wine's mountmgr looks for them.
SERIAL_DEVICES = ("/dev/ttyS*", "/dev/ttyUSB*", "/dev/ttyACM*")


class Failure(Exception):
    pass


def wait_until(condition, seconds=WAIT, every=0.05):
    """Whether CONDITION came true within SECONDS: what every wait here is, never a fixed sleep."""
    deadline = time.monotonic() + seconds
    while True:
        if condition():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(every)


class Port:
    """A pseudo-terminal: Windows opens its slave as COMn; the session writes to and reads from
    its master, as the device at the other end of the cable would."""

    def __init__(self, number):
        self.number = number
        self.master, self.slave = pty.openpty()
        # The session holds the slave open too: a pseudo-terminal whose slave every program has
        # closed hangs up, and the next program to open COMn would read nothing.
        self.path = os.ttyname(self.slave)

    def write(self, data):
        os.write(self.master, data)

    def opened(self):
        """Whether a program has set the line up (Wine's SetCommState takes it out of canonical
        mode), which is how a pseudo-terminal shows it is open."""
        return not termios.tcgetattr(self.slave)[3] & termios.ICANON

    def unread(self):
        """Bytes written to the master that no program has read yet."""
        waiting = array.array("i", [0])
        fcntl.ioctl(self.slave, termios.FIONREAD, waiting)
        return waiting[0]

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


class WineSession:
    """A Wine prefix and what it needs, in the folder WORK (made afresh: what was in it goes).

    ports: the COMn numbers to give pseudo-terminals; null_modems: pairs (m, n) of COMm and COMn
    joined as by a null-modem cable (socat between two pseudo-terminals), for a Windows program
    that plays the device itself; sound: a PulseAudio server with a null sink; display: an Xvfb
    display. env: extra variables for every Wine command."""

    def __init__(self, work, ports=(1,), null_modems=(), sound=True, display=True, env=None, say=None):
        self.work = os.path.abspath(work)
        self.say = say or (lambda text: None)
        self._processes = []  # (name, Popen): ended in reverse order at the end
        self._ports = {}
        self._joined = {}
        self._namespace = None
        self.display = None
        self.pulse_server = None
        try:
            self._start(ports, null_modems, sound, display, env or {})
        except BaseException:
            self.close()
            raise

    # --- what the session is made of ---

    def _start(self, ports, null_modems, sound, display, env):
        if os.path.exists(self.work):
            shutil.rmtree(self.work)
        self.home = os.path.join(self.work, "home")
        self.prefix = os.path.join(self.work, "prefix")
        os.makedirs(self.home)
        self._namespace = serial_devices_hidden()
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,  # the prefix's user folders link into the session, not the caller's home
            "LANG": "C.UTF-8",
            "WINEPREFIX": self.prefix,
            "WINEARCH": "win64",
            "WINEDEBUG": "-all",
            # No prompt to install Mono or Gecko; and no menu entries or file types written into
            # HOME's desktop for what an installer puts in the Start menu.
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
        }
        if display:
            self._start_display()
        if sound:
            self._start_sound()
        self.env.update(env)
        began = time.monotonic()
        self._log = open(os.path.join(self.work, "wine-setup.log"), "w")
        for number in ports:
            self._ports[number] = Port(number)
        for pair in null_modems:
            self._join(*pair)
        mapped = {n: p.path for n, p in self._ports.items()}
        mapped.update(self._joined)
        make_prefix(lambda *args, **options: self.run(*args, stderr=self._log, **options), self.prefix, mapped)
        self.say(f"a Wine prefix in {self.prefix} ({time.monotonic() - began:.1f} s)"
                 + "".join(f", COM{p.number} on {p.path}" for p in self._ports.values()))

    def _join(self, first, second):
        """COMfirst and COMsecond, two pseudo-terminals whose masters socat joins."""
        links = [os.path.join(self.work, f"null-modem-com{n}") for n in (first, second)]
        socat = subprocess.Popen(["socat", "-d", f"pty,raw,echo=0,link={links[0]}", f"pty,raw,echo=0,link={links[1]}"],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=open(os.path.join(self.work, "socat.log"), "w"))
        self._processes.append(("socat", socat))
        if not wait_until(lambda: all(os.path.islink(link) for link in links) or socat.poll() is not None) \
                or socat.poll() is not None:
            raise Failure(f"socat did not join COM{first} and COM{second}: see {self.work}/socat.log")
        self._joined.update({first: os.path.realpath(links[0]), second: os.path.realpath(links[1])})

    def _start_display(self):
        # Xvfb picks a free display itself and says which on the descriptor it is given.
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                pass_fds=[write], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(self.work, "xvfb.log"), "w"))
        os.close(write)
        self._processes.append(("Xvfb", xvfb))
        number = b""
        with os.fdopen(read, "rb") as said:
            while not number.endswith(b"\n"):
                chunk = said.read(1)
                if not chunk:
                    raise Failure(f"Xvfb ended before it said its display: see {self.work}/xvfb.log")
                number += chunk
        self.display = ":" + number.decode().strip()
        self.env["DISPLAY"] = self.display

    def _start_sound(self):
        sound = SoundServer(os.path.join(self.work, "pulse"), os.path.join(self.work, "pulseaudio.log"))
        self._processes.append(("pulseaudio", sound.process))
        self.pulse_server = sound.server
        self.env.update(sound.env)

    # --- running Windows programs ---

    def command(self, *args, environment=None):
        """The command line that runs ARGS (wine, wineserver, wineboot and their arguments) in
        the session: with its environment and ENVIRONMENT's variables, where the machine's serial
        devices are /dev/null."""
        variables = dict(self.env, **(environment or {}))
        return self._namespace + ["env", "-i"] + [f"{k}={v}" for k, v in variables.items()] + list(args)

    def run(self, *args, timeout=WAIT * 5, check=True, environment=None, **options):
        """Runs ARGS to its end (within TIMEOUT seconds); fails, saying so, if it ends badly."""
        options.setdefault("stdin", subprocess.DEVNULL)
        options.setdefault("stdout", subprocess.DEVNULL)
        try:
            done = subprocess.run(self.command(*args, environment=environment), timeout=timeout, **options)
        except subprocess.TimeoutExpired:
            raise Failure(f"{' '.join(args)} did not end within {timeout} s") from None
        if check and done.returncode != 0:
            raise Failure(f"{' '.join(args)} ended with status {done.returncode}")
        return done

    def popen(self, *args, environment=None, **options):
        """Starts ARGS and returns its Popen; it is killed at the end if still running."""
        options.setdefault("stdin", subprocess.DEVNULL)
        process = subprocess.Popen(self.command(*args, environment=environment), **options)
        self._processes.append((args[0] if len(args) == 1 else " ".join(args[:2]), process))
        return process

    def windows_path(self, path):
        return windows_path(path)

    def unix_path(self, path):
        """A path on C: (C:\\Program Files\\...) as a Unix path in the prefix."""
        drive, rest = path[0].lower(), path[2:].lstrip("\\")
        return os.path.join(self.prefix, "dosdevices", f"{drive}:", *[p for p in rest.split("\\") if p])

    def port(self, number):
        return self._ports[number]

    # --- the screen ---

    def windows(self, name):
        """The X windows shown whose title is NAME exactly."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"], env={"DISPLAY": self.display},
                               capture_output=True, text=True)
        return [int(w) for w in found.stdout.split()]

    def wait_for_window(self, name, seconds=WAIT, process=None):
        """The X window titled NAME once it shows (None if it did not within SECONDS, or if
        PROCESS ended before it did)."""
        shown = []

        def shows():
            shown[:] = self.windows(name)
            return bool(shown) or (process is not None and process.poll() is not None)
        wait_until(shows, seconds, every=0.1)
        return shown[0] if shown else None

    def close_window(self, window):
        """Closes WINDOW as its title bar's close button does: the window manager's
        WM_DELETE_WINDOW, which Wine turns into WM_CLOSE."""
        close_x11_window(self.display, window)

    # --- the sound ---

    def record(self, path):
        """Records what the sink plays, as float stereo at 48 kHz, to PATH, from when it returns;
        returns the recorder's Popen (ended at the end, or by the caller)."""
        out = open(path, "wb")
        recorder = subprocess.Popen(
            ["parec", f"--server={self.pulse_server}", f"--device={SINK}.monitor", "--raw", "--format=float32le",
             f"--rate={RATE}", "--channels=2", "--latency-msec=20"],
            stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
        out.close()
        self._processes.append(("parec", recorder))
        # It takes a while to connect: what plays before its first bytes would go unheard.
        if not wait_until(lambda: os.path.getsize(path) > 0 or recorder.poll() is not None) or recorder.poll() is not None:
            raise Failure(f"parec did not start recording {SINK}.monitor")
        return recorder

    def streams(self):
        """What pactl says of the streams playing to the server (their names, for the mixer)."""
        return subprocess.run(["pactl", f"--server={self.pulse_server}", "list", "sink-inputs"],
                              capture_output=True, text=True).stdout

    # --- the end ---

    def close(self):
        """Ends everything the session started: Wine's server and what runs under it, then the
        recorder, the sound server and the display, each by its own id; closes the ports."""
        if self._namespace is not None and os.path.isdir(getattr(self, "prefix", "")):
            try:
                subprocess.run(self.command("wineserver", "-k"), timeout=WAIT, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                subprocess.run(self.command("wineserver", "-w"), timeout=WAIT)
            except subprocess.TimeoutExpired:
                self.say("Wine's server did not end when told to")
        for name, process in reversed(self._processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self._processes = []
        for port in self._ports.values():
            port.close()
        self._ports = {}
        if getattr(self, "_log", None):
            self._log.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def make_prefix(run, prefix, mapped=None):
    """Makes the Wine prefix PREFIX headless (no window shows while it is made, with or without a
    display; no Mono or Gecko is offered) with its COM ports mapped as map_ports() does. RUN runs a
    Wine command to its end in the prefix's environment, behind serial_devices_hidden()."""
    run("wineboot", "-i")
    run("wineserver", "-w")
    map_ports(run, prefix, mapped or {})


def map_ports(run, prefix, mapped):
    """COMn in the registry: those of MAPPED ({number: path}) to their paths, every other of COM1 to
    COM255 to nothing, so that Wine can give the machine's serial devices no number below COM256.
    Wine reads the key as it starts, so it is ended (wineserver -w) once it is set. Unlike Windows,
    Wine still opens a COMn mapped to nothing (it has no dosdevices link): its device takes no
    settings, SetCommState fails with ERROR_INVALID_FUNCTION."""
    lines = ["Windows Registry Editor Version 5.00", "", r"[HKEY_LOCAL_MACHINE\Software\Wine\Ports]"]
    for number in range(1, REGISTRY_PORTS + 1):
        lines.append(f'"COM{number}"="{mapped.get(number, "")}"')
    # No window manager runs on Xvfb. Wine's windows are its to manage by default, and Wine waits
    # 2 s at each window's hiding for a manager to take it away, which none does: every program's
    # closing took 2 s more ("wait_for_withdrawn_state ... wait timed out"), and on a busy machine a
    # check's close could run out of its time behind it. Unmanaged, a window is shown and hidden by
    # Wine alone, and WM_DELETE_WINDOW still closes it. Set with the ports: one start of Wine less.
    lines += ["", r"[HKEY_CURRENT_USER\Software\Wine\X11 Driver]", '"Managed"="N"']
    reg = prefix + "-ports.reg"
    with open(reg, "w", encoding="utf-16") as f:  # regedit's own encoding
        f.write("\r\n".join(lines) + "\r\n")
    try:
        run("wine", "reg", "import", windows_path(reg))
    finally:
        os.remove(reg)
    run("wineserver", "-w")
    # The dosdevices links are made afresh as Wine starts: start it once, with nothing to do.
    run("wine", "cmd", "/c", "exit")
    run("wineserver", "-w")
    dosdevices = os.path.join(prefix, "dosdevices")
    for number, path in mapped.items():
        link = os.path.join(dosdevices, f"com{number}")
        if not os.path.islink(link) or os.readlink(link) != path:
            raise Failure(f"Wine did not map COM{number} to {path}: {link} is "
                          f"{os.readlink(link) if os.path.islink(link) else 'not there'}")
    for name in os.listdir(dosdevices):
        number = name[3:]
        if name.startswith("com") and number.isdigit() and int(number) <= REGISTRY_PORTS \
                and int(number) not in mapped:
            raise Failure(f"Wine gave {name} to {os.readlink(os.path.join(dosdevices, name))}, a device of the "
                          f"machine's: remove {prefix} and run again")


def windows_path(path):
    """PATH as a Windows program names it: Z: is Wine's drive for the Unix root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class SoundServer:
    """A PulseAudio server of its own, its socket in FOLDER (made), with a null sink SINK in the
    format Wine's mixer asks for, whose monitor can be recorded. env: what a client (Wine's
    PulseAudio driver) needs to find it. Ended by close(), or with the session that started it."""

    def __init__(self, folder, log):
        os.makedirs(folder)
        socket = os.path.join(folder, "native")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--system=no",
             "--log-target=file:" + log,
             "-L", " ".join(NULL_SINK),
             "-L", f"module-native-protocol-unix auth-anonymous=1 socket={socket}"],
            env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": folder, "XDG_RUNTIME_DIR": folder},
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.server = "unix:" + socket
        try:
            if not wait_until(lambda: os.path.exists(socket) or self.process.poll() is not None) \
                    or self.process.poll() is not None:
                raise Failure(f"PulseAudio did not start: see {log}")
            subprocess.run(["pactl", f"--server={self.server}", "set-default-sink", SINK], check=True,
                           stdout=subprocess.DEVNULL)
        except BaseException:
            self.close()
            raise
        self.env = {"PULSE_SERVER": self.server, "PULSE_RUNTIME_PATH": folder, "PULSE_SINK": SINK}

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def serial_devices_hidden():
    """The command prefix that runs a command in a mount namespace of its own in which each of the
    machine's serial devices is /dev/null: as root, or else in a user namespace of its own."""
    devices = sorted(d for pattern in SERIAL_DEVICES for d in glob.glob(pattern))
    script = 'for d in "$@"; do [ "$d" = -- ] && { shift; break; }; mount --bind /dev/null "$d" || exit 125; shift; done; exec "$@"'
    for how in (["unshare", "-m", "--propagation", "private"],
                ["unshare", "--map-current-user", "-m", "--propagation", "private"]):
        line = how + ["sh", "-c", script, "hide"] + devices + ["--"]
        if subprocess.run(line + ["true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            return line
    raise Failure("cannot make a mount namespace to keep Wine from the machine's serial devices "
                  f"({', '.join(devices)}): run as root, or where user namespaces are allowed")


# A build's prefix is whole once this mark is there; one made by an older way of making it, which
# left the machine's serial devices COM numbers, has none, and is made afresh.
MADE = ".made-by-wine-session"


def build_prefix(program):
    """The Wine prefix of the build folder PROGRAM is in (the folder of the CMakeCache.txt above it,
    its wine/), or WINEPREFIX's."""
    if os.environ.get("WINEPREFIX"):
        return os.environ["WINEPREFIX"]
    folder = os.path.dirname(os.path.abspath(program))
    while folder != "/" and not os.path.exists(os.path.join(folder, "CMakeCache.txt")):
        folder = os.path.dirname(folder)
    if folder == "/":
        raise Failure(f"{program} is in no build folder: set WINEPREFIX")
    return os.path.join(folder, "wine")


def build_environment(prefix, dlls=None):
    """The caller's environment, for Wine in PREFIX, headless, with the DLLs of DLLS found as those
    beside the program would be (Wine looks in WINEPATH after the program's own folder)."""
    environment = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG=os.environ.get("WINEDEBUG", "-all"),
                       WINEDLLOVERRIDES=os.environ.get("WINEDLLOVERRIDES", "mscoree,mshtml="))
    if dlls:
        environment["WINEPATH"] = windows_path(dlls) + (";" + os.environ["WINEPATH"] if os.environ.get("WINEPATH") else "")
    return environment


def hidden_runner(environment, log=None):
    """A run() for make_prefix(): each Wine command behind serial_devices_hidden(), in ENVIRONMENT
    without a display, its output to LOG."""
    namespace = serial_devices_hidden()
    quiet = dict(environment, DISPLAY="")

    def run(*args, **options):
        options.setdefault("stdout", log or subprocess.DEVNULL)
        options.setdefault("stderr", log or subprocess.DEVNULL)
        try:
            done = subprocess.run(namespace + list(args), env=quiet, stdin=subprocess.DEVNULL, timeout=WAIT * 5,
                                  **options)
        except subprocess.TimeoutExpired:
            raise Failure(f"{' '.join(args)} did not end within {WAIT * 5} s") from None
        if done.returncode != 0:
            raise Failure(f"{' '.join(args)} ended with status {done.returncode}")
    return run


def ready_build_prefix(prefix, environment):
    """Makes PREFIX, a build's, once: the build runs its test programs side by side, so one makes it
    (make_prefix, every COMn mapped to nothing) and the others wait for it."""
    if os.path.exists(os.path.join(prefix, MADE)):
        return
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(prefix, MADE)):
            return
        if os.path.exists(prefix):
            shutil.rmtree(prefix)
        with open(prefix + "-setup.log", "w") as log:
            make_prefix(hidden_runner(environment, log), prefix)
        open(os.path.join(prefix, MADE), "w").close()


def run_in_build(dlls, program, arguments):
    """What scripts/wine-run does: PROGRAM run under Wine in its build's prefix (made once), behind
    serial_devices_hidden(), in the caller's environment; this process becomes it."""
    prefix = build_prefix(program)
    environment = build_environment(prefix, dlls)
    ready_build_prefix(prefix, environment)
    line = serial_devices_hidden() + ["wine", os.path.abspath(program)] + list(arguments)
    os.execvpe(line[0], line, environment)


def close_x11_window(display, window):
    """Sends WINDOW the WM_DELETE_WINDOW message, through Xlib (no window manager runs on Xvfb)."""
    import ctypes
    import ctypes.util

    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):  # XEvent: the largest member is 24 longs
        _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]

    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise Failure(f"cannot open the display {display}")
    try:
        event = Event()
        event.message.type = 33  # ClientMessage
        event.message.window = window
        event.message.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.message.format = 32
        event.message.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        event.message.data[1] = 0  # CurrentTime
        x11.XSendEvent(connection, window, 0, 0, ctypes.byref(event))
        x11.XFlush(connection)
    finally:
        x11.XCloseDisplay(connection)


def main():
    import argparse

    if sys.argv[1:2] == ["--in-build"]:
        if len(sys.argv) < 4:
            print("usage: wine_session.py --in-build DLLFOLDER PROGRAM [ARGUMENT...]", file=sys.stderr)
            return 2
        run_in_build(sys.argv[2], sys.argv[3], sys.argv[4:])

    parser = argparse.ArgumentParser(description="A Wine session of its own: shows what it is, or runs a command in it.")
    parser.add_argument("work", help="the session's folder, made afresh")
    parser.add_argument("--ports", default="1", help="COMn numbers on pseudo-terminals, as 1,3 (none: '')")
    parser.add_argument("--null-modem", action="append", default=[], metavar="M,N",
                        help="COMm and COMn joined as by a null-modem cable")
    parser.add_argument("--no-sound", action="store_true")
    parser.add_argument("--no-display", action="store_true")
    parser.add_argument("--record", metavar="FILE", help="record what the sink plays (float stereo, 48 kHz) to FILE")
    parser.epilog = ("-- COMMAND...: run it in the session (wine ..., or a driver that runs wine itself), with "
                     "WINE_SESSION_COMn (the pseudo-terminal) and WINE_SESSION_COMn_FD (its master, the device's "
                     "end); the status is its")
    argv = sys.argv[1:]
    split = argv.index("--") if "--" in argv else len(argv)
    args = parser.parse_args(argv[:split])
    args.command = argv[split + 1:]
    ports = [int(n) for n in args.ports.split(",") if n]
    modems = [tuple(int(n) for n in pair.split(",")) for pair in args.null_modem]
    with WineSession(args.work, ports=ports, null_modems=modems, sound=not args.no_sound,
                     display=not args.no_display, say=None if args.command else print) as wine:
        if not args.command:
            print(f"DISPLAY={wine.display} PULSE_SERVER={wine.pulse_server}")
            for name in sorted(os.listdir(os.path.join(wine.prefix, "dosdevices"))):
                print(f"  dosdevices/{name} -> {os.readlink(os.path.join(wine.prefix, 'dosdevices', name))}")
            return 0
        if args.record:
            wine.record(args.record)
        for number in ports:
            wine.env[f"WINE_SESSION_COM{number}"] = wine.port(number).path
            wine.env[f"WINE_SESSION_COM{number}_FD"] = str(wine.port(number).master)
        fds = [wine.port(n).master for n in ports]
        return subprocess.run(wine.command(*args.command), pass_fds=fds).returncode


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print(f"wine_session: FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
