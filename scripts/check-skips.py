#!/usr/bin/env python3
"""Fails when a test that must run on CI was skipped. Reads the JUnit file that ctest
writes (--output-junit) and the list of tests that may be skipped on CI, one a line:
a regular expression for the full test name, then why it may be skipped. Every other
skipped test fails the run, listed with what it printed about its skip."""
import re
import sys
import xml.etree.ElementTree as ElementTree


def allowed_patterns(path):
    patterns = []
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        if line and not line.startswith("#"):
            patterns.append(re.compile(line.split()[0]))
    return patterns


def skip_reason(case):
    """The lines of the test's output that say why it was skipped."""
    out = case.findtext("system-out") or ""
    lines = out.splitlines()
    reasons = []
    for i, line in enumerate(lines):
        if line.endswith(": Skipped") and i + 1 < len(lines):
            reasons.append(lines[i + 1].strip())
        elif line.startswith("SKIP"):  # the interop scripts say why they exit 77
            reasons.append(line.strip())
    return "; ".join(reasons) or (case.find("skipped").get("message") or "")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check-skips.py <ctest JUnit file> <allowed skips file>")
    patterns = allowed_patterns(sys.argv[2])
    cases = ElementTree.parse(sys.argv[1]).getroot().iter("testcase")
    allowed, refused = [], []
    for case in cases:
        if case.find("skipped") is None:
            continue
        name = case.get("name")
        entry = "%s (%s)" % (name, skip_reason(case))
        (allowed if any(p.fullmatch(name) for p in patterns) else refused).append(entry)
    for entry in allowed:
        print("skipped, allowed on CI:", entry)
    for entry in refused:
        print("SKIPPED, MUST RUN ON CI:", entry)
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main())
