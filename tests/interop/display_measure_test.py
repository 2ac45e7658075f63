"""Measurements, reference lines and waveforms against independent computations.

Regions: the mean and standard deviation (over n - 1) of rectangles and inscribed
ellipses equal numpy's over pydicom's modality values of the same pixels (rows ya..yb-1,
columns xa..xb-1; an ellipse pixel counts when ((2x-xa-xb)/(xb-xa))^2 +
((2y-ya-yb)/(yb-ya))^2 < 1), on corpus images with integer rescales and on generated
signed, unsigned and 8-bit fixtures.

Reference lines: for generated geometry (an axial CT slice on a coronal localiser, a
sagittal MR on an axial one, an oblique slice on an axial one) the two border points we
find lie within one source pixel step of where numpy puts the crossings of the source's
border with the target plane, and their target pixels lie within one pixel of the line
that numpy projects (the truncation of a pixel). For perpendicular planes the border
positions err only along the target's normal, which the projection drops; for the oblique
slice a border position may also lie up to one source step along the target, so there the
bound is one pixel plus that step.

Waveforms: the samples of the first multiplex group of pydicom's 12-lead ECG equal
pydicom's multiplex_array, and the sheet (1000 x 1200) is saved as PNG for viewing.
"""
import os
import sys

import numpy as np
import pydicom
from pydicom.pixel_data_handlers.util import apply_modality_lut
from pydicom.waveforms.numpy_handler import multiplex_array

from display_values_test import write_image
from interop_common import finish, parse_arguments, run_tool


def region_mask(shape, rectangle, x0, y0, x1, y1):
    xa, xb, ya, yb = min(x0, x1), max(x0, x1), min(y0, y1), max(y0, y1)
    mask = np.zeros(shape, bool)
    if rectangle:
        mask[ya:yb, xa:xb] = True
    else:
        ys, xs = np.mgrid[ya:yb, xa:xb]
        u = (2 * xs - xa - xb) / (xb - xa)
        v = (2 * ys - ya - yb) / (yb - ya)
        mask[ya:yb, xa:xb] = u * u + v * v < 1
    return mask


def check_regions(args, log, failures):
    rng = np.random.default_rng(3)
    files = [os.path.join(args.corpus, name) for name in ("CT_small.dcm", "MR_small.dcm", "MR_small_RLE.dcm",
                                                          "MR_small_bigendian.dcm")]
    files.append(write_image(os.path.join(args.work, "signed.dcm"),
                             rng.integers(-2000, 2000, (64, 80)).astype(np.int16), signed=True,
                             extra={"RescaleIntercept": "-100", "RescaleSlope": "3"}))
    files.append(write_image(os.path.join(args.work, "unsigned.dcm"),
                             rng.integers(0, 65535, (64, 80)).astype(np.uint16)))
    files.append(write_image(os.path.join(args.work, "eight.dcm"), rng.integers(0, 255, (64, 80)).astype(np.uint8)))
    boxes = [(True, 10, 10, 40, 30), (False, 10, 10, 40, 30), (False, 50, 5, 3, 60), (True, 0, 0, 64, 64),
             (False, 20, 20, 21, 25), (True, 5, 5, 5, 9)]
    checked = 0
    for path in files:
        ds = pydicom.dcmread(path)
        values = apply_modality_lut(ds.pixel_array, ds).astype(np.float64)
        for rectangle, x0, y0, x1, y1 in boxes:
            name = "%s %s %s" % (os.path.basename(path), "rectangle" if rectangle else "ellipse", (x0, y0, x1, y1))
            r = run_tool(args.tool, ["roi", path, "rect" if rectangle else "ellipse", str(x0), str(y0), str(x1),
                                     str(y1)], log)
            if r.returncode != 0:
                failures.append("%s: no statistics" % name)
                continue
            fields = r.stdout.split()
            mean, sd, count = float(fields[1]), float(fields[3]), int(fields[5])
            chosen = values[region_mask(values.shape, rectangle, x0, y0, x1, y1)]
            want_mean = chosen.mean() if chosen.size else 0.0
            want_sd = chosen.std(ddof=1) if chosen.size >= 2 else 0.0
            if count != chosen.size or abs(mean - want_mean) > 1e-6 * max(1, abs(want_mean)) or \
                    abs(sd - want_sd) > 1e-6 * max(1, want_sd):
                failures.append("%s: ours %s %s %d, numpy %s %s %d" % (name, mean, sd, count, want_mean, want_sd,
                                                                       chosen.size))
            checked += 1
    return checked


def write_slice(path, rows, columns, position, orientation, spacing, modality):
    pixels = np.zeros((rows, columns), np.uint16)
    return write_image(path, pixels, modality=modality, extra={
        "ImagePositionPatient": list(position),
        "ImageOrientationPatient": list(orientation), "PixelSpacing": list(spacing),
        "FrameOfReferenceUID": "2.25.42"})


class Plane:
    def __init__(self, path):
        ds = pydicom.dcmread(path, stop_before_pixels=True)
        self.p = np.array([float(v) for v in ds.ImagePositionPatient])
        o = [float(v) for v in ds.ImageOrientationPatient]
        self.r, self.c = np.array(o[:3]), np.array(o[3:])
        self.dr, self.dc = float(ds.PixelSpacing[0]), float(ds.PixelSpacing[1])
        self.rows, self.columns = int(ds.Rows), int(ds.Columns)
        self.n = np.cross(self.r, self.c)

    def at(self, i, j):
        return self.p + i * self.dc * self.r + j * self.dr * self.c

    def pixel(self, point):
        e = point - self.p
        return np.array([e @ self.r / self.dc, e @ self.c / self.dr])

    def border_crossings(self, other):
        """Where this image's border (through its pixel centres) crosses the other plane."""
        corners = [self.at(0, 0), self.at(self.columns - 1, 0), self.at(self.columns - 1, self.rows - 1),
                   self.at(0, self.rows - 1)]
        out = []
        for a, b in zip(corners, corners[1:] + corners[:1]):
            da, db = other.n @ (a - other.p), other.n @ (b - other.p)
            if da * db < 0:
                out.append(a + (b - a) * da / (da - db))
        return out


def check_reference_lines(args, log, failures):
    w = lambda name: os.path.join(args.work, name)  # noqa: E731
    cases = [
        ("CT on localiser", write_slice(w("ct_axial.dcm"), 256, 256, (-170, -150, 35.5), (1, 0, 0, 0, 1, 0),
                                        (1.32, 1.32), "CT"),
         write_slice(w("localiser.dcm"), 300, 320, (-250, 10, 200), (1, 0, 0, 0, 0, -1), (1.25, 1.5), "CT")),
        ("sagittal MR on axial", write_slice(w("mr_sagittal.dcm"), 200, 180, (12.3, -120, 90), (0, 1, 0, 0, 0, -1),
                                             (1.1, 1.3), "MR"),
         write_slice(w("mr_axial.dcm"), 256, 256, (-128, -128, 20.25), (1, 0, 0, 0, 1, 0), (1.0, 1.0), "MR")),
        ("oblique on axial", write_slice(w("oblique.dcm"), 200, 200, (-90, -60, 70.3),
                                         (0.8660254, 0, -0.5, 0, 1, 0), (1.0, 1.0), "MR"),
         write_slice(w("axial2.dcm"), 256, 256, (-128, -128, 20), (1, 0, 0, 0, 1, 0), (1.0, 1.0), "MR")),
    ]
    checked, farthest = 0, 0.0
    for name, source, target in cases:
        r = run_tool(args.tool, ["refline", source, target], log)
        lines = r.stdout.splitlines()
        if r.returncode != 0 or not lines or lines[0] != "found 2":
            failures.append("%s: %s" % (name, r.stdout.strip() or r.stderr.strip()))
            continue
        a, b = Plane(source), Plane(target)
        expected = a.border_crossings(b)
        step = max(a.dr, a.dc) * 1.01
        # The target's own line: the crossings projected into its pixels.
        ends = [b.pixel(point) for point in expected]
        direction = (ends[1] - ends[0]) / np.linalg.norm(ends[1] - ends[0])
        for line in lines[1:]:
            parts = line.split()
            point = np.array([float(v) for v in parts[1:4]])
            nearest = min(np.linalg.norm(point - e) for e in expected)
            if nearest > step:
                failures.append("%s: border point %s is %.2f mm from numpy's crossings" % (name, point, nearest))
            if "pixel" not in parts:
                failures.append("%s: no pixel for %s" % (name, point))
                continue
            pixel = np.array([float(parts[parts.index("pixel") + 1]), float(parts[parts.index("pixel") + 2])])
            offset = pixel - ends[0]
            distance = abs(offset[0] * direction[1] - offset[1] * direction[0])
            oblique = abs(a.n @ b.n) > 1e-9
            bound = 1.0 + (max(a.dr, a.dc) / min(b.dr, b.dc) if oblique else 0.0)
            if not oblique:
                farthest = max(farthest, distance)
            if distance >= bound:
                failures.append("%s: pixel %s is %.2f pixels from numpy's line" % (name, pixel, distance))
        checked += 1
    # Parallel planes give no line.
    r = run_tool(args.tool, ["refline", w("mr_axial.dcm"), w("axial2.dcm")], log)
    if not r.stdout.startswith("found 0"):
        failures.append("parallel planes: %s" % r.stdout.strip())
    return checked, farthest


def check_waveform(args, log, failures):
    path = os.path.join(args.corpus, "waveform_ecg.dcm")
    png, raw = os.path.join(args.work, "ecg_12_lead.png"), os.path.join(args.work, "ecg.raw")
    r = run_tool(args.tool, ["waveform", path, png, raw], log)
    if r.returncode != 0:
        failures.append("waveform: %s %s" % (r.stdout, r.stderr))
        return 0
    fields = r.stdout.split()
    if fields[:8] != ["channels", "12", "samples", "10000", "columns", "1000", "rows", "1200"]:
        failures.append("waveform: %s" % r.stdout.strip())
    ours = np.fromfile(raw, "<i2").reshape(12, 10000).T
    theirs = multiplex_array(pydicom.dcmread(path), 0, as_raw=True)
    if not np.array_equal(ours, theirs):
        failures.append("waveform samples differ from pydicom's in %d places" % int(np.sum(ours != theirs)))
    return 1


def main():
    args = parse_arguments()
    log = os.path.join(args.work, "vrk.log")
    failures = []
    regions = check_regions(args, log, failures)
    lines, farthest = check_reference_lines(args, log, failures)
    waves = check_waveform(args, log, failures)
    return finish("regions: %d equal to numpy; reference lines: %d where numpy puts them (perpendicular: farthest "
                  "pixel %.2f from numpy's line); waveforms: %d" % (regions, lines, farthest, waves), regions + lines + waves, failures, minimum=45)


if __name__ == "__main__":
    sys.exit(main())
