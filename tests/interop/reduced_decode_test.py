"""Frames decoded at a reduced size (the thumbnails' decode) against the codecs' own tools:
JPEG 2000 frames against OpenJPEG's `opj_decompress -r N`, lossy 8-bit JPEG frames against
libjpeg-turbo's `djpeg -scale 1/N`. Files: generated images of odd sizes (our JPEG 2000
coder, dcmtk's dcmcjpeg) and the JPEG 2000 and baseline JPEG files of pydicom's corpus.
Each is asked for one, two and three halvings and for more than the codestream holds; the
decoded size must be the one asked for (rounded up), or the last level there is, and
every sample must equal the tool's. Lossless JPEG frames come whole."""
import os
import shutil
import subprocess
import sys

import numpy as np
import pydicom
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.encaps import generate_pixel_data_frame
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

sys.path.insert(0, os.path.dirname(__file__))
from interop_common import corpus_files, finish, parse_arguments, read_siz, run_tool  # noqa: E402
from j2k_roundtrip_test import EXPECTED_REFUSALS, planes_from_opj, sample_type  # noqa: E402

J2K = ("1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91")
BASELINE = "1.2.840.10008.1.2.4.50"
JPEG_LOSSLESS = "1.2.840.10008.1.2.4.70"
# Beyond what any codestream here holds: the decoder takes the last level there is.
TOO_MANY = 12


def halved(side, k):
    return -(-side // (1 << k))


def min_side_for(rows, columns, k):
    """The least larger side that k halvings still keep (and k + 1 do not)."""
    return halved(max(rows, columns), k)


def ours(tool, path, min_side, work, log):
    out = os.path.join(work, "ours.raw")
    if os.path.exists(out):
        os.remove(out)
    r = run_tool(tool, ["reduced", path, str(min_side), out], log)
    if r.returncode != 0:
        return None, None, None
    fields = r.stdout.split()
    rows, columns = int(fields[fields.index("rows") + 1]), int(fields[fields.index("columns") + 1])
    return rows, columns, np.fromfile(out, dtype=np.uint8)


def write_native(path, pixels, photometric, bits_stored=None):
    """A secondary capture of the samples (rows x columns [x 3]), explicit little endian."""
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID, ds.SeriesInstanceUID = generate_uid(), generate_uid()
    ds.Modality = "OT"
    ds.Rows, ds.Columns = pixels.shape[0], pixels.shape[1]
    ds.SamplesPerPixel = 3 if pixels.ndim == 3 else 1
    if pixels.ndim == 3:
        ds.PlanarConfiguration = 0
    ds.PhotometricInterpretation = photometric
    ds.BitsAllocated = pixels.dtype.itemsize * 8
    ds.BitsStored = bits_stored or ds.BitsAllocated
    ds.HighBit = ds.BitsStored - 1
    ds.PixelRepresentation = 0
    ds.PixelData = pixels.astype(pixels.dtype.newbyteorder("<")).tobytes()
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(path, write_like_original=False)


def pattern(rows, columns, top, seed):
    y, x = np.mgrid[0:rows, 0:columns]
    return ((x * 7 + y * 3 + seed) % 255 + (x * y) % 31 + 40 * np.sin(x / 9.0 + y / 13.0)) % top


def first_frame(path):
    ds = pydicom.dcmread(path)
    frames = int(getattr(ds, "NumberOfFrames", 1) or 1)
    return ds, next(generate_pixel_data_frame(ds.PixelData, frames))


def check_j2k(tool, path, name, work, log, failures):
    """Every level asked for against opj_decompress -r; the number of checks made."""
    ds, stream = first_frame(path)
    codestream = os.path.join(work, "frame.j2k")
    with open(codestream, "wb") as f:
        f.write(stream)
    width, height, components = read_siz(stream)
    if len({(p, s) for p, s in components}) != 1 or len(components) not in (1, 3):
        print("%s: components of different kinds, not checked" % name)
        return 0
    levels = stream.find(b"\xff\x52")  # COD: the number of decomposition levels
    decompositions = stream[levels + 9] if levels >= 0 else 0
    checks = 0
    for k in (1, 2, 3, TOO_MANY):
        expected_k = min(k, decompositions)
        if k != TOO_MANY and halved(max(height, width), k) < 1:
            continue
        min_side = 1 if k == TOO_MANY else min_side_for(height, width, k)
        rows, columns, got = ours(tool, path, min_side, work, log)
        if got is None:
            failures.append("%s: reduced decode (%d) failed" % (name, k))
            continue
        raw = os.path.join(work, "opj.rawl")
        if os.path.exists(raw):
            os.remove(raw)
        run = subprocess.run(["opj_decompress", "-i", codestream, "-o", raw, "-r", str(expected_k)],
                             capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            failures.append("%s: opj_decompress -r %d failed" % (name, expected_k))
            continue
        want_rows, want_columns = halved(height, expected_k), halved(width, expected_k)
        if (rows, columns) != (want_rows, want_columns):
            failures.append("%s: -r %d gave %dx%d, %dx%d expected" % (name, expected_k, columns, rows,
                                                                      want_columns, want_rows))
            continue
        planes = planes_from_opj(np.fromfile(raw, dtype=np.uint8), columns, rows, components)
        dtype = sample_type(ds.BitsAllocated, bool(ds.PixelRepresentation))
        mine = got.view(dtype).astype(np.int64).reshape(-1, len(components))
        for c, plane in enumerate(planes):
            if not np.array_equal(mine[:, c], plane):
                failures.append("%s: -r %d component %d differs from opj_decompress (%d samples)"
                                % (name, expected_k, c, int(np.sum(mine[:, c] != plane))))
                break
        checks += 1
    return checks


def read_pnm(path):
    """The samples of djpeg's PGM or PPM output and their size."""
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    columns, rows = int(fields[1]), int(fields[2])
    return rows, columns, np.frombuffer(data, dtype=np.uint8, offset=at + 1)


def check_jpeg(tool, path, name, work, log, failures):
    """1/2, 1/4 and 1/8 against djpeg -scale; the number of checks made."""
    ds, stream = first_frame(path)
    jpeg = os.path.join(work, "frame.jpg")
    with open(jpeg, "wb") as f:
        f.write(stream)
    checks = 0
    for k in (1, 2, 3):
        if halved(max(ds.Rows, ds.Columns), k) < 1:
            continue
        rows, columns, got = ours(tool, path, min_side_for(ds.Rows, ds.Columns, k), work, log)
        if got is None:
            failures.append("%s: reduced decode 1/%d failed" % (name, 1 << k))
            continue
        pnm = os.path.join(work, "djpeg.pnm")
        run = subprocess.run(["djpeg", "-scale", "1/%d" % (1 << k), "-pnm", "-outfile", pnm, jpeg],
                             capture_output=True, timeout=60)
        if run.returncode != 0:
            failures.append("%s: djpeg -scale 1/%d failed" % (name, 1 << k))
            continue
        want_rows, want_columns, want = read_pnm(pnm)
        if (rows, columns) != (want_rows, want_columns) or (rows, columns) != (halved(ds.Rows, k),
                                                                               halved(ds.Columns, k)):
            failures.append("%s: 1/%d gave %dx%d, djpeg %dx%d" % (name, 1 << k, columns, rows,
                                                                  want_columns, want_rows))
            continue
        if got.size != want.size or not np.array_equal(got, want):
            differing = int(np.sum(got != want)) if got.size == want.size else -1
            failures.append("%s: 1/%d differs from djpeg (%d samples)" % (name, 1 << k, differing))
            continue
        checks += 1
    return checks


def generated(tool, work, log, failures):
    """Odd-sized grey and colour images in our JPEG 2000 and dcmtk's JPEG; the lossless
    JPEG one must come whole."""
    checks = 0
    grey16 = pattern(301, 247, 4096, 1).astype(np.uint16)
    grey8 = pattern(213, 317, 256, 2).astype(np.uint8)
    rgb = np.stack([pattern(150, 199, 256, s) for s in (3, 5, 7)], axis=-1).astype(np.uint8)
    cases = [("grey16", grey16, "MONOCHROME2", 12), ("grey8", grey8, "MONOCHROME2", None),
             ("rgb", rgb, "RGB", None)]
    for label, pixels, photometric, bits in cases:
        native = os.path.join(work, label + ".dcm")
        write_native(native, pixels, photometric, bits)
        j2k = os.path.join(work, label + "_j2k.dcm")
        if run_tool(tool, ["convert", native, j2k, J2K[0]], log).returncode != 0:
            failures.append("%s: our JPEG 2000 coder refused it" % label)
        else:
            checks += check_j2k(tool, j2k, label + " (JPEG 2000)", work, log, failures)
        if pixels.dtype != np.uint8:
            continue
        jpeg = os.path.join(work, label + "_jpeg.dcm")
        if subprocess.run(["dcmcjpeg", "+eb", native, jpeg], capture_output=True).returncode != 0:
            failures.append("%s: dcmcjpeg failed" % label)
            continue
        checks += check_jpeg(tool, jpeg, label + " (baseline JPEG)", work, log, failures)
        lossless = os.path.join(work, label + "_lossless.dcm")
        subprocess.run(["dcmcjpeg", "+e1", native, lossless], capture_output=True, check=True)
        rows, columns, got = ours(tool, lossless, min_side_for(*pixels.shape[:2], 2), work, log)
        if (rows, columns) != pixels.shape[:2] or got is None or got.tobytes() != pixels.tobytes():
            failures.append("%s: the lossless JPEG frame did not come whole and exact" % label)
        checks += 1
    return checks


def corpus(tool, corpus_folder, work, log, failures):
    checks = 0
    for path in corpus_files(corpus_folder):
        try:
            ds = pydicom.dcmread(path, stop_before_pixels=True)
            ts = str(ds.file_meta.TransferSyntaxUID)
        except Exception:
            continue
        name = os.path.relpath(path, corpus_folder)
        if ts in J2K:
            if os.path.basename(path) in EXPECTED_REFUSALS:
                continue
            checks += check_j2k(tool, path, name, work, log, failures)
        elif ts == BASELINE and ds.get("BitsAllocated") == 8 and ds.get("SamplesPerPixel") == 1:
            checks += check_jpeg(tool, path, name, work, log, failures)
    return checks


def main():
    args = parse_arguments()
    for program in ("opj_decompress", "djpeg", "dcmcjpeg"):
        if shutil.which(program) is None:
            print("FAIL %s is not installed (scripts/setup-deps.sh installs it)" % program)
            return 1
    log = os.path.join(args.work, "reduced_decode.log")
    failures = []
    made = generated(args.tool, args.work, log, failures)
    found = corpus(args.tool, args.corpus, args.work, log, failures)
    return finish("reduced decodes checked: %d of generated files, %d of the corpus" % (made, found),
                  made + found, failures, minimum=30)


if __name__ == "__main__":
    sys.exit(main())
