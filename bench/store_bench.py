#!/usr/bin/env python3
"""Storage throughput: our listener against dcmtk's storescp, in the same run.

  bench/store_bench.py <build folder> [--count 1000] [--kilobytes 512] [--scratch DIR]

Makes <count> CT objects of about <kilobytes> each (vrk_nodetool make), then sends them
with storescu
  1. with TCP_NODELAY=1 in dcmtk's environment (its switch that turns Nagle's algorithm
     off), one sender, then four senders at once (each a quarter of the objects);
  2. once more with dcmtk's default (Nagle on), one sender;
each time to our listener (vrk_nodetool listen: it flushes every file and indexes it in
the study database before it answers) and to `storescp -od <folder>` (which does
neither). Every run starts on empty folders. Prints objects per second, milliseconds per
object and the ratio ours / storescp's, and the load average before and after."""
import argparse
import os
import shutil
import subprocess
import sys
import time


def load():
    return "load average %s" % " ".join(open("/proc/loadavg").read().split()[:3])


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return str(s.getsockname()[1])


class Ours:
    name = "vrk listener"

    def __init__(self, nodetool, folder, env):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        self.process = subprocess.Popen([nodetool, "listen", folder], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, env=env)
        line = self.process.stdout.readline()
        if not line.startswith("PORT "):
            raise RuntimeError("our listener did not start: %r" % line)
        self.port, self.aet = line.split()[1], "VRK"

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)


class StoreScp:
    name = "storescp -od"

    def __init__(self, folder, env):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        self.port, self.aet = free_port(), "STORESCP"
        self.process = subprocess.Popen(["storescp", "-aet", self.aet, "-od", folder, self.port], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if subprocess.run(["echoscu", "-aec", self.aet, "127.0.0.1", self.port],
                              capture_output=True).returncode == 0:
                return
            time.sleep(0.05)
        raise RuntimeError("storescp did not start")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)


def send(server, folders, env):
    """Seconds for storescu senders (one per folder, all at once) to store everything."""
    start = time.monotonic()
    senders = [subprocess.Popen(["storescu", "-aec", server.aet, "+sd", "+r", "127.0.0.1", server.port, f], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True) for f in folders]
    errors = [s.communicate()[1] for s in senders]
    seconds = time.monotonic() - start
    for s, e in zip(senders, errors):
        if s.returncode != 0 or "E:" in e:
            raise RuntimeError("storescu failed against %s: %s" % (server.name, e[:500]))
    return seconds


def run(label, args, folders, env, count):
    print("== %s (%s)" % (label, load()), flush=True)
    results = {}
    for make in (lambda: Ours(args.nodetool, os.path.join(args.scratch, "ours") + "/", env),
                 lambda: StoreScp(os.path.join(args.scratch, "storescp"), env)):
        # Each server starts with nothing left to write: storescp leaves its objects in
        # memory for the kernel to write back, which would otherwise compete with the
        # next run's flushes.
        os.sync()
        server = make()
        try:
            seconds = send(server, folders, env)
        finally:
            server.stop()
        results[server.name] = seconds
        print("  %-14s %7.1f objects/s  %7.2f ms/object  (%.2f s for %d)"
              % (server.name, count / seconds, 1000 * seconds / count, seconds, count), flush=True)
    ours, theirs = results["vrk listener"], results["storescp -od"]
    print("  ratio vrk/storescp: %.2f x the rate" % (theirs / ours), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--count", type=int, default=1000)
    ap.add_argument("--nagle-count", type=int, default=None, help="objects for the Nagle-on run (default --count)")
    ap.add_argument("--kilobytes", type=int, default=512)
    ap.add_argument("--scratch", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "vrk-store-bench"))
    args = ap.parse_args()
    args.nodetool = os.path.join(args.build, "tests", "tools", "vrk_nodetool")
    for tool in ("storescu", "storescp", "echoscu"):
        if shutil.which(tool) is None:
            sys.exit("%s is not installed (scripts/setup-deps.sh)" % tool)
    shutil.rmtree(args.scratch, ignore_errors=True)
    quarter = (args.count + 3) // 4
    quarters = []
    for i in range(4):
        folder = os.path.join(args.scratch, "objects", str(i))
        number = min(quarter, args.count - i * quarter)
        subprocess.run([args.nodetool, "make", folder, str(number), str(i * quarter), str(args.kilobytes)],
                       check=True)
        quarters.append(folder)
    print("%d objects of %d KB; %d cores" % (args.count, args.kilobytes, os.cpu_count()))

    nodelay = dict(os.environ, TCP_NODELAY="1")
    run("TCP_NODELAY=1, one sender", args, [os.path.join(args.scratch, "objects")], nodelay, args.count)
    run("TCP_NODELAY=1, four senders at once", args, quarters, nodelay, args.count)

    nagle = {k: v for k, v in os.environ.items() if k != "TCP_NODELAY"}
    nagle_count = args.nagle_count or args.count
    folder = os.path.join(args.scratch, "objects")
    if nagle_count < args.count:
        folder = os.path.join(args.scratch, "nagle")
        subprocess.run([args.nodetool, "make", folder, str(nagle_count), "0", str(args.kilobytes)], check=True)
    run("dcmtk's default (Nagle on), one sender", args, [folder], nagle, nagle_count)
    print("done (%s)" % load())


if __name__ == "__main__":
    main()
