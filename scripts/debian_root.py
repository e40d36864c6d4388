"""Debian 12 roots of the build's own, for scripts/package-check and scripts/cross-root: each is
made once from Debian's mirror, kept as a tarball seed, and unpacked from it when wanted."""

import os
import shutil
import subprocess
import sys

MIRROR = os.environ.get("DEBIAN_MIRROR", "http://deb.debian.org/debian")
SCRIPTS = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(os.path.dirname(SCRIPTS), "build")
# A foreign architecture's programs run under qemu-user, in a binfmt_misc of the build's own.
QEMU = {"arm64": "qemu-aarch64-static", "armhf": "qemu-arm-static"}


def host_arch():
    return subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True, text=True).stdout.strip()


class Failure(Exception):
    pass


def run(*command, **options):
    subprocess.run(command, check=True, **options)


def remove_root(root):
    """Removes a root of an earlier or this run, never through a mount into the host's /dev."""
    if not os.path.exists(root):
        return
    inside = os.path.realpath(root) + "/"
    with open("/proc/self/mounts") as mounts:
        left = [line.split()[1] for line in mounts if line.split()[1].startswith(inside)]
    if left:
        raise Failure(f"{', '.join(left)} still mounted: unmount them (umount -R) before {root} can be removed")
    shutil.rmtree(root)


def seeded(seed, make, say):
    """The tarball SEED, made by MAKE(path) on the first run and kept for the next."""
    if not os.path.exists(seed):
        say(f"a Debian 12 root from {MIRROR} (once; kept as {seed})")
        make(seed + ".part")
        os.rename(seed + ".part", seed)
    return seed


def unpack(seed, root):
    remove_root(root)
    os.makedirs(root)
    run("tar", "-C", root, "-xf", seed)


class Mounts:
    """/proc, /sys and /dev inside the root, the host's /dev/pts with them (a pseudo-terminal made
    outside is a serial device inside), and each of BINDS (host folders) at its own path, without
    what is mounted below it (another run's root, with its /dev)."""

    def __init__(self, root, binds=(), sys=False):
        self.points = []
        try:
            # The root a mount of its own, as / is: a program inside may then make its mount
            # namespace private (unshare --propagation private), as some tests do.
            self._mount(["--bind", root], root)
            self._mount(["-t", "proc", "proc"], os.path.join(root, "proc"))
            whole = ["/dev"] + (["/sys"] if sys else [])
            for source, how in [(w, "--rbind") for w in whole] + [(b, "--bind") for b in binds]:
                point = os.path.join(root, source.lstrip("/"))
                os.makedirs(point, exist_ok=True)
                self._mount([how, source], point)
                run("mount", "--make-rslave", point)
        except BaseException:
            self.__exit__()
            raise

    def _mount(self, what, point):
        run("mount", *what, point)
        self.points.append(point)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        for point in reversed(self.points):
            if mounted(point):  # debootstrap's second stage takes its /proc away by itself
                subprocess.run(["umount", "-R", point])
        self.points = []


def mounted(point):
    with open("/proc/self/mounts") as mounts:
        return any(line.split()[1] == os.path.realpath(point) for line in mounts)


def chroot(root, *command, env=None, arch=None, cpu=None, cwd="/", own_network=False):
    """The command line that runs COMMAND in ROOT with a clean environment; with ARCH (not the
    host's), in a binfmt_misc of its own that hands that architecture's programs to qemu (CPU),
    and with OWN_NETWORK in a network namespace of its own as well (no network, and abstract
    sockets, an X server's among them, apart from the machine's)."""
    environment = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": "/root", "LANG": "C.UTF-8",
                   "DEBIAN_FRONTEND": "noninteractive", "DEBCONF_NOWARNINGS": "yes"}
    environment.update(env or {})
    line = ["chroot", root, "env", "-i", "-C", cwd] + [f"{k}={v}" for k, v in environment.items()] + list(command)
    if arch and arch != host_arch():
        line = ([os.path.join(SCRIPTS, "emulate"), arch, qemu(arch)] + (["--cpu", cpu] if cpu else [])
                + (["--own-network"] if own_network else []) + ["--"] + line)
    return line


def cross_root(arch):
    """Where scripts/cross-root keeps its root for ARCH."""
    return os.path.join(BUILD, "cross", arch, "root")


def qemu(arch):
    """The static qemu-user the cross root of ARCH keeps: it is opened before any chroot, so it
    serves a root of that architecture too."""
    return os.path.join(cross_root(arch), "opt/qemu/usr/bin", QEMU[arch])


def main(body, say):
    """Runs BODY, ending with what failed, said once."""
    try:
        body()
    except Failure as failure:
        say(f"FAILED: {failure}")
        sys.exit(1)
    except subprocess.CalledProcessError as error:
        say(f"FAILED: {' '.join(map(str, error.cmd))} ended with status {error.returncode}")
        sys.exit(1)
