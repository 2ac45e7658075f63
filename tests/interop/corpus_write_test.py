"""Files read and saved again are read by dcmdump (which must accept our meta header)
and by pydicom with the same elements and values as the originals; native files saved
again as explicit VR little endian keep their values (big-endian sources swapped).
Truncated and damaged copies of every file are read without a crash."""
import os
import random
import subprocess
import sys

import pydicom

sys.path.insert(0, os.path.dirname(__file__))
import pydicom_oracle as oracle  # noqa: E402
from interop_common import corpus_files, finish, parse_arguments, run_tool  # noqa: E402

NATIVE = {oracle.IMPLICIT, "1.2.840.10008.1.2.1", oracle.BIG_ENDIAN}
EXPLICIT_LE = "1.2.840.10008.1.2.1"


def dcmdump_errors(path):
    r = subprocess.run(["dcmdump", "-q", path], capture_output=True, text=True, errors="replace",
                       timeout=120)
    errors = [l for l in r.stderr.splitlines() if l.startswith("E:")]
    if r.returncode != 0 and not errors:
        errors = ["dcmdump exit %d" % r.returncode]
    return errors


def same_pixels(a, b):
    try:
        return not (a.pixel_array != b.pixel_array).any()
    except Exception:  # attributes pydicom cannot decode by: compare the words
        raw = bytearray(a.PixelData)
        if not a.is_little_endian and a["PixelData"].VR == "OW":
            raw[0::2], raw[1::2] = raw[1::2], raw[0::2]
        return bytes(raw) == b.PixelData


def same_values(a, b, name, problems, compare_pixels_decoded):
    for elem in a:
        if elem.tag not in b:
            problems.append("%s: %s missing after saving" % (name, elem.tag))
            continue
        other = b[elem.tag]
        if elem.tag == 0x7FE00010 and compare_pixels_decoded:
            if not same_pixels(a, b):
                problems.append("%s: pixel values differ" % name)
        elif elem.value != other.value:
            problems.append("%s: %s differs: %r vs %r" % (name, elem.tag, str(elem.value)[:40],
                                                           str(other.value)[:40]))
    if len(a) != len(b):
        problems.append("%s: %d elements, %d after saving" % (name, len(a), len(b)))


def check_file(tool, path, name, work, log, problems):
    ts = oracle.part10_transfer_syntax(path)
    if ts is None or ts == oracle.DEFLATED:
        return 0
    if run_tool(tool, ["list", path], log).stdout.split("\n")[0] != "status ok":
        return 0
    original = pydicom.dcmread(path, force=True)
    checked = 0
    targets = [("same", None)]
    if ts in NATIVE and "PixelData" in original:
        targets.append(("explicit-le", EXPLICIT_LE))
    for label, target in targets:
        out = os.path.join(work, "out.dcm")
        r = run_tool(tool, ["resave", path, out] + ([target] if target else []), log)
        if r.returncode != 0:
            problems.append("%s (%s): save failed" % (name, label))
            continue
        errors = dcmdump_errors(out)
        if errors:
            problems.append("%s (%s): dcmdump: %s" % (name, label, errors[:2]))
        saved = pydicom.dcmread(out)
        if target and str(saved.file_meta.TransferSyntaxUID) != target:
            problems.append("%s (%s): wrong transfer syntax" % (name, label))
        same_values(original, saved, "%s (%s)" % (name, label), problems,
                    compare_pixels_decoded=target is not None)
        checked += 1
    return checked


def damage(tool, path, name, work, log, problems, rng):
    data = open(path, "rb").read()
    if len(data) < 16:
        return
    variants = [data[:n] for n in sorted({rng.randrange(1, len(data)) for _ in range(6)})]
    for _ in range(6):
        b = bytearray(data)
        for _ in range(4):
            b[rng.randrange(len(b))] = rng.randrange(256)
        variants.append(bytes(b))
    for i, v in enumerate(variants):
        p = os.path.join(work, "damaged.dcm")
        open(p, "wb").write(v)
        r = run_tool(tool, ["list", p], log)
        if r.returncode not in (0, 1):
            keep = os.path.join(work, "crash-%s-%d.dcm" % (os.path.basename(name), i))
            open(keep, "wb").write(v)
            problems.append("%s: damaged copy %d crashed the reader (kept as %s)" % (name, i, keep))


def main():
    args = parse_arguments()
    log = os.path.join(args.work, "corpus_write.log")
    rng = random.Random(20261217)
    problems, checked = [], 0
    for path in corpus_files(args.corpus):
        name = os.path.relpath(path, args.corpus)
        checked += check_file(args.tool, path, name, args.work, log, problems)
        damage(args.tool, path, name, args.work, log, problems, rng)
    return finish("saved and compared %d files" % checked, checked, problems)


if __name__ == "__main__":
    sys.exit(main())
