"""Films printed on dcmtk's print server (dcmprscp, configured by the test on loopback):
the whole session runs, and the hardcopy images the server stores for each image box
position equal the film's boxes through the print table, pixel for pixel (read with
pydicom). A calibration film likewise; a server that refuses the film box, and one that
is not there, give the failure."""
import os
import subprocess
import sys

import pydicom

sys.path.insert(0, os.path.dirname(__file__))
from interop_common import parse_arguments  # noqa: E402
from print_common import PrintServer, drawable_images, have  # noqa: E402


def print_film(tool, server, work, name, rows, columns, images, calibration=False, gamma="1.0", contrast="0"):
    out_folder = os.path.join(work, name)
    log = os.path.join(work, name + ".log")
    if os.path.exists(log):
        os.remove(log)
    result = subprocess.run([tool, "dicom", str(server.port), str(rows), str(columns), out_folder,
                             "1" if calibration else "0", gamma, contrast, *images],
                            capture_output=True, text=True, timeout=120, env=dict(os.environ, VRK_TEST_LOG=log))
    boxes = {}
    code = None
    for line in result.stdout.splitlines():
        fields = line.split("\t")
        if fields[0] == "box":
            boxes[int(fields[1])] = (int(fields[2]), int(fields[3]), os.path.join(out_folder, "box-%s.raw" % fields[1]))
        elif fields[0] == "result":
            code = int(fields[1])
    return code, boxes, open(log, errors="replace").read() if os.path.exists(log) else ""


def check_stored(server, before, boxes, display_format, magnification, failures, name):
    new = sorted(server.stored("SP_") - before)
    if len(new) != 1:
        failures.append("%s: %d stored prints" % (name, len(new)))
        return
    sp = pydicom.dcmread(os.path.join(server.database, new[0]))
    film = sp.FilmBoxContentSequence[0]
    if film.ImageDisplayFormat != display_format or film.MagnificationType != magnification:
        failures.append("%s: film box %s %s" % (name, film.ImageDisplayFormat, film.MagnificationType))
    hardcopies = {}
    for n in server.stored("HG_"):
        ds = pydicom.dcmread(os.path.join(server.database, n))
        hardcopies[ds.SOPInstanceUID] = ds
    positions = {}
    for item in sp.ImageBoxContentSequence:
        positions[int(item.ImageBoxPosition)] = item.ReferencedImageSequence[0].ReferencedSOPInstanceUID
    if sorted(positions) != sorted(boxes):
        failures.append("%s: positions %s, boxes %s" % (name, sorted(positions), sorted(boxes)))
        return
    for position, (width, height, raw) in sorted(boxes.items()):
        hg = hardcopies.get(positions[position])
        if hg is None:
            failures.append("%s: box %d: no hardcopy image" % (name, position))
            continue
        expected = open(raw, "rb").read()
        got = bytes(hg.PixelData)[:width * height]
        if (hg.Rows, hg.Columns) != (height, width) or hg.BitsAllocated != 8 or got != expected:
            failures.append("%s: box %d: %dx%d, %d bits, %s" % (name, position, hg.Columns, hg.Rows,
                                                                 hg.BitsAllocated, "pixels differ" if got != expected
                                                                 else "pixels equal"))


def main():
    args = parse_arguments()
    if not have("dcmprscp", "echoscu"):
        print("SKIP: dcmprscp or echoscu missing")
        return 77
    failures = []
    images = drawable_images(args.tool, args.corpus, os.path.join(args.work, "drawable.log"))
    colour = [f for f in images if os.path.basename(f).startswith("SC_rgb")]
    grey = [f for f in images if f not in colour]
    if len(images) < 24 or not colour:
        print("FAIL too few corpus images draw: %d" % len(images))
        return 1
    server = PrintServer(args.work)
    try:
        films = [
            ("one", 1, 1, grey[:1], "1.0", "0"),
            ("four", 2, 2, [grey[0], colour[0], grey[1], colour[1]], "1.3", "2"),
            ("twentyfour", 4, 6, (colour[:6] + grey)[:24], "0.8", "-3"),
        ]
        for name, rows, columns, chosen, gamma, contrast in films:
            before = server.stored("SP_")
            code, boxes, log = print_film(args.tool, server, args.work, name, rows, columns, chosen,
                                          gamma=gamma, contrast=contrast)
            if code != 0 or len(boxes) != rows * columns:
                failures.append("%s: result %s, %d boxes; log:\n%s" % (name, code, len(boxes), log))
                continue
            for line in ("Create Film Session: OK!", "Create Film Box: OK!", "Set Images OK", "FilmBox Action: OK!",
                         "FilmSession Delete: OK!"):
                if line not in log:
                    failures.append("%s: no %r in the log" % (name, line))
            check_stored(server, before, boxes, "STANDARD\\%d,%d" % (columns, rows), "CUBIC", failures, name)
            print("%s: %d boxes printed and stored as sent" % (name, len(boxes)))
        before = server.stored("SP_")
        code, boxes, log = print_film(args.tool, server, args.work, "calibration", 1, 1, grey[1:2], calibration=True,
                                      gamma="1.0", contrast="4")
        if code != 0 or len(boxes) != 9:
            failures.append("calibration: result %s, %d boxes; log:\n%s" % (code, len(boxes), log))
        else:
            check_stored(server, before, boxes, "STANDARD\\3,3", "BILINEAR", failures, "calibration")
            print("calibration: 9 boxes printed and stored as sent")
    finally:
        server.stop()
    # A printer that takes one display format only refuses the film box of another.
    narrow = PrintServer(args.work, "VRKNARROW", "1,1")
    try:
        code, _, log = print_film(args.tool, narrow, args.work, "refused", 2, 2, grey[:4])
        if code != 258 or "Create Film Box: Failed!" not in log or "FilmBox Action" in log:
            failures.append("refused film box: result %s; log:\n%s" % (code, log))
        if narrow.stored("HG_"):
            failures.append("refused film box: hardcopies stored")
    finally:
        narrow.stop()
    # No printer at all.
    stopped = PrintServer(args.work, "VRKGONE")
    stopped.stop()
    code, _, log = print_film(args.tool, stopped, args.work, "gone", 1, 1, grey[:1])
    if code != 258 or "Connection Failed!" not in log:
        failures.append("no printer: result %s; log:\n%s" % (code, log))
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
