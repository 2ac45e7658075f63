"""kill -9 of our listener while a sender stores objects into it, again and again.
After each kill the listener is started again on the same program folder (its start
cleans up after the interrupted stores). At the end the index and the files agree
(vrk_nodetool check: every Objects row has its file, every file its row, no pending row
and no temporary file), and every object that was answered with success is there."""
import os
import random
import shutil
import sqlite3
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
from interop_common import finish, parse_arguments  # noqa: E402

ROUNDS = 8
PER_ROUND = 2000  # more than a round can send before its kill


def start_listener(tool, folder):
    process = subprocess.Popen([tool, "listen", folder], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    if not line.startswith("PORT "):
        raise RuntimeError("the listener did not start: %r" % line)
    return process, line.split()[1]


def read_stored(sender, stored, first):
    """Collects the sender's acknowledged objects as they are printed; `first` is set at
    the first one (or when the sender ends)."""
    for line in sender.stdout:
        if line.startswith("STORED "):
            stored.append(line.split()[1])
            first.set()
    first.set()


def main():
    args = parse_arguments()
    folder = os.path.join(args.work, "node") + "/"
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    random.seed(13)
    acknowledged, failures = [], []
    for round_number in range(ROUNDS):
        listener, port = start_listener(args.tool, folder)
        sender = subprocess.Popen([args.tool, "send", port, str(PER_ROUND), str(round_number * 10000), "256"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        # The kill falls at a random moment after the first acknowledgement, so that every
        # round kills a listener in the middle of its work however fast this machine is
        # (a sanitizer build stores far slower).
        stored, first = [], threading.Event()
        reader = threading.Thread(target=read_stored, args=(sender, stored, first))
        reader.start()
        first.wait(timeout=120)
        time.sleep(random.uniform(0.0, 0.8))
        listener.kill()  # SIGKILL: no clean-up of any kind
        listener.wait()
        sender.wait(timeout=60)
        reader.join(timeout=60)
        print("round %d: %d objects acknowledged before the kill" % (round_number, len(stored)))
        acknowledged += stored
    # One more start cleans up after the last kill; then a clean stop.
    listener, _ = start_listener(args.tool, folder)
    listener.stdin.close()
    listener.wait(timeout=30)
    check = subprocess.run([args.tool, "check", folder], capture_output=True, text=True)
    print(check.stdout.strip())
    if check.returncode != 0:
        failures.append("index and files disagree:\n" + check.stdout)
    db = sqlite3.connect("file:%sdatabase/zelvanipacs.db?mode=ro" % folder, uri=True)
    present = {row[0] for row in db.execute("SELECT SOPInstanceUID FROM Objects")}
    db.close()
    lost = [sop for sop in acknowledged if sop not in present]
    if lost:
        failures.append("%d acknowledged objects missing, e.g. %s" % (len(lost), lost[:3]))
    if len(acknowledged) < ROUNDS:
        failures.append("too few objects were stored before the kills to show anything")
    return finish("%d rounds, %d objects acknowledged, all present: %s" % (ROUNDS, len(acknowledged), not lost),
                  len(acknowledged), failures, minimum=ROUNDS)


if __name__ == "__main__":
    sys.exit(main())
