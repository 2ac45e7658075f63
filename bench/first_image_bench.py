#!/usr/bin/python3
"""The first image as the user sees it: the real vrkstation on an X server, from a double
click on a series in the main window's series grid to that series' first image on the
screen.

  bench/first_image_bench.py <build folder> [--runs 30] [--images 100] [--scratch DIR]

What it does, all of it its own and removed at the end (--keep leaves the scratch folder):
  1. makes a study of <images> CT images, 512 x 512, 16 bits, uncompressed (pydicom);
  2. starts Xvfb (1920 x 1080 x 24) on a display number of its own;
  3. makes a program folder with a copy of <build>/workstation/vrkstation and a settings
     file (listener on a free port, log level 2), starts the program, sends it the study
     with storescu, ends it and starts it again, so that its study list shows the study;
  4. clicks the study row, then, <runs> times, double-clicks the series row (XTest, as a
     mouse does), waits for the image, and closes the viewer (WM_DELETE_WINDOW, as a window
     manager's close box does).

Two clocks, both CLOCK_MONOTONIC, both from the moment the bench sent the second button
press to the X server:
  - painted: the viewer's cell 0 painted its first image (the program's log line at level
    2, "DEBUG, TChildImage::paintEvent ... first image");
  - on screen: the centre of that cell, read back from the X server every 2 ms, holds the
    pixels it holds once the image is shown (taken after the first open).
The log's "DEBUG, TViewerFrm::OpenStudy" line splits the first into the main window's part
(click to the viewer's open) and the viewer's. The window thread's time on a CPU and
its time waiting for one (/proc schedstat, from the click until the paint's line was read)
tell what a busy machine adds. The first open after the program's start is printed apart:
it pays for what a process does once. Prints the median, the 90th percentile
and the extremes of the others, and the load average before and after: on a shared machine
compare medians of many runs.

Needs Xvfb and xdotool (scripts/setup-deps.sh installs both), dcmtk's storescu and echoscu,
pydicom and numpy."""
import argparse
import ctypes
import ctypes.util
import glob
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

SCREEN = (1920, 1080)
# The main window's layout, in pixels (see grid_rows).
FILTER_PANEL, SPACING, ROW, STATUS_BAR = 120, 8, 24, 22
PROBE = 24               # side of the square read back at the cell's centre


def load():
    return "load average %s" % " ".join(open("/proc/loadavg").read().split()[:3])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_study(folder, count):
    import numpy as np
    import pydicom
    from pydicom.dataset import FileDataset, FileMetaDataset
    from pydicom.uid import ExplicitVRLittleEndian
    os.makedirs(folder)
    root = "1.2.826.0.1.3680043.9.7.32"
    y, x = np.mgrid[0:512, 0:512]
    r = np.hypot(x - 256, y - 256)
    for i in range(1, count + 1):
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
        meta.MediaStorageSOPInstanceUID = "%s.1.1.%d" % (root, i)
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        ds = FileDataset(None, {}, file_meta=meta, preamble=b"\0" * 128)
        ds.is_little_endian, ds.is_implicit_VR = True, False
        ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
        ds.StudyInstanceUID, ds.SeriesInstanceUID = root, root + ".1"
        ds.StudyDate, ds.StudyTime, ds.Modality = "20240102", "101010", "CT"
        ds.PatientName, ds.PatientID, ds.StudyDescription = "BENCH^FIRST", "FI32", "FIRST IMAGE"
        ds.SeriesNumber, ds.InstanceNumber, ds.SeriesDescription = "1", str(i), "AXIAL"
        ds.ImagePositionPatient, ds.ImageOrientationPatient = [-128, -128, -i], [1, 0, 0, 0, 1, 0]
        ds.FrameOfReferenceUID, ds.PixelSpacing, ds.SliceThickness = root + ".9", [0.5, 0.5], "1"
        ds.SamplesPerPixel, ds.PhotometricInterpretation, ds.Rows, ds.Columns = 1, "MONOCHROME2", 512, 512
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
        ds.WindowCenter, ds.WindowWidth, ds.RescaleIntercept, ds.RescaleSlope = "40", "400", "-1024", "1"
        body = 1064 + (30 * np.sin((x + 4 * i) / 9.0) + 60 * np.cos(y / 13.0)).astype(int)
        ds.PixelData = np.where(r < 200, body, np.where(r < 215, 2200, 24)).astype(np.uint16).tobytes()
        ds.save_as(os.path.join(folder, "%04d.dcm" % i), write_like_original=False)


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


class X:
    """The few Xlib and XTest calls the bench makes, on a connection of its own."""

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                      ctypes.POINTER(XClientMessage)]
        for f in (self.x.XFlush, self.x.XSync):
            f.argtypes = [ctypes.c_void_p] + ([ctypes.c_int] if f is self.x.XSync else [])
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.d = self.x.XOpenDisplay(display.encode())
        if not self.d:
            raise RuntimeError("cannot open display %s" % display)
        self.root = self.x.XDefaultRootWindow(self.d)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.d, -1, x, y, 0)
        self.x.XSync(self.d, 0)

    def button(self, press):
        self.xtst.XTestFakeButtonEvent(self.d, 1, 1 if press else 0, 0)
        self.x.XSync(self.d, 0)  # processed by the server when this returns

    def click(self):
        self.button(True)
        self.button(False)

    def double_click(self):
        """The moment the second press was sent to the server (CLOCK_MONOTONIC, seconds):
        taken before, since the program may see the press before this process runs again."""
        self.click()
        time.sleep(0.04)
        pressed = time.monotonic()
        self.button(True)
        self.button(False)
        return pressed

    def grab(self, x, y, w, h):
        image = self.x.XGetImage(self.d, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return b""
        data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * h)
        self.x.XDestroyImage(image)
        return data

    def close_window(self, window):
        event = XClientMessage()
        event.type = 33  # ClientMessage
        event.window = window
        event.message_type = self.x.XInternAtom(self.d, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.l[0] = self.x.XInternAtom(self.d, b"WM_DELETE_WINDOW", 0)
        self.x.XSendEvent(self.d, window, 0, 0, ctypes.byref(event))
        self.x.XSync(self.d, 0)


class Program:
    """vrkstation in its own program folder, on the bench's X server."""

    def __init__(self, folder, env):
        self.folder, self.env = folder, env
        self.process = subprocess.Popen(["./vrkstation"], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(folder, "stderr.txt"), "a"))

    def log(self):
        logs = glob.glob(os.path.join(self.folder, "logs", "*_vrk.log"))
        return max(logs, key=os.path.getmtime) if logs else None

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class LogTail:
    """New lines of the program's log from now on."""

    def __init__(self, program):
        self.program = program
        self.path = program.log()
        self.offset = os.path.getsize(self.path) if self.path else 0

    def lines(self):
        path = self.program.log()
        if path != self.path:
            self.path, self.offset = path, 0
        if not path:
            return []
        with open(path, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        end = data.rfind(b"\n") + 1
        self.offset += end
        return data[:end].decode("latin-1").splitlines()


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise RuntimeError("timed out waiting for %s" % what)


def visible(env, window):
    out = subprocess.run(["xwininfo", "-id", str(window)], env=env, capture_output=True, text=True).stdout
    return "IsViewable" in out


def start_xvfb():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten",
                             "tcp"], pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number


PAINTED = re.compile(r"DEBUG, TChildImage::paintEvent, cell 0 .*first image.* at (\d+),(\d+) (\d+)x(\d+), ([\d.]+) ms")
OPENED = re.compile(r"DEBUG, TViewerFrm::OpenStudy, ([\d.]+) ms")


def main_window(env):
    """The main window's client area on the screen: x, y, width, height."""
    def find():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^ZelvaniSoft WorkStation$"], env=env,
                             capture_output=True, text=True).stdout.split()
        for window in out:
            info = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True, text=True).stdout
            values = dict(re.findall(r"^\s*(Absolute upper-left [XY]|Width|Height):\s*(-?\d+)", info, re.M))
            if int(values.get("Width", 0)) > 100:
                return tuple(int(values[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width",
                                                       "Height"))
        return None
    return wait_for(find, 30, "the main window")


def grid_rows(window):
    """Screen points on the first rows of the study grid and of the series grid. Below the
    filter panel (120 pixels) the grids share the height 3 : 1; rows are 24 pixels high and
    the first is the header; the status bar takes 22 pixels."""
    x, y, _, height = window
    grids = height - STATUS_BAR - FILTER_PANEL - 2 * SPACING
    series_top = height - STATUS_BAR - grids // 4
    return ((x + 300, y + FILTER_PANEL + SPACING + ROW + ROW // 2),
            (x + 370, y + series_top + ROW + ROW // 2))


def window_thread(pid):
    """The program's window thread: seconds on a CPU and seconds waiting for one."""
    with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as f:
        running, waiting = f.read().split()[:2]
    return int(running) / 1e9, int(waiting) / 1e9


def one_open(x, env, program, series_row, probe, reference):
    """Seconds from the double click to: the viewer's open, the paint, the pixels on screen;
    and the window thread's time on a CPU and waiting for one until the paint was seen."""
    tail = LogTail(program)
    x.move(*series_row)
    time.sleep(0.3)
    before = window_thread(program.process.pid)
    pressed = x.double_click()
    opened = painted = shown = None
    rect = None
    deadline = pressed + 20
    while time.monotonic() < deadline and (painted is None or (reference and shown is None)):
        if reference and shown is None and x.grab(*probe) == reference:
            shown = time.monotonic()
        for line in tail.lines():
            if m := OPENED.search(line):
                opened = float(m.group(1)) / 1000
            if m := PAINTED.search(line):
                painted = float(m.group(5)) / 1000
                rect = tuple(int(v) for v in m.groups()[:4])
                after = window_thread(program.process.pid)
        time.sleep(0.002)
    if painted is None:
        raise RuntimeError("no first image within 20 s of the double click at %s (is the series row there?)"
                           % (series_row,))
    thread = (after[0] - before[0], after[1] - before[1])
    return pressed, opened, painted, shown, rect, thread


def close_viewer(x, env):
    window = wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "^DICOM Viewer"], env=env,
                                             capture_output=True, text=True).stdout.split(), 10, "the viewer")
    for w in window:
        if visible(env, w):
            x.close_window(int(w))
            wait_for(lambda: not visible(env, w), 10, "the viewer to close")


def summary(label, values):
    if not values:
        print("  %-34s (none)" % label)
        return
    ms = sorted(1000 * v for v in values)
    p90 = ms[min(len(ms) - 1, int(0.9 * len(ms)))]
    print("  %-34s median %7.1f ms   p90 %7.1f   min %7.1f   max %7.1f   (%d runs)"
          % (label, statistics.median(ms), p90, ms[0], ms[-1], len(ms)), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=30)
    ap.add_argument("--images", type=int, default=100)
    ap.add_argument("--scratch", default=None)
    ap.add_argument("--keep", action="store_true", help="leave the scratch folder")
    ap.add_argument("--wm", default=None, help="a window manager to run, e.g. openbox (default: none)")
    args = ap.parse_args()
    for tool in ("Xvfb", "xdotool", "xwininfo", "storescu", "echoscu"):
        if shutil.which(tool) is None:
            sys.exit("%s is not installed (scripts/setup-deps.sh)" % tool)
    executable = os.path.join(args.build, "workstation", "vrkstation")
    if not os.path.exists(executable):
        sys.exit("no %s" % executable)
    scratch = args.scratch or tempfile.mkdtemp(prefix="vrk-first-image-")
    shutil.rmtree(scratch, ignore_errors=True)
    folder, study = os.path.join(scratch, "program"), os.path.join(scratch, "study")
    os.makedirs(folder)
    shutil.copy2(executable, folder)
    port = free_port()
    with open(os.path.join(folder, "vrkstation.ini"), "w") as f:
        f.write("[SCPCfg]\nAET=VRK\nPort=%d\nloglevel=2\n" % port)
    print("making %d images ..." % args.images, flush=True)
    make_study(study, args.images)
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    env.pop("QT_QPA_PLATFORM", None)
    program = manager = None
    try:
        if args.wm:
            # A desktop's window manager: the viewer opens maximized, and every window is framed.
            manager = subprocess.Popen([args.wm], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1.0)
        program = Program(folder, env)
        wait_for(lambda: subprocess.run(["echoscu", "-aec", "VRK", "127.0.0.1", str(port)],
                                        capture_output=True).returncode == 0, 30, "the listener")
        sent = subprocess.run(["storescu", "-aec", "VRK", "+sd", "127.0.0.1", str(port), study],
                              capture_output=True, text=True)
        if sent.returncode != 0:
            raise RuntimeError("storescu failed: %s" % sent.stderr[:500])
        program.stop()
        program = Program(folder, env)
        study_row, series_row = grid_rows(main_window(env))
        time.sleep(1.0)  # the start's database and list work
        x = X(display)
        x.move(*study_row)
        x.click()
        time.sleep(0.5)

        print("== %d opens of a series of %d images (%s)" % (args.runs + 2, args.images, load()), flush=True)
        pressed, opened, painted, _, _, _ = one_open(x, env, program, series_row, None, None)
        first = (painted - pressed, opened - pressed if opened else None)
        close_viewer(x, env)
        # The pixels of the first image at the centre of cell 0 as they stand once shown, from
        # a second open (the first lays its cells out before the thumbnail column has its
        # width, so they stand elsewhere).
        time.sleep(0.5)
        _, _, _, _, rect, _ = one_open(x, env, program, series_row, None, None)
        time.sleep(1.0)
        cx, cy = rect[0] + rect[2] // 2, rect[1] + rect[3] // 2
        probe = (cx - PROBE // 2, cy - PROBE // 2, PROBE, PROBE)
        reference = x.grab(*probe)
        if len(set(reference)) < 3:
            raise RuntimeError("the cell's centre shows no image")
        close_viewer(x, env)
        results = {"click to viewer open": [], "click to cell painted": [], "click to image on screen": [],
                   "viewer open to cell painted": [], "window thread on a CPU": [],
                   "window thread waiting for a CPU": []}
        for _ in range(args.runs):
            time.sleep(0.5)
            pressed, opened, painted, shown, _, thread = one_open(x, env, program, series_row, probe, reference)
            results["window thread on a CPU"].append(thread[0])
            results["window thread waiting for a CPU"].append(thread[1])
            results["click to cell painted"].append(painted - pressed)
            if opened:
                results["click to viewer open"].append(opened - pressed)
                results["viewer open to cell painted"].append(painted - opened)
            if shown:
                results["click to image on screen"].append(shown - pressed)
            close_viewer(x, env)
        print("  first open after the start:        painted %.1f ms%s"
              % (1000 * first[0], ", viewer open at %.1f ms" % (1000 * first[1]) if first[1] else ""))
        for label, values in results.items():
            summary(label, values)
        print("  (%s)" % load(), flush=True)
    finally:
        if program:
            program.stop()
        if manager:
            manager.terminate()
            manager.wait(timeout=30)
        xvfb.terminate()
        xvfb.wait(timeout=30)
        if not args.keep:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
