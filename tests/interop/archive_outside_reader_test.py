"""Another program reads the study database while our listener stores objects: the
sqlite3 shell and Python's sqlite3 open the database read-write (as an administrator's
query or a backup script does), read, and close, again and again, while senders store
objects on association after association. Each outside close that found no lock of the
listener's would take the write-ahead log with it. At the end every object that was
answered with success has its row, the index and the files agree, and SQLite's
integrity check says ok."""
import os
import shutil
import sqlite3
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(__file__))
from interop_common import finish, parse_arguments  # noqa: E402

ROUNDS = 40       # one association each, so the listener makes a new connection each time
PER_ROUND = 10


def start_listener(tool, folder):
    process = subprocess.Popen([tool, "listen", folder], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    if not line.startswith("PORT "):
        raise RuntimeError("the listener did not start: %r" % line)
    return process, line.split()[1]


def read_outside(database, stop, counts, errors):
    """Opens, reads and closes the database from outside until told to stop, in turn
    through Python's sqlite3 and the sqlite3 shell when there is one."""
    shell = shutil.which("sqlite3")
    turn = 0
    while not stop.is_set():
        turn += 1
        try:
            if shell and turn % 2 == 0:
                # Like any client of a database being written, with a busy wait (the
                # shell has none by default; Python's module waits 30 s below).
                out = subprocess.run([shell, "-cmd", ".timeout 30000", database,
                                      "SELECT count(*) FROM Objects"],
                                     capture_output=True, text=True, timeout=30)
                if out.returncode != 0:
                    errors.append("sqlite3: " + out.stderr.strip())
                else:
                    counts.append(int(out.stdout.strip()))
            else:
                db = sqlite3.connect(database, timeout=30)
                counts.append(db.execute("SELECT count(*) FROM Objects").fetchone()[0])
                db.close()
        except (sqlite3.Error, ValueError, subprocess.TimeoutExpired) as e:
            errors.append("outside reader: %s" % e)


def main():
    args = parse_arguments()
    folder = os.path.join(args.work, "node") + "/"
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    database = folder + "database/zelvanipacs.db"
    listener, port = start_listener(args.tool, folder)
    stop, counts, errors, failures, acknowledged = threading.Event(), [], [], [], []
    reader = threading.Thread(target=read_outside, args=(database, stop, counts, errors))
    reader.start()
    try:
        for round_number in range(ROUNDS):
            sent = subprocess.run([args.tool, "send", port, str(PER_ROUND), str(round_number * 100), "16"],
                                  capture_output=True, text=True, timeout=120)
            stored = [line.split()[1] for line in sent.stdout.splitlines() if line.startswith("STORED ")]
            acknowledged += stored
            if sent.returncode != 0 or len(stored) != PER_ROUND:
                failures.append("round %d: %d of %d stored, exit %d" %
                                (round_number, len(stored), PER_ROUND, sent.returncode))
    finally:
        stop.set()
        reader.join(timeout=60)
        listener.stdin.close()
        listener.wait(timeout=30)
    failures += errors[:5]
    if len(counts) < ROUNDS:
        failures.append("the outside reader read only %d times" % len(counts))
    check = subprocess.run([args.tool, "check", folder], capture_output=True, text=True)
    print(check.stdout.strip())
    if check.returncode != 0:
        failures.append("index and files disagree:\n" + check.stdout)
    db = sqlite3.connect(database)
    integrity = db.execute("PRAGMA integrity_check").fetchone()[0]
    present = {row[0] for row in db.execute("SELECT SOPInstanceUID FROM Objects")}
    db.close()
    if integrity != "ok":
        failures.append("integrity check: " + integrity)
    lost = [sop for sop in acknowledged if sop not in present]
    if lost:
        failures.append("%d acknowledged objects have no row, e.g. %s" % (len(lost), lost[:3]))
    return finish("%d objects acknowledged, %d outside reads, all present: %s" %
                  (len(acknowledged), len(counts), not lost), len(acknowledged), failures,
                  minimum=ROUNDS * PER_ROUND)


if __name__ == "__main__":
    sys.exit(main())
