"""What the interop test scripts share: their arguments, the corpus walk, running our
test tool, servers started on free ports, and the verdict."""
import argparse
import os
import socket
import subprocess
import time


def parse_arguments():
    """--tool (our test driver), --corpus (pydicom's test files), --work (scratch)."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    return args


def corpus_files(corpus):
    """Every file of the corpus that may be a DICOM file, in a stable order."""
    for folder, _, names in sorted(os.walk(corpus)):
        for name in sorted(names):
            if name.endswith((".json", ".txt", ".dump", ".gz", ".py")) or name == "README":
                continue
            yield os.path.join(folder, name)


def run_tool(tool, arguments, log, timeout=120):
    """Runs our test driver with its log going to `log`; stdout as text."""
    env = dict(os.environ, VRK_TEST_LOG=log)
    return subprocess.run([tool] + arguments, capture_output=True, text=True, errors="replace",
                          env=env, timeout=timeout)


def free_port():
    """A loopback port that nothing listened on a moment ago."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening_inodes(port):
    """The inodes of the sockets that listen on `port` (any local address)."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            lines = open(table).read().splitlines()[1:]
        except OSError:
            continue
        for line in lines:
            fields = line.split()
            # sl local_address rem_address st ... inode; state 0A is LISTEN
            if len(fields) > 9 and fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                inodes.add(fields[9])
    return inodes


def process_listens_on(pid, port):
    """True when the process itself holds a socket that listens on `port`."""
    inodes = listening_inodes(port)
    folder = "/proc/%d/fd" % pid
    try:
        names = os.listdir(folder)
    except OSError:
        return False
    for name in names:
        try:
            target = os.readlink(os.path.join(folder, name))
        except OSError:
            continue
        if target.startswith("socket:[") and target[8:-1] in inodes:
            return True
    return False


def start_listening(argv_for, attempts=10, **popen_args):
    """Starts a server program on a free loopback port and waits until the program itself
    listens there: (process, port). `argv_for(port)` gives its arguments (writing its
    configuration first where the port goes there). A port found free can be taken by
    another test before the program binds it: then the program ends, or another one holds
    the port, and the start is tried again on another port."""
    for _ in range(attempts):
        port = free_port()
        process = subprocess.Popen(argv_for(port), **popen_args)
        deadline = time.time() + 20
        while time.time() < deadline and process.poll() is None:
            if process_listens_on(process.pid, port):
                return process, port
            time.sleep(0.01)
        if process.poll() is None:
            process.kill()
        process.wait()
    raise RuntimeError("%s did not start listening" % argv_for(0)[0])


def read_siz(stream):
    """(width, height, [(precision, signed)]) from the SIZ segment of a JPEG 2000
    codestream (also one inside a JP2 file)."""
    at = stream.find(b"\xff\x4f\xff\x51")
    if at < 0:
        raise ValueError("no SIZ segment")
    siz = stream[at + 4:]
    number = lambda o, n: int.from_bytes(siz[o:o + n], "big")  # noqa: E731
    width, height = number(4, 4) - number(12, 4), number(8, 4) - number(16, 4)
    components = [((siz[38 + 3 * c] & 0x7F) + 1, bool(siz[38 + 3 * c] & 0x80))
                  for c in range(number(36, 2))]
    return width, height, components


def finish(summary, count, failures, minimum=40):
    """Prints the summary and the failures; the exit status of the test."""
    print(summary)
    if count < minimum:
        failures.append("too few files checked: %d" % count)
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0
