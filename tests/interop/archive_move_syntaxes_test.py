"""A series held in several transfer syntaxes leaves the archive node whole.

Our storage client (vrk_nodetool sendfiles) sends one MR series on one association to
our listener, which keeps what it receives as it came: objects made from pydicom's
MR_small in RLE, JPEG 2000 lossless, JPEG lossless, explicit VR little endian and
explicit VR big endian. Each arrives in its own syntax (the big endian one, which our
listener does not take, decoded to explicit VR little endian).

Then movescu moves the series from our listener to storescp:
  - storescp +xa, which takes every syntax: every object arrives in the syntax it is
    held in, its data set byte for byte as stored (storescp +B writes what it read);
  - storescp with its defaults (uncompressed syntaxes only) and storescp +xi
    (implicit VR little endian only): every object arrives, decoded where needed, and
    its samples equal the stored object's as dcmtk (dcmdrle, dcmdjpeg) or
    opj_decompress decode it.
Each move is answered with success and no failed sub-operation."""
import os
import re
import shutil
import socket
import subprocess
import sys
import time
import warnings

import numpy as np
import pydicom
from pydicom.filereader import _read_file_meta_info, read_preamble

sys.path.insert(0, os.path.dirname(__file__))
import conversion_matrix_test as cm  # noqa: E402
from interop_common import finish, parse_arguments  # noqa: E402

STUDY = "1.2.826.0.1.3680043.9.7.29.4"
SERIES = STUDY + ".1"
# The series: (name, how it is made from the corpus, the syntax our listener keeps).
SOURCES = [
    ("rle", ("MR_small_RLE.dcm", None), cm.RLE),
    ("j2k", ("MR_small_jp2klossless.dcm", None), cm.J2K_LOSSLESS),
    ("jpeg", ("MR_small.dcm", ["dcmcjpeg", "+e1"]), cm.LOSSLESS_SV1),
    ("explicit", ("MR_small.dcm", None), cm.EXPLICIT),
    ("bigendian", ("MR_small_bigendian.dcm", None), cm.EXPLICIT),
]
PEERS = [("all syntaxes", ["+xa", "+B"]), ("uncompressed only", []), ("implicit only", ["+xi"])]


def run(command, timeout=120):
    return subprocess.run(command, capture_output=True, text=True, errors="replace", timeout=timeout)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_series(corpus, folder):
    """The objects of the series as files; {name: (path, SOP Instance UID)}."""
    os.makedirs(folder, exist_ok=True)
    made = {}
    for number, (name, (source, encoder), _) in enumerate(SOURCES, 1):
        path = os.path.join(folder, name + ".dcm")
        if encoder:
            r = run(encoder + [os.path.join(corpus, source), path])
            if r.returncode != 0:
                raise RuntimeError("%s: %s" % (encoder[0], r.stderr.strip()))
        else:
            shutil.copyfile(os.path.join(corpus, source), path)
        sop = "%s.%d" % (SERIES, number)
        # dcmodify keeps the meta group's Media Storage SOP Instance UID in step.
        r = run(["dcmodify", "-nb", "-i", "(0008,0018)=" + sop, "-i", "(0020,000d)=" + STUDY,
                 "-i", "(0020,000e)=" + SERIES, "-i", "(0020,0013)=%d" % number, path])
        if r.returncode != 0:
            raise RuntimeError("dcmodify %s: %s" % (name, r.stderr.strip()))
        made[name] = (path, sop)
    return made


def data_set_bytes(path):
    """A file's bytes after its meta group."""
    with open(path, "rb") as f:
        read_preamble(f, False)
        _read_file_meta_info(f)
        return f.read()


def syntax_of(path):
    return str(pydicom.dcmread(path, stop_before_pixels=True).file_meta.TransferSyntaxUID)


def frames_of(path, work):
    ds = cm.read_dicom(path)
    return cm.target_file_frames(path, ds, syntax_of(path), work)


class Node:
    """Our listener in a process of its own, keeping objects as received."""

    def __init__(self, nodetool, folder):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        self.folder = folder
        self.process = subprocess.Popen([nodetool, "listen", folder, "0", "1"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("PORT "):
            raise RuntimeError("the listener did not start: %r" % line)
        self.port = line.split()[1]

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)

    def stored_path(self, sop):
        for folder, _, names in os.walk(os.path.join(self.folder, "imagebox")):
            if sop + ".dcm" in names:
                return os.path.join(folder, sop + ".dcm")
        return None


def start_storescp(options, folder):
    os.makedirs(folder, exist_ok=True)
    port = free_port()
    process = subprocess.Popen(["storescp", "-aet", "DEST", "-od", folder] + options + [str(port)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        if run(["echoscu", "-aec", "DEST", "127.0.0.1", str(port)], timeout=10).returncode == 0:
            return process, port
        time.sleep(0.05)
    process.kill()
    raise RuntimeError("storescp did not start")


def send_series(nodetool, node, made, failures):
    files = [made[name][0] for name, _, _ in SOURCES]
    r = run([nodetool, "sendfiles", node.port] + files)
    statuses = dict(re.findall(r"^STATUS (\S+) (-?\d+)$", r.stdout, re.M))
    for name, _, kept in SOURCES:
        path, sop = made[name]
        if statuses.get(sop) != "0":
            failures.append("send %s: status %s (%s)" % (name, statuses.get(sop), r.stdout + r.stderr))
            continue
        stored = node.stored_path(sop)
        if stored is None:
            failures.append("send %s: not in the image store" % name)
        elif syntax_of(stored) != kept:
            failures.append("send %s: stored in %s, not %s" % (name, syntax_of(stored), kept))


def move_to(node, label, options, work, made, failures):
    folder = os.path.join(work, "received-" + options_name(options))
    shutil.rmtree(folder, ignore_errors=True)
    storescp, port = start_storescp(options, folder)
    try:
        with open(os.path.join(node.folder, "remotes.txt"), "w") as f:
            f.write("DEST|127.0.0.1|%d\n" % port)
        r = run(["movescu", "-v", "-S", "-aet", "MOVER", "-aec", "VRK", "-aem", "DEST", "127.0.0.1", node.port,
                 "-k", "QueryRetrieveLevel=SERIES", "-k", "StudyInstanceUID=" + STUDY,
                 "-k", "SeriesInstanceUID=" + SERIES])
    finally:
        storescp.terminate()
        storescp.wait(timeout=30)
    out = r.stdout + r.stderr
    final = re.findall(r"Received Final Move Response \(([^)]*)\)", out)
    if r.returncode != 0 or final != ["Success"]:
        failures.append("move to %s: exit %d, final %s: %s" % (label, r.returncode, final, out[-600:]))
    received = {}
    for name in os.listdir(folder):
        ds = pydicom.dcmread(os.path.join(folder, name), stop_before_pixels=True)
        received[str(ds.SOPInstanceUID)] = os.path.join(folder, name)
    print("%s: %d of %d delivered" % (label, len(received), len(SOURCES)))
    for name, _, kept in SOURCES:
        sop = made[name][1]
        stored = node.stored_path(sop)
        path = received.get(sop)
        if path is None or stored is None:
            failures.append("move to %s: %s not delivered" % (label, name))
            continue
        ts = syntax_of(path)
        if "+xa" in options:
            if ts != kept:
                failures.append("move to %s: %s arrived in %s, held in %s" % (label, name, ts, kept))
            elif data_set_bytes(path) != data_set_bytes(stored):
                failures.append("move to %s: %s arrived other than stored" % (label, name))
        elif ("+xi" in options and ts != cm.IMPLICIT) or ts not in cm.NATIVE:
            failures.append("move to %s: %s arrived in %s" % (label, name, ts))
        try:
            if not np.array_equal(frames_of(path, work), frames_of(stored, work)):
                failures.append("move to %s: the samples of %s differ from the stored object's" % (label, name))
        except Exception as e:  # noqa: BLE001
            failures.append("move to %s: %s cannot be decoded: %s" % (label, name, e))


def options_name(options):
    return "".join(o.strip("+-") for o in options) or "default"


def main():
    args = parse_arguments()
    warnings.simplefilter("ignore")
    for tool in ("storescp", "movescu", "echoscu", "dcmodify", "dcmcjpeg", "dcmdjpeg", "dcmdrle", "opj_decompress"):
        if shutil.which(tool) is None:
            print("SKIP %s is not installed" % tool)
            return 77
    failures = []
    made = make_series(args.corpus, os.path.join(args.work, "series"))
    node = Node(args.tool, os.path.join(args.work, "node") + "/")
    try:
        send_series(args.tool, node, made, failures)
        for label, options in PEERS:
            move_to(node, label, options, args.work, made, failures)
    finally:
        node.stop()
    return finish("%d objects, moved to %d peers" % (len(SOURCES), len(PEERS)), len(SOURCES) * len(PEERS),
                  failures, minimum=len(SOURCES) * len(PEERS))


if __name__ == "__main__":
    sys.exit(main())
