"""What the interop test scripts share: their arguments, the corpus walk, running our
test tool, and the verdict."""
import argparse
import os
import subprocess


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
