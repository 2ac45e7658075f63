"""Every file of pydicom's test corpus is read without a crash, and for every file that
pydicom parses, our top-level element list (tag, VR, length) equals pydicom's."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import pydicom_oracle as oracle  # noqa: E402
from interop_common import corpus_files, finish, parse_arguments, run_tool  # noqa: E402


# Files that pydicom reads (leniently) and we refuse, each for a reason of its own.
EXPECTED_REFUSALS = {
    "MR_truncated.dcm": "pixel data shorter than its declared length",
    "rtplan_truncated.dcm": "a value shorter than its declared length",
    "SC_rgb_jpeg.dcm": "a corrupt element length (dcmdump refuses it too)",
    "no_meta.dcm": "headerless but not starting with a group 0008 element",
    "ExplVR_BigEndNoMeta.dcm": "headerless files are read as implicit VR little endian only",
    "meta_missing_tsyntax.dcm": "no transfer syntax: read as explicit VR, but the data set is implicit",
}


def our_list(tool, path, log):
    run = run_tool(tool, ["list", path], log)
    if run.returncode not in (0, 1):
        raise AssertionError("%s: tool crashed or misbehaved (exit %d): %s" % (path, run.returncode, run.stderr))
    lines = run.stdout.splitlines()
    status = lines[0].split()[1]
    elements = []
    for line in lines[2:]:
        tag, vr, length = line.split()
        elements.append((tag, None if vr == "--" else vr, int(length)))
    return status, elements


def main():
    args = parse_arguments()
    log = os.path.join(args.work, "corpus_read.log")

    failures, compared, refused = [], 0, []
    for path in corpus_files(args.corpus):
        name = os.path.relpath(path, args.corpus)
        try:
            status, ours = our_list(args.tool, path, log)
        except AssertionError as e:
            failures.append(str(e))
            continue
        try:
            ts, theirs = oracle.top_level(path)
        except Exception as e:  # pydicom cannot parse it either: only "no crash" is asked
            print("pydicom cannot read %s (%s); ours: %s" % (name, type(e).__name__, status))
            continue
        if ts == oracle.DEFLATED:
            if status != "failed":
                failures.append("%s: deflated data set reported as read" % name)
            continue
        if status == "failed":
            if name not in EXPECTED_REFUSALS:
                failures.append("%s: refused, but pydicom reads it" % name)
            refused.append(name)
            continue
        if ts == oracle.IMPLICIT:
            ours = [(t, None, n) for t, _, n in ours]
        if ours != theirs:
            diff = [(a, b) for a, b in zip(ours, theirs) if a != b][:5]
            failures.append("%s: element lists differ (%d vs %d elements), first: %s"
                            % (name, len(ours), len(theirs), diff))
        compared += 1

    return finish("compared %d files with pydicom; refused by us but read by pydicom: %s"
                  % (compared, refused), compared, failures)


if __name__ == "__main__":
    sys.exit(main())
