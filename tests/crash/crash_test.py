#!/usr/bin/env python3
"""Kesp's runs cut by a power failure at every point the disk allows, on ext4.

A scenario (scenarios/NAME.py) builds a node on a fresh ext4 file system; then the
disk's every write and cache flush is recorded (crash_recorder, a FUSE file under a
loop device) while the scenario's runs work on it. From the log, crash_states makes
the crash states: at each flush, the disk as of that flush plus prefixes and a
fixed-seed sample of the subsets of the writes before the next one. Each state is
mounted (ext4 replays its journal, default data=ordered mode), kesp runs once more,
and the node is held against the same run made on the disk that lost nothing (the
reference):

  message cut        a message that is neither as it was nor as the reference has it
  message lost       a message of the node gone
  message unhandled  a message still as it was where the reference handled it
  file lost          a new file of the reference (warning, return, bad-mail copy)
                     missing; a file still under its temporary name counts as there
  file stray         a new file the reference does not have
  file doubled       a new file there more often than in the reference
  false log          a message's log line more often than in the reference: a line
                     for an action that the power cut undid
  run failed         the run after the power cut ended with an error

The states are counted as damaged (any message or missing or stray file fault),
doubled, false log, failed run, ok. Every state must also pass e2fsck after its run
and replay (else the rig itself is wrong: exit 1).

    crash_test.py --kesp KESP --tools DIR --source SOURCE_DIR [--scenario NAME]
                  [--samples K] [--seed S] [--jobs J] [--expect ok|damaged|KIND]
                  [--keep DIR]
                  [--verbose]

--samples is the number of subsets drawn per stretch between two flushes (besides
the prefixes); a sweep takes a larger one. --expect ok fails on any state that is
not ok; --expect damaged (or doubled, or a kind of fault such as "message cut") fails
unless some state shows it: a known fault, held as reproduced until it is mended. Exit code 0 passed, 1 failed, 77 skipped (not root,
no /dev/fuse, loop devices or mkfs.ext4, or the recorder not built).

A scenario module has build(node), which writes the node below node.root (node.write,
node.kesp run a pass there), and recorded(node), the runs whose writes are recorded.
Every node has NETMAIL, BADMAIL and KESP.LOG below its root. A scenario whose netmail
area is no folder of *.msg files gives read_folder(path), the area's messages as
{name: bytes}, for NETMAIL.
"""
import argparse
import collections
import concurrent.futures
import ctypes
import importlib
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

# The scenarios and the example's message builder are imported from the source tree,
# which is left as it is.
sys.dont_write_bytecode = True
SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
# The clock of every run: all dates Kesp writes come out the same in every state.
CLOCK = "1000000000"
IMAGE_SIZE = 64 << 20
FOLDERS = ("NETMAIL", "BADMAIL")
LOG = "KESP.LOG"
PR_SET_PDEATHSIG = 1

KINDS = ["message cut", "message lost", "message unhandled", "file lost", "file stray",
         "file doubled", "false log", "run failed"]
DAMAGE = {"message cut", "message lost", "message unhandled", "file lost", "file stray"}


class Skip(Exception):
    pass


class RigError(Exception):
    pass


def tool(name):
    return shutil.which(name, path=os.environ.get("PATH", "") + ":" + SYSTEM_PATH)


def run(args, timeout=120, check=True, env=None, cwd=None):
    done = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=timeout, env=env, cwd=cwd)
    output = done.stdout.decode("latin-1")
    if check and done.returncode != 0:
        raise RigError("%s: exit code %d: %s" % (" ".join(args), done.returncode, output.strip()))
    return done.returncode, output


def missing_needs(tools_dir):
    """Why the rig cannot run here, or None."""
    if os.geteuid() != 0:
        return "not root (loop devices and mounts need root)"
    try:
        if not stat.S_ISCHR(os.stat("/dev/fuse").st_mode):
            return "/dev/fuse is not a character device"
    except OSError:
        return "no /dev/fuse"
    if not os.path.exists("/dev/loop-control"):
        return "no loop devices (/dev/loop-control)"
    for name, package in (("mkfs.ext4", "e2fsprogs"), ("e2fsck", "e2fsprogs"), ("losetup", "mount"),
                          ("mount", "mount"), ("umount", "mount"), ("fusermount3", "fuse3")):
        if not tool(name):
            return "no %s (Debian package %s)" % (name, package)
    for name in ("crash_recorder", "crash_states"):
        if not os.access(os.path.join(tools_dir, name), os.X_OK):
            return "%s not built (libfuse3-dev was missing when the build was configured)" % name
    return None


class Loops:
    """Loop devices, attached and detached one at a time (losetup -f races otherwise)."""
    lock = threading.Lock()

    attached = set()   # to detach should the run stop half-way

    @classmethod
    def attach(cls, image):
        with cls.lock:
            for attempt in range(5):
                code, out = run([tool("losetup"), "-f", "--show", image], check=False)
                if code == 0:
                    cls.attached.add(out.strip())
                    return out.strip()
                time.sleep(0.1 * (attempt + 1))
        raise RigError("losetup %s: %s" % (image, out.strip()))

    @classmethod
    def detach(cls, device):
        with cls.lock:
            run([tool("losetup"), "-d", device], check=False)
            cls.attached.discard(device)


mounted_now = set()   # mount points to undo should the run stop half-way


class Mounted:
    """An image (or a file of the recorder) mounted as ext4 at `point`."""

    def __init__(self, image, point):
        self.image, self.point, self.device = image, point, None

    def __enter__(self):
        self.device = Loops.attach(self.image)
        code, out = run([tool("mount"), "-t", "ext4", self.device, self.point], check=False)
        if code != 0:
            Loops.detach(self.device)
            raise RigError("mount %s: %s" % (self.image, out.strip()))
        mounted_now.add(self.point)
        return self

    def __exit__(self, *_):
        for attempt in range(10):
            if run([tool("umount"), self.point], check=False)[0] == 0:
                break
            time.sleep(0.2 * (attempt + 1))
        else:
            raise RigError("umount %s failed" % self.point)
        mounted_now.discard(self.point)
        Loops.detach(self.device)


def end_with_parent():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Recorder:
    """crash_recorder serving `image` as `point`/disk, its log in `log`."""

    def __init__(self, tools_dir, image, log, point):
        self.args = [os.path.join(tools_dir, "crash_recorder"), image, log, point]
        self.point, self.process = point, None

    def __enter__(self):
        self.output = tempfile.TemporaryFile()
        # The recorder ends with this program, should it be killed.
        self.process = subprocess.Popen(self.args, stdin=subprocess.DEVNULL, stdout=self.output,
                                        stderr=subprocess.STDOUT, preexec_fn=end_with_parent)
        deadline = time.time() + 10
        while not os.path.exists(os.path.join(self.point, "disk")):
            if self.process.poll() is not None or time.time() > deadline:
                self.output.seek(0)
                said = self.output.read().decode("latin-1").strip()
                self.stop()
                raise Skip("can't mount the recorder's FUSE file system here: %s" % (said or "timed out"))
            time.sleep(0.02)
        mounted_now.add(self.point)
        return self

    def stop(self):
        # On a loaded machine the loop device can hold the file a while after it is
        # detached, and the unmount is refused as busy: try again for a minute before
        # the recorder is killed (which the caller then reports as a fault of the rig).
        deadline = time.time() + 60
        while self.process.poll() is None:
            run([tool("fusermount3"), "-u", self.point], check=False)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                if time.time() < deadline:
                    continue
                self.process.kill()
                self.process.wait()
        mounted_now.discard(self.point)

    def __exit__(self, *_):
        self.stop()
        if self.process.returncode != 0:
            self.output.seek(0)
            raise RigError("crash_recorder: exit code %d: %s" % (
                self.process.returncode, self.output.read().decode("latin-1").strip()))


class Node:
    """A node below `root`, as the scenarios see it."""

    def __init__(self, root, kesp, source):
        self.root, self.kesp_binary, self.source = root, kesp, source

    def write(self, relative, data):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def run_kesp(self, *args):
        env = {"PATH": SYSTEM_PATH, "KESP_DRIVE_C": self.root, "KESP": "C:\\", "KESP_CLOCK": CLOCK,
               "TERM": "dumb", "HOME": self.root}
        return run([self.kesp_binary, "-rC:\\RA"] + list(args), check=False, env=env, cwd=self.root)

    def kesp(self, *args):
        """A pass that must complete (exit code 0)."""
        code, out = self.run_kesp(*args)
        if code != 0:
            raise RigError("the scenario's kesp run ended with exit code %d: %s" % (code, out.strip()))


def read_files(folder):
    files = {}
    if os.path.isdir(folder):
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.isfile(path) and (name.lower().endswith(".msg") or ".kesp-" in name.lower()):
                with open(path, "rb") as f:
                    files[name] = f.read()
    return files


# The reader of the NETMAIL folder: the scenario's own when it has one.
netmail_reader = read_files


def snapshot(root):
    """The node's messages and new files by folder, and its log."""
    taken = {folder: (netmail_reader if folder == "NETMAIL" else read_files)(os.path.join(root, folder))
             for folder in FOLDERS}
    try:
        with open(os.path.join(root, LOG), "rb") as f:
            taken[LOG] = f.read()
    except FileNotFoundError:
        taken[LOG] = b""
    return taken


SERIAL = re.compile(rb"(\x01MSGID: \S+ )[0-9a-fA-F]{8}")


def normal(data):
    """The bytes with the serials of MSGID lines masked: a run after a power cut
    issues other serials than the reference's run."""
    return None if data is None else SERIAL.sub(rb"\1########", data)


LOG_LINE = re.compile(rb"^(\S) \d\d:\d\d:\d\d  (#\d+ - .*)$")


def message_log_lines(log):
    return collections.Counter(m.groups() for m in map(LOG_LINE.match, log.split(b"\n")) if m)


def new_files(taken, before, folder):
    return collections.Counter(normal(data) for name, data in taken[folder].items() if name not in before[folder])


def faults_of(before, reference, after):
    """The faults of a state's outcome `after`, as (kind, what) pairs."""
    faults = []
    for folder in FOLDERS:
        for name, old in sorted(before[folder].items()):
            want, got = normal(reference[folder].get(name)), normal(after[folder].get(name))
            if got == want:
                continue
            if got is None:
                faults.append(("message lost", "%s/%s" % (folder, name)))
            elif got == normal(old):
                faults.append(("message unhandled", "%s/%s" % (folder, name)))
            else:
                faults.append(("message cut", "%s/%s: %d bytes, %d expected, ends %r" % (
                    folder, name, len(got), len(want or b""), got[-24:])))
        want, got = new_files(reference, before, folder), new_files(after, before, folder)
        for data, count in sorted(want.items()):
            if got[data] < count:
                faults.append(("file lost", "%s: %s" % (folder, describe(data))))
            elif got[data] > count:
                faults.append(("file doubled", "%s: %s" % (folder, describe(data))))
        for data in sorted(set(got) - set(want)):
            faults.append(("file stray", "%s: %s" % (folder, describe(data))))
    want, got = message_log_lines(reference[LOG]), message_log_lines(after[LOG])
    for line, count in sorted(want.items()):
        if got[line] > count:
            faults.append(("false log", (line[0] + b" " + line[1]).decode("latin-1")))
    return faults


def describe(data):
    """A new file in a few words: from, to and subject of its header."""
    def field(at, size):
        return data[at:at + size].split(b"\0")[0].decode("latin-1")
    return "%s -> %s \"%s\"" % (field(0, 36), field(36, 36), field(72, 72))


def load_scenario(name):
    """A scenario by its name in scenarios/ or by the path of its file."""
    path = os.path.abspath(name if name.endswith(".py") else os.path.join(HERE, "scenarios", name + ".py"))
    sys.path[:0] = [HERE, os.path.dirname(path)]
    return importlib.import_module(os.path.splitext(os.path.basename(path))[0])


def sparse_copy(source, target):
    run(["cp", "--sparse=always", source, target])


def record(args, scenario, work):
    """Builds the node, records the scenario's runs; the originals and the reference."""
    base = os.path.join(work, "base.img")
    with open(base, "wb") as f:
        f.truncate(IMAGE_SIZE)
    # The whole file system made now, so that no lazy initialisation writes during the
    # recording.
    run([tool("mkfs.ext4"), "-q", "-F", "-b", "4096", "-E", "lazy_itable_init=0,lazy_journal_init=0", base])
    point = os.path.join(work, "node")
    os.mkdir(point)
    with Mounted(base, point):
        scenario.build(Node(point, args.kesp, args.source))
        before = snapshot(point)
    recorded = os.path.join(work, "recorded.img")
    sparse_copy(base, recorded)
    fuse = os.path.join(work, "fuse")
    os.mkdir(fuse)
    log = os.path.join(work, "writes.log")
    with Recorder(args.tools, recorded, log, fuse):
        with Mounted(os.path.join(fuse, "disk"), point):
            scenario.recorded(Node(point, args.kesp, args.source))
    # The recorder's image is the disk after the last write: the log must give it.
    last = os.path.join(work, "last.img")
    run([os.path.join(args.tools, "crash_states"), "make", base, log, last, str(log_records(args, log))])
    if run(["cmp", "-s", last, recorded], check=False)[0] != 0:
        raise RigError("the write log does not give the recorded disk")
    os.remove(last)
    # The reference: the runs as they went, and one more run.
    reference_image = os.path.join(work, "reference.img")
    sparse_copy(recorded, reference_image)
    with Mounted(reference_image, point):
        code, out = Node(point, args.kesp, args.source).run_kesp()
        reference = snapshot(point)
    os.remove(reference_image)
    if code != 0:
        raise RigError("the run after the recorded runs ended with exit code %d: %s" % (code, out.strip()))
    if all(reference[f] == before[f] for f in FOLDERS):
        raise RigError("the scenario's runs changed no message")
    return base, log, before, reference


def log_records(args, log):
    _, counts = run([os.path.join(args.tools, "crash_states"), "count", log])
    return int(counts.split()[0])


def try_state(args, work, base, log, before, reference, slot, state):
    image = os.path.join(work, "state-%d.img" % slot)
    point = os.path.join(work, "mnt-%d" % slot)
    os.makedirs(point, exist_ok=True)
    run([os.path.join(args.tools, "crash_states"), "make", base, log, image, state])
    with Mounted(image, point):
        code, out = Node(point, args.kesp, args.source).run_kesp()
        after = snapshot(point)
    fsck_code, fsck_out = run([tool("e2fsck"), "-fn", image], check=False)
    os.remove(image)
    if fsck_code != 0:
        raise RigError("state \"%s\" fails e2fsck after journal replay: %s" % (state, fsck_out.strip()))
    faults = faults_of(before, reference, after)
    if code != 0:
        faults.append(("run failed", "exit code %d: %s" % (code, out.strip().splitlines()[-1:] or "")))
    return faults


def tally(states, results):
    buckets = collections.Counter()
    kinds = collections.defaultdict(list)
    for state, faults in zip(states, results):
        found = {kind for kind, _ in faults}
        if found & DAMAGE:
            buckets["damaged"] += 1
        if "file doubled" in found:
            buckets["doubled"] += 1
        if "false log" in found:
            buckets["false log"] += 1
        if "run failed" in found:
            buckets["failed run"] += 1
        if not found:
            buckets["ok"] += 1
        for kind, what in faults:
            kinds[kind].append((state, what))
    return buckets, kinds


stopping = threading.Event()


def stop(*_):
    stopping.set()
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kesp", required=True)
    parser.add_argument("--tools", required=True, help="the folder of crash_recorder and crash_states")
    parser.add_argument("--source", required=True, help="the source tree (for example/)")
    parser.add_argument("--scenario", default="example_node")
    parser.add_argument("--samples", type=int, default=4)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 2))
    parser.add_argument("--expect", choices=["ok", "damaged", "doubled"] + KINDS,
                        help="ok: every state whole; damaged, doubled or a kind of fault: "
                             "some state shows it (a known fault, held as reproduced)")
    parser.add_argument("--keep", help="keep the images and the write log in this new folder")
    parser.add_argument("--verbose", action="store_true", help="every fault of every state")
    args = parser.parse_args()
    args.kesp = os.path.abspath(args.kesp)

    # A stop from outside (ctest's time-out, Ctrl-C) still unmounts and detaches.
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, stop)
    reason = missing_needs(args.tools)
    if reason:
        print("SKIPPED: " + reason)
        return SKIP
    scenario = load_scenario(args.scenario)
    global netmail_reader
    netmail_reader = getattr(scenario, "read_folder", read_files)
    shm = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    work = tempfile.mkdtemp(prefix="kesp-crash-", dir=shm)
    started = time.time()
    try:
        base, log, before, reference = record(args, scenario, work)
        _, listed = run([os.path.join(args.tools, "crash_states"), "list", log, str(args.samples),
                         str(args.seed)])
        states = listed.splitlines()
        _, counts = run([os.path.join(args.tools, "crash_states"), "count", log])
        records, writes, flushes, _ = counts.split()
        print("scenario %s: %s records (%s writes, %s flushes), %d crash states" % (
            args.scenario, records, writes, flushes, len(states)), flush=True)

        slots = list(range(args.jobs))
        slot_lock = threading.Lock()

        def one(state):
            if stopping.is_set():
                raise RigError("stopped")
            with slot_lock:
                slot = slots.pop()
            try:
                return try_state(args, work, base, log, before, reference, slot, state)
            finally:
                with slot_lock:
                    slots.append(slot)

        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            results = list(pool.map(one, states))
        buckets, kinds = tally(states, results)
        print("damaged %d / doubled %d / false log %d / failed run %d / ok %d out of %d (%.0f s)" % (
            buckets["damaged"], buckets["doubled"], buckets["false log"], buckets["failed run"],
            buckets["ok"], len(states), time.time() - started))
        for kind in KINDS:
            if kinds[kind]:
                found = kinds[kind]
                print("  %s: %d time(s) in %d state(s)" % (kind, len(found), len({s for s, _ in found})))
                for state, what in (found if args.verbose else found[:3]):
                    print("    state \"%s\": %s" % (state, what))
        if args.expect == "ok" and buckets["ok"] != len(states):
            print("FAILED: %d of %d crash states are not ok" % (len(states) - buckets["ok"], len(states)))
            return 1
        if args.expect in ("damaged", "doubled") and buckets[args.expect] == 0 or \
                args.expect in KINDS and not kinds[args.expect]:
            print("FAILED: no crash state shows \"%s\" (the known fault is gone: expect ok now)" % args.expect)
            return 1
        return 0
    except Skip as skip:
        print("SKIPPED: %s" % skip)
        return SKIP
    except RigError as error:
        print("FAILED: %s" % error)
        return 1
    finally:
        for point in sorted(mounted_now, reverse=True):
            run([tool("umount"), "-l", point], check=False)
        for device in sorted(Loops.attached):
            run([tool("losetup"), "-d", device], check=False)
        if args.keep:
            shutil.copytree(work, args.keep, ignore=shutil.ignore_patterns("node", "fuse", "mnt-*"))
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
