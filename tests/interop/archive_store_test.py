"""storescu sends pydicom's corpus and dcmtk-made variants in every transfer syntax to
our listener, once for each storage setting (keep, explicit, implicit, JPEG lossless,
JPEG 2000 lossless). For each object:
  - storescu is answered with status 0 (a file whose identifying values our checks
    refuse, or whose SOP class or transfer syntax cannot be negotiated, is listed with
    the reason and not counted as stored);
  - it stands in the study database and in the image store where the layout says:
    <StudyDate>/<CRC-32 of the Study UID>/<CRC-32 of the Series UID>/<SOP UID>.dcm;
  - an image is stored in the setting's transfer syntax (JPEG Baseline and non-images
    as received), and its samples equal the source's as dcmtk decodes it
    (opj_decompress for JPEG 2000), exactly;
  - every other element is unchanged (pydicom, into sequences), save the rewrites the
    conversion makes on purpose and the identifying values the checks fill in when the
    object lacks them."""
import concurrent.futures
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import warnings
import zlib

import pydicom

sys.path.insert(0, os.path.dirname(__file__))
import conversion_matrix_test as cm  # noqa: E402
from interop_common import finish, parse_arguments  # noqa: E402

SETTINGS = {0: None, 1: cm.EXPLICIT, 2: cm.IMPLICIT, 3: cm.LOSSLESS_SV1, 4: cm.J2K_LOSSLESS}
# Values the checks fill in when the object has none (or make agree with the study).
FILLED_IN = ("(0008,0020)", "(0010,0010)", "(0010,0020)", "(0008,0050)", "(0020,0011)")
EMPTY_BEFORE = re.compile(r"^\(....,....\) \"(b''|'<absent>')\" -> ")


class Node:
    """Our listener in a process of its own, on a program folder of its own."""

    def __init__(self, nodetool, folder, compression):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        self.folder = folder
        self.process = subprocess.Popen([nodetool, "listen", folder, str(compression), "1"],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("PORT "):
            raise RuntimeError("the listener did not start: %r" % line)
        self.port = line.split()[1]

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)

    def stored(self, sop):
        """(series path, study date) of a stored object, or None."""
        db = sqlite3.connect("file:%sdatabase/zelvanipacs.db?mode=ro" % self.folder, uri=True)
        try:
            row = db.execute("SELECT SeriesPath, StudyDate FROM Objects JOIN Series USING (SeriesInstanceUID) "
                             "JOIN Study ON Study.StudyInstanceUID = Objects.StudyInstanceUID "
                             "WHERE SOPInstanceUID = ?", (sop,)).fetchone()
        finally:
            db.close()
        return row


def storescu_profile(source, work):
    """A storescu configuration that proposes the file's own transfer syntax (storescu
    by default proposes only uncompressed ones and cannot convert from compressed) and
    explicit little endian, each in a presentation context of its own."""
    sop_class = str(pydicom.dcmread(source.path, stop_before_pixels=True).get("SOPClassUID", ""))
    path = os.path.join(work, "storescu-%s.cfg" % re.sub(r"[^A-Za-z0-9_.-]", "_", source.name))
    with open(path, "w") as f:
        f.write("[[TransferSyntaxes]]\n[Own]\nTransferSyntax1 = %s\n[Explicit]\nTransferSyntax1 = %s\n"
                "[[PresentationContexts]]\n[Contexts]\nPresentationContext1 = %s\\Own\n"
                "PresentationContext2 = %s\\Explicit\n[[Profiles]]\n[Send]\nPresentationContexts = Contexts\n"
                % (source.ts, cm.EXPLICIT, sop_class, sop_class))
    return path


def store(port, source, work):
    """storescu's verdict on one file: "ok", "refused <status>" or "not sent <why>"."""
    try:
        profile = storescu_profile(source, work)
    except Exception as e:  # noqa: BLE001
        return "not sent (unreadable: %s)" % e
    r = subprocess.run(["storescu", "-v", "-xf", profile, "Send", "-aet", "SCU", "-aec", "VRK", "127.0.0.1", port,
                        source.path], capture_output=True, text=True, errors="replace", timeout=120)
    out = r.stdout + r.stderr
    if "Received Store Response (Success)" in out:
        return "ok"
    status = re.search(r"Received Store Response \(([^)]*)\)", out)
    if status:
        return "refused " + status.group(1)
    lines = [l for l in out.splitlines() if l.startswith(("E:", "F:"))]
    return "not sent " + (" ".join(lines[:2]) if lines else "exit %d" % r.returncode)


def expand_private_sequences(before, after):
    """A private sequence written in implicit VR has no VR on file and pydicom, which
    does not know the tag, reads it as bytes: such bytes are parsed as the sequence."""
    for key, old in before.items():
        new = after.get(key)
        if isinstance(old, str) and old.startswith("sequence of") and isinstance(new, bytes) \
                and new.startswith(b"\xfe\xff\x00\xe0"):
            items = pydicom.values.convert_SQ(new, True, True)
            after[key] = "sequence of %d" % len(items)
            for i, item in enumerate(items):
                after.update(cm.elements(item, "%s[%d]" % (key, i)))
    return after


def layout_of(ds, row):
    series_path, date = row
    expected = "%s/%08X/%08X/" % (date, zlib.crc32(str(ds.StudyInstanceUID).encode()),
                                  zlib.crc32(str(ds.SeriesInstanceUID).encode()))
    return series_path == expected, expected, series_path


def check_object(node, source, compression, work, failures, kept):
    label = "%s [setting %d]" % (source.name, compression)
    ds = pydicom.dcmread(source.path, stop_before_pixels=True)
    sop = str(ds.SOPInstanceUID)
    row = node.stored(sop)
    if row is None:
        failures.append("%s: no row after status 0" % label)
        return
    right, expected, got = layout_of(ds, row)
    if not right:
        failures.append("%s: series folder %s, the layout says %s" % (label, got, expected))
    path = os.path.join(node.folder, "imagebox", row[0], sop + ".dcm")
    if not os.path.exists(path):
        failures.append("%s: no file at %s" % (label, path))
        return
    stored = cm.read_dicom(path)
    ts = str(stored.file_meta.TransferSyntaxUID)
    target = SETTINGS[compression]
    if target and ts not in (target, source.ts):
        failures.append("%s: stored in %s, neither the setting's %s nor as received" % (label, ts, target))
    elif target and ts != target and source.has_pixels and source.ts != cm.BASELINE:
        kept.append("%s: kept in %s (not an image class)" % (label, cm.SHORT.get(ts, ts)))
    if source.has_pixels and source.frames is not None:
        try:
            if ts in cm.JPEG:  # named, for the streams whose colour dcmdjpeg must guess
                frames = cm.decoded_by_dcmtk(path, ts, work, os.path.basename(source.name))[1]
            else:
                frames = cm.target_file_frames(path, stored, ts, work)
        except Exception as e:  # noqa: BLE001
            failures.append("%s: the stored pixels cannot be decoded by the peers: %s" % (label, e))
            return
        outcome = cm.Outcome(label, "")
        cm.compare_frames(source, frames, label, outcome)
        failures.extend(outcome.failures)
    lossy = False
    after = expand_private_sequences(source.elements, cm.elements(cm.read_raw(path)))
    for problem in cm.element_differences(source, after, lossy):
        key = problem.split(" ", 1)[0]
        if key in FILLED_IN and EMPTY_BEFORE.match(problem):
            continue
        if key == "(FFFC,FFFC)" and problem.endswith("-> \"'<absent>'\""):
            continue  # Data Set Trailing Padding carries nothing and is not kept
        failures.append("%s: element changed: %s" % (label, problem))


def sop_batches(sources):
    """The sources in batches without two of one SOP Instance UID: a later one replaces
    the stored file of an earlier one, so each batch is checked before the next."""
    batches, seen = [], []
    for source in sources:
        try:
            sop = str(pydicom.dcmread(source.path, stop_before_pixels=True).get("SOPInstanceUID", ""))
        except Exception:  # noqa: BLE001
            sop = ""
        for i, uids in enumerate(seen):
            if sop not in uids:
                uids.add(sop)
                batches[i].append(source)
                break
        else:
            seen.append({sop})
            batches.append([source])
    return batches


def main():
    args = parse_arguments()
    warnings.simplefilter("ignore")
    for tool in ("storescu", "dcmconv", "dcmcjpeg", "dcmcrle", "dcmdjpeg", "dcmdrle", "opj_compress",
                 "opj_decompress"):
        if shutil.which(tool) is None:
            print("SKIP %s is not installed" % tool)
            return 77
    nodetool = args.tool
    args.tool = os.path.join(os.path.dirname(nodetool), "vrk_dcmtool")  # lists corpus files
    corpus, skipped = cm.corpus_sources(args)
    fixtures, notes = cm.make_fixtures(args.work)
    sources = cm.prepare(args, corpus + fixtures)
    failures, not_stored, kept, stored = [], [], [], 0
    batches = sop_batches(sources)
    for compression in SETTINGS:
        node = Node(nodetool, os.path.join(args.work, "node%d" % compression) + "/", compression)
        try:
            for batch in batches:
                with concurrent.futures.ThreadPoolExecutor(cm.WORKERS) as pool:
                    verdicts = list(pool.map(lambda s: store(node.port, s, args.work), batch))
                for source, verdict in zip(batch, verdicts):
                    if verdict != "ok":
                        not_stored.append("%s [setting %d]: %s" % (source.name, compression, verdict))
                        continue
                    stored += 1
                    work = os.path.join(args.work, "check%d" % compression)
                    os.makedirs(work, exist_ok=True)
                    check_object(node, source, compression, work, failures, kept)
        finally:
            node.stop()
    # What was not stored must be the same files at every setting, and few.
    names = {}
    for line in not_stored:
        names.setdefault(line.split(" [setting")[0], []).append(line)
    for line in kept:
        print("note:", line)
    for name, lines in sorted(names.items()):
        print("not stored:", lines[0])
        # 0xA701: our conversion cannot take the object to the setting's syntax; it is
        # refused so that the sender keeps it, and stored at the settings that keep it.
        converting = [l for l in lines if "OutOfResources" in l]
        if converting and len(converting) == len(lines):
            print("  refused by the conversion at settings", [l.split("[setting ")[1][0] for l in lines])
            continue
        if len(lines) != len(SETTINGS):
            failures.append("%s: stored at some settings only: %s" % (name, lines))
    return finish("%d sources x %d settings: %d stored and checked, %d not stored (%d files)"
                  % (len(sources), len(SETTINGS), stored, len(not_stored), len(names)),
                  stored, failures, minimum=200)


if __name__ == "__main__":
    sys.exit(main())
