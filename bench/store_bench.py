#!/usr/bin/env python3
"""Storage throughput and cost: our listener against dcmtk's storescp, in the same run.

  bench/store_bench.py <build folder> [--count 1000] [--kilobytes 512] [--rounds 3]
                       [--nagle-count N] [--scratch DIR] [--baseline <other build folder>]

Makes <count> CT objects of about <kilobytes> each (vrk_nodetool make). Then, in each
round, interleaved (the order of the servers alternates from round to round):
  1. the disk's floor: a loop that creates, writes, flushes (fdatasync) and renames
     <count> files of the objects' size in a folder beside the servers' folders, timed
     as a whole and in its fdatasync calls, with the CPU it takes (and the same loop
     without the flushes, which tells the CPU the flushes themselves take); before the
     four senders, the same loop on four threads at once (the rate at which this disk
     takes files that are each flushed, four at a time);
  2. one storescu sender with TCP_NODELAY=1 (dcmtk's switch that turns Nagle's
     algorithm off), to our listener (vrk_nodetool listen: it flushes every file and
     indexes it in the study database before it answers) and to `storescp -od <folder>`
     (which does neither);
  3. four senders at once (each a quarter of the objects) to our listener, to
     `storescp -od` (one association at a time) and to `storescp --fork -od` (a process
     per association).
With --baseline, the listener of another build (say the main branch's) runs beside ours
in every round, and the summary gives its figures and targets too: before and after
under the same load.
Each server starts on an empty folder with nothing left for the kernel to write back.
The CPU of a server is the user + system time of its process (children included) over
the senders' run, from /proc/<pid>/stat; the senders' own CPU is printed beside it (one
sender's storescu takes most of storescp's time per object). Afterwards one sender with
dcmtk's default (Nagle on) to ours and storescp, for the record.

Prints every run, then the medians over the rounds and the targets, each as the median
of its ratio per round:
  one sender:    ours ms/object / (storescp ms/object + fdatasync ms/file)   <= 1.3
  four senders:  ours objects/s / storescp's                                 >= 1
                 ours objects/s / storescp --fork's                          >= 0.8
  CPU/object:    ours / storescp's (one sender)                              <= 1.5
and, for the record, our CPU less what the floor loop's flushes take, against
storescp's (which flushes nothing: the kernel writes its files back later, on its own
threads), and the load average before and after."""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import threading
import time

TICKS = os.sysconf("SC_CLK_TCK")
OURS, BASELINE, SCP, FORK = "vrk listener", "baseline", "storescp -od", "storescp --fork"


def load():
    return "load average %s" % " ".join(open("/proc/loadavg").read().split()[:3])


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return str(s.getsockname()[1])


def cpu_seconds(pid):
    """User + system time of a process and of its children that it has waited for."""
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return sum(int(fields[i]) for i in (11, 12, 13, 14)) / TICKS


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


class Ours:
    def __init__(self, args, env, baseline=False):
        self.name = BASELINE if baseline else OURS
        folder = os.path.join(args.scratch, "ours") + "/"
        fresh(folder)
        nodetool = args.baseline_nodetool if baseline else args.nodetool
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
    def __init__(self, args, env, fork=False):
        self.name = "storescp --fork" if fork else "storescp -od"
        folder = os.path.join(args.scratch, "storescp")
        fresh(folder)
        self.port, self.aet = free_port(), "STORESCP"
        command = ["storescp"] + (["--fork"] if fork else []) + ["-aet", self.aet, "-od", folder, self.port]
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if subprocess.run(["echoscu", "-aec", self.aet, "127.0.0.1", self.port],
                              capture_output=True).returncode == 0:
                return
            time.sleep(0.05)
        raise RuntimeError("storescp did not start")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)


def children_cpu():
    """User + system time of the children reaped so far: the servers are reaped only when
    they stop, so across one send() this is the senders' CPU."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def send(server, folders, env):
    """Seconds for storescu senders (one per folder, all at once) to store everything,
    the server's CPU seconds meanwhile and the senders' own."""
    cpu = cpu_seconds(server.process.pid)
    senders_cpu = children_cpu()
    start = time.monotonic()
    senders = [subprocess.Popen(["storescu", "-aec", server.aet, "+sd", "+r", "127.0.0.1", server.port, f], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True) for f in folders]
    errors = [s.communicate()[1] for s in senders]
    seconds = time.monotonic() - start
    senders_cpu = children_cpu() - senders_cpu
    # storescp --fork's children are not counted: it waits for them only now and then.
    cpu = None if server.name == FORK else cpu_seconds(server.process.pid) - cpu
    for s, e in zip(senders, errors):
        if s.returncode != 0 or "E:" in e:
            raise RuntimeError("storescu failed against %s: %s" % (server.name, e[:500]))
    return seconds, cpu, senders_cpu


def serve(make, folders, env, count):
    """One server's run: milliseconds per object, objects per second, CPU ms per object."""
    # Nothing left to write back: storescp leaves its objects in memory for the kernel,
    # which would otherwise compete with the next run's flushes.
    os.sync()
    server = make()
    try:
        seconds, cpu, senders_cpu = send(server, folders, env)
    finally:
        server.stop()
    result = {"ms": 1000 * seconds / count, "rate": count / seconds, "sender cpu": 1000 * senders_cpu / count}
    if cpu is not None:
        result["cpu"] = 1000 * cpu / count
    print("  %-16s %7.1f objects/s  %6.2f ms/object%s" % (server.name, result["rate"], result["ms"], cpu_text(result)),
          flush=True)
    return server.name, result


def cpu_text(result):
    text = "  CPU %5.2f ms/object" % result["cpu"] if "cpu" in result else ""
    return text + ("  (senders' CPU %.2f)" % result["sender cpu"] if "sender cpu" in result else "")


def write_files(folder, data, numbers, flush):
    """Creates, writes, (flushes) and renames a file for each number: seconds in
    fdatasync."""
    flushing = 0.0
    for i in numbers:
        temporary, final = os.path.join(folder, ".%d.tmp" % i), os.path.join(folder, "%d.dcm" % i)
        fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        try:
            os.write(fd, data)
            if flush:
                before = time.monotonic()
                os.fdatasync(fd)
                flushing += time.monotonic() - before
        finally:
            os.close(fd)
        os.rename(temporary, final)
    return flushing


def file_loop(folder, data, count, flush):
    """Creates, writes, (flushes) and renames `count` files: seconds, seconds in
    fdatasync, CPU seconds."""
    fresh(folder)
    os.sync()
    cpu, start = os.times(), time.monotonic()
    flushing = write_files(folder, data, range(count), flush)
    seconds, after = time.monotonic() - start, os.times()
    shutil.rmtree(folder, ignore_errors=True)
    return seconds, flushing, after.user - cpu.user + after.system - cpu.system


def four_writers(args, size, count):
    """The same loop on four threads at once, each a quarter of the files: the disk's own
    rate when four objects are flushed at a time, and the time a flush then takes."""
    data = os.urandom(size)
    folder = os.path.join(args.scratch, "floor")
    fresh(folder)
    os.sync()
    flushing = []
    start = time.monotonic()
    threads = [threading.Thread(target=lambda k=k: flushing.append(write_files(folder, data, range(k, count, 4), True)))
               for k in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    seconds = time.monotonic() - start
    shutil.rmtree(folder, ignore_errors=True)
    result = {"rate": count / seconds, "sync": 1000 * sum(flushing) / count}
    print("  %-16s %7.1f files/s    fdatasync %5.2f ms/file" % ("floor, 4 writers", result["rate"], result["sync"]),
          flush=True)
    return result


def floor(args, size, count):
    """The disk's own cost per file: create, write, fdatasync, rename; and the CPU that
    the flushes take (the same loop without them, beside it)."""
    data = os.urandom(size)
    folder = os.path.join(args.scratch, "floor")
    seconds, flushing, cpu = file_loop(folder, data, count, True)
    _, _, unflushed = file_loop(folder, data, count, False)
    result = {"ms": 1000 * seconds / count, "sync": 1000 * flushing / count, "cpu": 1000 * cpu / count,
              "sync cpu": 1000 * max(0.0, cpu - unflushed) / count}
    print("  %-16s %7.1f files/s    %6.2f ms/file  fdatasync %5.2f ms/file  CPU %5.2f ms/file "
          "(%.2f of it in fdatasync)" % ("floor loop", count / seconds, result["ms"], result["sync"], result["cpu"],
                                        result["sync cpu"]), flush=True)
    return result


def median(runs, server, key):
    return statistics.median(run[server][key] for run in runs)


def ratio(runs, top, bottom):
    """The median over the rounds of a ratio of two figures of the same round."""
    return statistics.median(top(run) / bottom(run) for run in runs)


def verdict(value, limit, at_most):
    met = value <= limit if at_most else value >= limit
    return "%.2f (%s %.1f: %s)" % (value, "<=" if at_most else ">=", limit, "met" if met else "NOT met")


def targets(one, four, ours):
    print("== targets of %s (median of the ratio per round)" % ours)
    print("  one sender, ours / (storescp + fdatasync):  " + verdict(
        ratio(one, lambda r: r[ours]["ms"], lambda r: r[SCP]["ms"] + r["floor"]["sync"]), 1.3, True))
    print("  four senders, ours / storescp's rate:       " + verdict(
        ratio(four, lambda r: r[ours]["rate"], lambda r: r[SCP]["rate"]), 1.0, False))
    print("  four senders, ours / storescp --fork's:     " + verdict(
        ratio(four, lambda r: r[ours]["rate"], lambda r: r[FORK]["rate"]), 0.8, False))
    print("  CPU per object, ours / storescp's:          " + verdict(
        ratio(one, lambda r: r[ours]["cpu"], lambda r: r[SCP]["cpu"]), 1.5, True))
    print("  for the record: four senders, ours / the floor of four writers' rate: %.2f, storescp --fork's / "
          "it: %.2f" % (ratio(four, lambda r: r[ours]["rate"], lambda r: r["floor"]["rate"]),
                        ratio(four, lambda r: r[FORK]["rate"], lambda r: r["floor"]["rate"])))
    print("  for the record: CPU per object, ours / storescp's with four senders: %.2f; the floor loop's "
          "CPU / storescp's: %.2f; ours less the floor's fdatasync CPU / storescp's: %.2f" %
          (ratio(four, lambda r: r[ours]["cpu"], lambda r: r[SCP]["cpu"]),
           ratio(one, lambda r: r["floor"]["cpu"], lambda r: r[SCP]["cpu"]),
           ratio(one, lambda r: r[ours]["cpu"] - r["floor"]["sync cpu"], lambda r: r[SCP]["cpu"])))
    print("  for the record: one sender, storescu's own CPU per object / storescp's time per object: %.2f "
          "(the share of storescp's time that its sender's own work takes)" %
          ratio(one, lambda r: r[SCP]["sender cpu"], lambda r: r[SCP]["ms"]))


def summary(one, four):
    print("== medians over %d rounds (%s)" % (len(one), load()))
    print("  floor loop: %.2f ms/file, fdatasync %.2f ms/file, CPU %.2f ms/file, %.2f of it in fdatasync" %
          (median(one, "floor", "ms"), median(one, "floor", "sync"), median(one, "floor", "cpu"),
           median(one, "floor", "sync cpu")))
    print("  floor of four writers: %.1f files/s, fdatasync %.2f ms/file" %
          (median(four, "floor", "rate"), median(four, "floor", "sync")))
    for label, runs in (("one sender", one), ("four senders", four)):
        for server in [s for s in runs[0] if s != "floor"]:
            cpu = {key: median(runs, server, key) for key in ("cpu", "sender cpu") if key in runs[0][server]}
            print("  %-13s %-16s %7.1f objects/s  %6.2f ms/object%s" %
                  (label, server, median(runs, server, "rate"), median(runs, server, "ms"), cpu_text(cpu)))
    for ours in (OURS, BASELINE):
        if ours in one[0]:
            targets(one, four, ours)
    if BASELINE in one[0]:
        print("  after / before: one sender ms/object %.2f, four senders objects/s %.2f, CPU/object %.2f" %
              (ratio(one, lambda r: r[OURS]["ms"], lambda r: r[BASELINE]["ms"]),
               ratio(four, lambda r: r[OURS]["rate"], lambda r: r[BASELINE]["rate"]),
               ratio(one, lambda r: r[OURS]["cpu"], lambda r: r[BASELINE]["cpu"])))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--count", type=int, default=1000)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--nagle-count", type=int, default=None, help="objects for the Nagle-on run (default --count)")
    ap.add_argument("--kilobytes", type=int, default=512)
    ap.add_argument("--baseline", help="another build folder whose listener runs beside ours")
    ap.add_argument("--scratch", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "vrk-store-bench"))
    args = ap.parse_args()
    args.nodetool = os.path.join(args.build, "tests", "tools", "vrk_nodetool")
    args.baseline_nodetool = args.baseline and os.path.join(args.baseline, "tests", "tools", "vrk_nodetool")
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
    size = os.path.getsize(os.path.join(quarters[0], "0.dcm"))
    print("%d objects of %d bytes; %d cores; %s" % (args.count, size, os.cpu_count(), load()), flush=True)

    nodelay = dict(os.environ, TCP_NODELAY="1")
    everything = [os.path.join(args.scratch, "objects")]
    one, four = [], []
    for number in range(args.rounds):
        print("== round %d (%s)" % (number + 1, load()), flush=True)
        order = 1 if number % 2 == 0 else -1
        runs = {"floor": floor(args, size, args.count)}
        print("  one sender, TCP_NODELAY=1")
        makers = [lambda: Ours(args, nodelay), lambda: StoreScp(args, nodelay)]
        if args.baseline:
            makers.insert(1, lambda: Ours(args, nodelay, baseline=True))
        for make in makers[::order]:
            name, result = serve(make, everything, nodelay, args.count)
            runs[name] = result
        one.append(runs)
        print("  four senders at once, TCP_NODELAY=1")
        runs = {"floor": four_writers(args, size, args.count)}
        makers = [lambda: Ours(args, nodelay), lambda: StoreScp(args, nodelay),
                  lambda: StoreScp(args, nodelay, fork=True)]
        if args.baseline:
            makers.insert(1, lambda: Ours(args, nodelay, baseline=True))
        for make in makers[::order]:
            name, result = serve(make, quarters, nodelay, args.count)
            runs[name] = result
        four.append(runs)
    summary(one, four)

    nagle = {k: v for k, v in os.environ.items() if k != "TCP_NODELAY"}
    nagle_count = args.nagle_count or args.count
    folder = everything[0]
    if nagle_count < args.count:
        folder = os.path.join(args.scratch, "nagle")
        subprocess.run([args.nodetool, "make", folder, str(nagle_count), "0", str(args.kilobytes)], check=True)
    print("== for the record: dcmtk's default (Nagle on), one sender, %d objects (%s)" % (nagle_count, load()))
    for make in (lambda: Ours(args, nagle), lambda: StoreScp(args, nagle)):
        serve(make, [folder], nagle, nagle_count)
    print("done (%s)" % load())


if __name__ == "__main__":
    main()
