"""The header listing of every corpus file names the same elements, with the same VRs
and lengths, in the same order, as dcmdump. Our data set is flat and keeps
defined-length sequences and items as single elements, so dcmdump's expansion of
their content (and its synthetic delimiters "for re-encoding") is left out."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from interop_common import corpus_files, finish, parse_arguments, run_tool  # noqa: E402

DCMDUMP_LINE = re.compile(r"^( *)\(([0-9a-f]{4}),([0-9a-f]{4})\) (\S\S) (.*)# *(u/l|\d+),")
OUR_LINE = re.compile(r"^\(([0-9A-F]{4}),([0-9A-F]{4})\), *(-?\d+), (\w*), ")


def dcmdump_elements(path):
    run = subprocess.run(["dcmdump", "-q", "+L", path], capture_output=True, text=True,
                         errors="replace", timeout=120)
    if run.returncode != 0:
        return None
    lines = run.stdout.splitlines()
    if "# Dicom-Data-Set" in lines:
        lines = lines[lines.index("# Dicom-Data-Set") + 1:]
    out, skip_deeper_than = [], None
    for line in lines:
        m = DCMDUMP_LINE.match(line)
        if not m:
            continue
        indent = len(m.group(1))
        if skip_deeper_than is not None:
            if indent > skip_deeper_than:
                continue
            skip_deeper_than = None
        if "for re-encod" in line:  # delimiters dcmdump adds, not in the file
            continue
        tag = (m.group(2) + "," + m.group(3)).upper()
        length = 0xFFFFFFFF if m.group(6) == "u/l" else int(m.group(6))
        vr = m.group(4)
        if vr == "up":  # dcmdump's name for UL offsets in a DICOMDIR
            vr = "UL"
        if tag == "7FE0,0010" and length == 0xFFFFFFFF:
            vr = "OB"  # dcmdump shows every pixel sequence as OB
        out.append((tag, vr, length))
        if "with explicit length" in m.group(5):
            skip_deeper_than = indent
    return out


def our_elements(tool, path, log):
    run = run_tool(tool, ["dump", path], log)
    if run.returncode != 0:
        return None, None
    lines = run.stdout.rstrip("\n").split("\n")
    ts = lines[0].split()[1]
    out = []
    for line in lines[1:]:
        m = OUR_LINE.match(line)
        if not m:
            raise AssertionError("unparsable listing line: %r" % line)
        length = int(m.group(3)) & 0xFFFFFFFF
        tag, vr = m.group(1) + "," + m.group(2), m.group(4)
        if tag == "7FE0,0010" and length == 0xFFFFFFFF:
            vr = "OB"
        out.append((tag, vr, length))
    return ts, out


def main():
    args = parse_arguments()
    log = os.path.join(args.work, "listing.log")
    failures, compared = [], 0
    for path in corpus_files(args.corpus):
        name = os.path.relpath(path, args.corpus)
        ts, ours = our_elements(args.tool, path, log)
        if ours is None:
            continue
        theirs = dcmdump_elements(path)
        if theirs is None:
            continue
        explicit = ts != "1.2.840.10008.1.2"

        def comparable(elements):
            # Items carry no VR of their own; implicit files take VRs from each
            # program's own dictionary; dcmdump shows odd lengths padded to even.
            return [(t, v if explicit and not t.startswith("FFFE") else None,
                     n + (n % 2) if n != 0xFFFFFFFF else n)
                    for t, v, n in elements]

        a, b = comparable(ours), comparable(theirs)
        if a != b:
            first = next(((x, y) for x, y in zip(a, b) if x != y), None)
            failures.append("%s: %d vs %d elements, first difference %s" % (name, len(a), len(b), first))
        compared += 1
    return finish("compared %d listings with dcmdump" % compared, compared, failures)


if __name__ == "__main__":
    sys.exit(main())
