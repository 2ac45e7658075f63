"""Displayable values and rasters against independent readers.

Values: frame by frame, what our decoded image holds after Normalizar (modality values)
equals pydicom's apply_modality_lut on the stored values, and where a VOI LUT is present
its output equals apply_voi_lut on them, for the corpus images that
pydicom can decode without plug-ins and for generated fixtures (rescale, fractional
slope, VOI LUT after rescale, signed and unsigned 16-bit with bits above Bits Stored,
MONOCHROME1, 8-bit, RGB, YBR_FULL, palette colour). The oracle masks the bits above Bits
Stored (pydicom keeps them), truncates toward zero and clamps to the 16-bit range that the
image's modality values take, as the display holds them.

Rasters: the off-screen raster at scale 1 against dcmj2pnm +Ww <centre> <width> (and
dcmj2pnm's own rendering of colour images). Interior pixels only: the raster's first and
last rows and columns are never sampled. Grey tolerance 2 levels: our mapping is
(v - c) x 255 / w + 127 truncated, DICOM's (and dcmtk's) ((v - (c - 0.5)) / (w - 1) +
0.5) x 255; for the windows used here (w >= 100) the two differ by less than 2 levels.
Colour tolerance 2 for YCbCr that each side converts with its own rounding, 0 for RGB.
"""
import os
import subprocess
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
from pydicom.pixel_data_handlers.util import apply_modality_lut, apply_voi_lut, apply_color_lut, convert_color_space
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

from interop_common import finish, parse_arguments, run_tool

EXPLICIT = ExplicitVRLittleEndian


def write_image(path, pixels, photometric="MONOCHROME2", bits_stored=None, signed=False, extra=None,
                samples=1, modality="OT"):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = generate_uid(prefix="2.25.")
    meta.TransferSyntaxUID = EXPLICIT
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = modality
    ds.SamplesPerPixel = samples
    ds.PhotometricInterpretation = photometric
    ds.Rows, ds.Columns = pixels.shape[0], pixels.shape[1]
    bits = pixels.dtype.itemsize * 8
    ds.BitsAllocated = bits
    ds.BitsStored = bits_stored or bits
    ds.HighBit = ds.BitsStored - 1
    ds.PixelRepresentation = 1 if signed else 0
    if samples == 3:
        ds.PlanarConfiguration = 0
    for keyword, value in (extra or {}).items():
        setattr(ds, keyword, value)
    ds.PixelData = pixels.astype(pixels.dtype.newbyteorder("<")).tobytes()
    ds.save_as(path, write_like_original=False)
    return path


def voi_item(first, entries, bits, values, signed_first):
    item = Dataset()
    item.LUTDescriptor = [entries, first, bits]
    item["LUTDescriptor"].VR = "SS" if signed_first else "US"
    item.LUTData = [int(v) for v in values]
    item["LUTData"].VR = "US"
    return item


def fixtures(work):
    rng = np.random.default_rng(7)
    out = []
    ramp = np.arange(64 * 64, dtype=np.uint16).reshape(64, 64)
    # Unsigned 12 bits with noise above Bits Stored, CT rescale.
    noisy = (ramp * 3 % 4096) | (rng.integers(0, 16, ramp.shape, dtype=np.uint16) << 12)
    out.append(write_image(os.path.join(work, "ct_unsigned_rescale.dcm"), noisy, bits_stored=12, modality="CT",
                           extra={"RescaleIntercept": "-1024", "RescaleSlope": "1"}))
    # Signed 12 bits (sign bit 11) with slope 2 and intercept -100.
    signed = ((ramp.astype(np.int32) * 7 % 4096) - 2048).astype(np.int16)
    out.append(write_image(os.path.join(work, "signed12_slope2.dcm"), signed, bits_stored=12, signed=True,
                           modality="MR", extra={"RescaleIntercept": "-100", "RescaleSlope": "2"}))
    # Unsigned 16 bits with values above 32767, no rescale.
    out.append(write_image(os.path.join(work, "dx_unsigned16.dcm"), (ramp * 16 + 1000).astype(np.uint16),
                           modality="DX"))
    # A fractional slope: truncated toward zero, also for negative results.
    out.append(write_image(os.path.join(work, "pet_fraction.dcm"), (ramp % 1000).astype(np.uint16), modality="PT",
                           extra={"RescaleIntercept": "-300.5", "RescaleSlope": "0.37"}))
    # A rescale that leaves the 16-bit range: clamped, never wrapped.
    out.append(write_image(os.path.join(work, "saturating.dcm"), ramp, modality="PT",
                           extra={"RescaleIntercept": "0", "RescaleSlope": "40"}))
    # A VOI LUT over modality values: first mapped -1024 (signed), 16-bit entries.
    entries = 2048
    lut = (np.arange(entries) * 31 % 4096).astype(np.uint16)
    ct = (ramp % 3000).astype(np.uint16)
    path = os.path.join(work, "ct_voi_lut.dcm")
    write_image(path, ct, bits_stored=12, modality="CT", extra={"RescaleIntercept": "-1024", "RescaleSlope": "1"})
    ds = pydicom.dcmread(path)
    ds.VOILUTSequence = [voi_item(-1024, entries, 16, lut, True)]
    ds.save_as(path)
    out.append(path)
    # A VOI LUT of 8-bit entries, one to a word, on unsigned stored values (pydicom 2.3
    # computes the index in the table's own 8-bit type, so the values stay within reach).
    path = os.path.join(work, "mr_voi_lut8.dcm")
    write_image(path, (ramp % 350).astype(np.uint16), modality="MR")
    ds = pydicom.dcmread(path)
    ds.VOILUTSequence = [voi_item(100, 256, 8, np.arange(256)[::-1], False)]
    ds.save_as(path)
    out.append(path)
    # MONOCHROME1, and 8-bit grey with a rescale.
    out.append(write_image(os.path.join(work, "mono1.dcm"), (ramp * 5 % 4000).astype(np.uint16), "MONOCHROME1",
                           modality="DX"))
    out.append(write_image(os.path.join(work, "grey8_rescale.dcm"), (ramp % 200).astype(np.uint8), modality="US",
                           extra={"RescaleIntercept": "10", "RescaleSlope": "1"}))
    # Colour: RGB, YBR_FULL, palette colour (8-bit indices, 16-bit tables).
    rgb = np.stack([ramp % 256, (ramp // 16) % 256, 255 - ramp % 256], axis=-1).astype(np.uint8)
    out.append(write_image(os.path.join(work, "rgb.dcm"), rgb, "RGB", samples=3))
    ybr = convert_color_space(rgb, "RGB", "YBR_FULL")
    out.append(write_image(os.path.join(work, "ybr_full.dcm"), ybr, "YBR_FULL", samples=3))
    path = os.path.join(work, "palette.dcm")
    write_image(path, (ramp % 200).astype(np.uint8), "PALETTE COLOR")
    ds = pydicom.dcmread(path)
    for colour, values in (("Red", np.arange(256) * 257), ("Green", (255 - np.arange(256)) * 257),
                           ("Blue", (np.arange(256) * 97 % 256) * 257)):
        setattr(ds, colour + "PaletteColorLookupTableDescriptor", [256, 0, 16])
        ds[colour + "PaletteColorLookupTableDescriptor"].VR = "US"
        setattr(ds, colour + "PaletteColorLookupTableData", values.astype("<u2").tobytes())
    ds.save_as(path)
    out.append(path)
    return out


def expected_values(ds, frame_pixels):
    """What the display should hold: 8-bit RGB for colour, modality (then VOI) values for
    grey, as integers."""
    pi = ds.PhotometricInterpretation
    if pi == "PALETTE COLOR":
        rgb = apply_color_lut(frame_pixels, ds)
        return (rgb >> 8).astype(np.int64) if rgb.dtype.itemsize == 2 else rgb.astype(np.int64), 1
    if ds.SamplesPerPixel == 3:
        arr = frame_pixels
        if pi == "YBR_FULL" and ds.file_meta.TransferSyntaxUID.is_little_endian and \
                not ds.file_meta.TransferSyntaxUID.is_compressed:
            return convert_color_space(arr, "YBR_FULL", "RGB").astype(np.int64), 1
        if arr.dtype.itemsize > 1:
            arr = arr >> (int(ds.BitsStored) - 8)
        return arr.astype(np.int64), 0
    bits = int(ds.BitsStored)
    raw = frame_pixels.astype(np.int64)
    if int(ds.PixelRepresentation) == 1:
        raw = raw & ((1 << bits) - 1)
        raw = np.where(raw >= 1 << (bits - 1), raw - (1 << bits), raw)
    else:
        raw = raw & ((1 << bits) - 1)
    modality = apply_modality_lut(raw, ds) if "RescaleSlope" in ds else raw
    lo_stored = -(1 << (bits - 1)) if int(ds.PixelRepresentation) == 1 else 0
    hi_stored = (1 << (bits - 1)) - 1 if int(ds.PixelRepresentation) == 1 else (1 << bits) - 1
    if "RescaleSlope" in ds:
        ends = [lo_stored * float(ds.RescaleSlope) + float(ds.RescaleIntercept),
                hi_stored * float(ds.RescaleSlope) + float(ds.RescaleIntercept)]
    else:
        ends = [lo_stored, hi_stored]
    if int(ds.BitsAllocated) == 8:
        lo, hi = 0, 255
    else:
        lo, hi = (-32768, 32767) if min(ends) < 0 else (0, 65535)
    return np.clip(np.trunc(np.asarray(modality, dtype=np.float64)), lo, hi).astype(np.int64), 0


def our_values(tool, path, frame, work, log):
    out = os.path.join(work, "values.raw")
    r = run_tool(tool, ["values", path, str(frame), out], log)
    if r.returncode != 0:
        return None, None
    info = r.stdout.split()
    fields = dict(zip(info[0::2], info[1::2]))
    data = open(out, "rb").read()
    rows, columns = int(fields["rows"]), int(fields["columns"])
    if fields["colour"] == "1":
        return np.frombuffer(data, np.uint8).reshape(rows, columns, 3).astype(np.int64), fields
    if fields["bits"] == "8":
        return np.frombuffer(data, np.uint8).reshape(rows, columns).astype(np.int64), fields
    dtype = "<i2" if fields["signed"] == "1" else "<u2"
    return np.frombuffer(data, dtype).reshape(rows, columns).astype(np.int64), fields


def read_pnm(path):
    data = open(path, "rb").read()
    parts = data.split(maxsplit=4)
    kind, width, height = parts[0], int(parts[1]), int(parts[2])
    pixels = np.frombuffer(parts[4], np.uint8)
    return pixels.reshape(height, width, 3) if kind == b"P6" else pixels.reshape(height, width)


CORPUS = ["CT_small.dcm", "MR_small.dcm", "MR_small_bigendian.dcm", "MR_small_expb.dcm", "MR_small_implicit.dcm",
          "MR_small_padded.dcm", "MR_small_RLE.dcm", "ExplVR_BigEnd.dcm", "SC_rgb_small_odd.dcm",
          "SC_rgb_rle.dcm", "SC_rgb_rle_16bit.dcm", "SC_rgb_rle_2frame.dcm", "SC_rgb_rle_16bit_2frame.dcm",
          "SC_rgb_jpeg_dcmd.dcm"]


def check_values(args, files, log, failures):
    checked = 0
    for path in files:
        ds = pydicom.dcmread(path)
        arr = ds.pixel_array
        frames = int(getattr(ds, "NumberOfFrames", 1) or 1)
        for frame in range(frames):
            pixels = arr[frame] if frames > 1 else arr
            expected, tolerance = expected_values(ds, pixels)
            ours, fields = our_values(args.tool, path, frame, args.work, log)
            name = "%s frame %d" % (os.path.basename(path), frame)
            if ours is None:
                failures.append("%s: not read" % name)
                continue
            if ours.shape != expected.shape:
                failures.append("%s: shape %s, expected %s" % (name, ours.shape, expected.shape))
                continue
            if "VOILUTSequence" in ds and int(ds.BitsAllocated) == 16:
                # The frame keeps modality values (for measurements); the VOI LUT's output,
                # which the rasters show, is checked beside them.
                voi = np.fromfile(os.path.join(args.work, "values.raw.voi"), "<u2").reshape(ours.shape)
                want = apply_voi_lut(expected, ds).astype(np.int64)
                if not np.array_equal(voi.astype(np.int64), want):
                    failures.append("%s: VOI LUT output differs in %d pixels" % (name, int(np.sum(voi != want))))
                checked += 1
            worst = int(np.max(np.abs(ours - expected))) if ours.size else 0
            if worst > tolerance:
                where = np.unravel_index(np.argmax(np.abs(ours - expected)), ours.shape)
                failures.append("%s: differs by %d at %s (ours %s, expected %s)" % (
                    name, worst, where, ours[where], expected[where]))
            checked += 1
    return checked


def check_rasters(args, files, log, failures):
    checked = 0
    for path, centre, width in files:
        ref = os.path.join(args.work, "ref.pnm")
        command = ["dcmj2pnm", "--write-raw-pnm"]
        if width:
            command += ["+Ww", str(centre), str(width)]
        r = subprocess.run(command + [path, ref], capture_output=True, text=True)
        if r.returncode != 0:
            failures.append("%s: dcmj2pnm failed: %s" % (path, r.stderr.strip()))
            continue
        ours_path = os.path.join(args.work, "ours.pnm")
        r = run_tool(args.tool, ["raster", path, "0", str(width), str(centre), ours_path], log)
        if r.returncode != 0:
            failures.append("%s: no raster" % path)
            continue
        ours, theirs = read_pnm(ours_path).astype(int), read_pnm(ref).astype(int)
        if ours.shape != theirs.shape:
            failures.append("%s: raster %s, dcmj2pnm %s" % (path, ours.shape, theirs.shape))
            continue
        inner = (slice(1, -1), slice(1, -1))
        worst = int(np.max(np.abs(ours[inner] - theirs[inner])))
        tolerance = 2 if ours.ndim == 2 else (2 if "ybr" in path.lower() or "YBR" in str(
            pydicom.dcmread(path, stop_before_pixels=True).PhotometricInterpretation) else 0)
        if worst > tolerance:
            failures.append("%s: raster differs from dcmj2pnm by %d (tolerance %d)" % (path, worst, tolerance))
        checked += 1
    return checked


def main():
    args = parse_arguments()
    log = os.path.join(args.work, "vrk.log")
    failures = []
    generated = fixtures(args.work)
    corpus = [os.path.join(args.corpus, name) for name in CORPUS]
    values = check_values(args, corpus + generated, log, failures)
    work = lambda name: os.path.join(args.work, name)  # noqa: E731
    rasters = [
        (os.path.join(args.corpus, "CT_small.dcm"), 40, 400),
        (os.path.join(args.corpus, "CT_small.dcm"), 300, 1500),
        (os.path.join(args.corpus, "MR_small.dcm"), 600, 1600),
        (os.path.join(args.corpus, "MR_small_RLE.dcm"), 900, 1000),
        (os.path.join(args.corpus, "MR_small_bigendian.dcm"), 600, 1600),
        (os.path.join(args.corpus, "JPGExtended.dcm"), 700, 1400),
        (work("signed12_slope2.dcm"), 0, 8000),
        (work("dx_unsigned16.dcm"), 40000, 60000),
        (work("mono1.dcm"), 2000, 4000),
        (work("ct_unsigned_rescale.dcm"), 1000, 2000),
        (os.path.join(args.corpus, "SC_rgb_rle.dcm"), 0, 0),
        (os.path.join(args.corpus, "ExplVR_BigEnd.dcm"), 0, 0),
        (os.path.join(args.corpus, "SC_ybr_full_422_uncompressed.dcm"), 0, 0),
        (os.path.join(args.corpus, "SC_rgb_jpeg_dcmtk.dcm"), 0, 0),
        (work("rgb.dcm"), 0, 0),
        (work("ybr_full.dcm"), 0, 0),
        (work("palette.dcm"), 0, 0),
    ]
    raster_count = check_rasters(args, rasters, log, failures)
    return finish("display values: %d frames equal to pydicom's; rasters: %d equal to dcmj2pnm's" % (
        values, raster_count), values + raster_count, failures, minimum=len(rasters) + 20)


if __name__ == "__main__":
    sys.exit(main())
