#!/usr/bin/env python3
"""C-FIND through our listener, at study level, on the generated database of 100,000
studies (vrk_query_database, the same rows as bench/run_query_bench.sh):

  bench/find_bench.py <build folder> [--repeat 200] [--scratch DIR]

Starts our listener (vrk_nodetool listen) on that database and asks dcmtk's findscu
selective study-level queries. The association is excluded: findscu --repeat N sends
the query N times over one association, so a query costs
(best of three times of N + 1 repeats - best of three times of 1) / N, end to end
(findscu encodes, our listener decodes, queries its database and answers every match;
findscu receives and decodes the matches). The timed runs give findscu -q: otherwise
it writes every response to its log, some two thousand small writes for a query of 37
matches, which costs it several times what the listener spends. Prints milliseconds
per query, the listener's own processor time per query, and the load."""
import argparse
import os
import shutil
import sqlite3
import subprocess
import sys
import time


def load():
    return "load average %s" % " ".join(open("/proc/loadavg").read().split()[:3])


def samples(database):
    """Values that exist: a patient ID, a name prefix, a one-week date range, a study."""
    db = sqlite3.connect("file:%s?mode=ro" % database, uri=True)
    try:
        patient_id, name, date, study = db.execute(
            "SELECT PatientID, PatientName, StudyDate, StudyInstanceUID FROM Study LIMIT 1 OFFSET 43210").fetchone()
    finally:
        db.close()
    end = time.strftime("%Y%m%d", time.gmtime(time.mktime(time.strptime(date, "%Y%m%d")) + 6 * 86400 + 43200))
    # About 27 studies a day in the generated database.
    return [
        ("PatientID", ["PatientID=" + patient_id]),
        ("PatientNamePrefix", ["PatientName=" + name[:6] + "*"]),
        ("StudyDate (one day)", ["StudyDate=" + date]),
        ("StudyDateRange (one week)", ["StudyDate=%s-%s" % (date, end)]),
        ("StudyInstanceUID", ["StudyInstanceUID=" + study]),
    ]


RETURN_KEYS = ["StudyDate", "StudyTime", "AccessionNumber", "PatientName", "PatientID", "StudyInstanceUID",
               "ModalitiesInStudy", "StudyDescription", "NumberOfStudyRelatedInstances"]


def cpu_seconds(pid):
    """User and system time of a process so far."""
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def find(port, keys, repeat, verbose=False):
    command = ["findscu", "-S", "-aec", "VRK", "--repeat", str(repeat)] + (["-v"] if verbose else ["-q"]) + [
               "127.0.0.1", port,
               "-k", "QueryRetrieveLevel=STUDY"]
    given = {k.split("=")[0] for k in keys}
    for key in keys + [k for k in RETURN_KEYS if k not in given]:
        command += ["-k", key]
    start = time.monotonic()
    r = subprocess.run(command, capture_output=True, text=True, errors="replace")
    seconds = time.monotonic() - start
    if r.returncode != 0:
        raise RuntimeError("findscu failed: %s" % r.stderr[:500])
    return seconds, r.stderr.count("Find Response:") + r.stdout.count("Find Response:")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--repeat", type=int, default=200)
    ap.add_argument("--scratch", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "vrk-find-bench"))
    args = ap.parse_args()
    if shutil.which("findscu") is None:
        sys.exit("findscu is not installed (scripts/setup-deps.sh)")
    folder = os.path.abspath(args.scratch) + "/"
    database = folder + "database/zelvanipacs.db"
    if not os.path.exists(database):
        print("generating 100,000 studies in %s ..." % folder, flush=True)
        subprocess.run([os.path.join(args.build, "bench", "vrk_query_database"), folder], check=True)
    listener = subprocess.Popen([os.path.join(args.build, "tests", "tools", "vrk_nodetool"), "listen", folder],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        line = listener.stdout.readline()
        if not line.startswith("PORT "):
            raise RuntimeError("our listener did not start: %r" % line)
        port = line.split()[1]
        print("C-FIND at study level over one open association, %d repeats (%s)" % (args.repeat, load()))
        for name, keys in samples(database):
            find(port, keys, 1)  # warm the page cache
            # The fastest of three runs of each length: under load a single start-up of
            # findscu varies by more than a hundred queries take, so the two lengths are
            # each taken at their best before one is subtracted from the other.
            ones, manys, cpus = [], [], []
            for _ in range(3):
                ones.append(find(port, keys, 1)[0])
                before = cpu_seconds(listener.pid)
                manys.append(find(port, keys, args.repeat + 1)[0])
                cpus.append((cpu_seconds(listener.pid) - before) / (args.repeat + 1))
            best = (min(manys) - min(ones)) / args.repeat
            cpu = min(cpus)
            matches = find(port, keys, 1, verbose=True)[1]
            print("  %-28s %6.2f ms per query  (%d matches; listener processor %.2f ms)"
                  % (name, 1000 * best, matches, 1000 * cpu), flush=True)
        print("done (%s)" % load())
    finally:
        listener.stdin.close()
        listener.wait(timeout=60)


if __name__ == "__main__":
    main()
