"""Our JPEG codecs against dcmtk's.

1. Streams we encode, wrapped by pydicom into a DICOM file and decoded by dcmdjpeg, give
   back the samples we started from (lossless: bit-exact) or what our own decoder gives
   (lossy: the same IJG code on both sides, so the same samples).
2. The JPEG files of pydicom's corpus (baseline, extended, lossless), decoded by our
   decoders from their fragment, give what dcmdjpeg gives.

dcmdjpeg runs with +cgl: convert YCbCr to RGB only for lossy streams and only where the
library takes the stream for YCbCr, which is what our decoders do; +px keeps colour by
pixel. Exit status 77 (skipped) when dcmdjpeg is not installed."""
import math
import os
import random
import shutil
import struct
import subprocess
import sys

import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.encaps import encapsulate, generate_pixel_data_frame
from pydicom.uid import generate_uid

sys.path.insert(0, os.path.dirname(__file__))
from interop_common import corpus_files, finish, parse_arguments, run_tool  # noqa: E402

LOSSLESS_SV1 = "1.2.840.10008.1.2.4.70"
LOSSLESS = "1.2.840.10008.1.2.4.57"
BASELINE = "1.2.840.10008.1.2.4.50"
EXTENDED = "1.2.840.10008.1.2.4.51"
JPEG_SYNTAXES = (BASELINE, EXTENDED, LOSSLESS, LOSSLESS_SV1)
DCMDJPEG_OPTIONS = ["+cgl", "+px"]


def samples_to_raw(samples, bits_allocated):
    if bits_allocated == 8:
        return bytes(samples)
    return struct.pack("<%dH" % len(samples), *samples)


def noise(count, max_value, seed):
    rng = random.Random(seed)
    return [rng.randint(0, max_value) for _ in range(count)]


def smooth(width, height, components, max_value):
    out = []
    for y in range(height):
        for x in range(width):
            for c in range(components):
                t = (0.5 + 0.25 * math.sin((x + 7.0 * c) / 9.0)
                     + 0.2 * math.cos((y - 3.0 * c) / 13.0))
                out.append(int(round(min(max(t, 0.0), 1.0) * max_value)))
    return out


def write_dicom(path, stream, ts, rows, columns, components, bits_allocated, bits_stored, pi):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ts
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.SamplesPerPixel = components
    ds.PhotometricInterpretation = pi
    if components > 1:
        ds.PlanarConfiguration = 0
    ds.Rows, ds.Columns = rows, columns
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = bits_allocated, bits_stored, bits_stored - 1
    ds.PixelRepresentation = 0
    ds.PixelData = encapsulate([stream])
    ds["PixelData"].VR = "OB"
    ds["PixelData"].is_undefined_length = True
    ds.save_as(path, write_like_original=False)


def dcmdjpeg(path_in, path_out):
    """The native pixel bytes dcmdjpeg decodes, or None with its complaint."""
    run = subprocess.run(["dcmdjpeg"] + DCMDJPEG_OPTIONS + [path_in, path_out],
                         capture_output=True, text=True, errors="replace", timeout=120)
    if run.returncode != 0:
        return None, run.stderr.strip() or run.stdout.strip()
    return pydicom.dcmread(path_out).PixelData, ""


def our_decode(tool, stream_path, raw_path, log, decoder="auto"):
    run = run_tool(tool, ["decode", decoder, stream_path, raw_path], log)
    if run.returncode != 0:
        return None, "our decoder refused it (exit %d)" % run.returncode
    with open(raw_path, "rb") as f:
        return f.read(), run.stdout.strip()


# (name, encoder, mode, columns, rows, components, max sample, BA, BS, syntax, lossless)
ENCODED_CASES = [
    ("8-bit lossless grey", "8", 4, 67, 45, 1, 255, 8, 8, LOSSLESS_SV1, True),
    ("8-bit lossless colour", "8", 4, 67, 45, 3, 255, 8, 8, LOSSLESS_SV1, True),
    ("12-bit lossless grey", "16", 0, 67, 45, 1, 4095, 16, 12, LOSSLESS_SV1, True),
    ("12-bit lossless colour", "16", 0, 67, 45, 3, 4095, 16, 12, LOSSLESS_SV1, True),
    ("16-bit lossless grey", "16", 0, 67, 45, 1, 65535, 16, 16, LOSSLESS_SV1, True),
    ("16-bit lossless colour", "16", 0, 67, 45, 3, 65535, 16, 16, LOSSLESS_SV1, True),
    ("8-bit baseline grey", "8", 0, 67, 45, 1, 255, 8, 8, BASELINE, False),
    ("8-bit baseline colour", "8", 0, 67, 45, 3, 255, 8, 8, BASELINE, False),
    ("12-bit extended grey", "12", 0, 67, 45, 1, 4095, 16, 12, EXTENDED, False),
]


def check_encoded(args, log, failures):
    checked = 0
    for (name, encoder, mode, columns, rows, components, max_value, ba, bs, ts,
         lossless) in ENCODED_CASES:
        tag = name.replace(" ", "_")
        count = rows * columns * components
        samples = (noise(count, max_value, len(name)) if lossless
                   else smooth(columns, rows, components, max_value))
        raw_in = os.path.join(args.work, tag + ".raw")
        stream_path = os.path.join(args.work, tag + ".jpg")
        with open(raw_in, "wb") as f:
            f.write(samples_to_raw(samples, 8 if encoder == "8" else 16))
        run = run_tool(args.tool, ["encode", encoder, str(mode), str(columns), str(rows),
                                   str(components), raw_in, stream_path], log)
        if run.returncode != 0:
            failures.append("%s: our encoder failed (exit %d)" % (name, run.returncode))
            continue
        with open(stream_path, "rb") as f:
            stream = f.read()
        pi = "MONOCHROME2" if components == 1 else ("RGB" if lossless else "YBR_FULL")
        dicom_in = os.path.join(args.work, tag + ".dcm")
        write_dicom(dicom_in, stream, ts, rows, columns, components, ba, bs, pi)
        theirs, why = dcmdjpeg(dicom_in, os.path.join(args.work, tag + ".native.dcm"))
        if theirs is None:
            failures.append("%s: dcmdjpeg refused our stream: %s" % (name, why))
            continue
        size = count * ba // 8
        if lossless:
            expected = samples_to_raw(samples, ba)
        else:
            expected, why = our_decode(args.tool, stream_path,
                                       os.path.join(args.work, tag + ".out"), log)
            if expected is None:
                failures.append("%s: %s" % (name, why))
                continue
        if theirs[:size] != expected[:size] or len(theirs) < size:
            failures.append("%s: dcmdjpeg's samples differ from %s" %
                            (name, "the original" if lossless else "our decoder's"))
        else:
            print("ok   %s (%d-byte stream): dcmdjpeg gives %s" %
                  (name, len(stream), "the original samples" if lossless else "our samples"))
        checked += 1
    return checked


def corpus_jpeg_files(corpus):
    for path in corpus_files(corpus):
        try:
            ds = pydicom.dcmread(path)
        except Exception:
            continue
        ts = str(getattr(getattr(ds, "file_meta", None), "TransferSyntaxUID", ""))
        if ts in JPEG_SYNTAXES and "PixelData" in ds:
            yield path, ds, ts


def check_corpus(args, log, failures):
    checked, notes = 0, []
    for path, ds, ts in corpus_jpeg_files(args.corpus):
        name = os.path.relpath(path, args.corpus)
        tag = name.replace(os.sep, "_")
        frames = int(ds.get("NumberOfFrames", 1) or 1)
        stream = next(generate_pixel_data_frame(ds.PixelData, frames))
        stream_path = os.path.join(args.work, "corpus_" + tag + ".jpg")
        with open(stream_path, "wb") as f:
            f.write(stream)
        base = os.path.join(args.work, "corpus_" + tag)
        ours, info = our_decode(args.tool, stream_path, base + ".raw", log)
        theirs, why = dcmdjpeg(path, base + ".native.dcm")
        if theirs is None:
            complaint = why.splitlines()[0] if why else "?"
            notes.append("%s: dcmdjpeg refuses it (%s); ours: %s" % (name, complaint, info))
            continue
        if ours is None:
            failures.append("%s: %s, dcmdjpeg decodes it" % (name, info))
            continue
        size = ds.Rows * ds.Columns * ds.SamplesPerPixel * ((ds.BitsAllocated + 7) // 8)
        if len(ours) != size:
            failures.append("%s: we decoded %d bytes, the data set says %d (%s)"
                            % (name, len(ours), size, info))
        elif theirs[:size] != ours:
            differing = sum(1 for a, b in zip(theirs[:size], ours) if a != b)
            failures.append("%s: %d of %d bytes differ from dcmdjpeg (%s, %s)" %
                            (name, differing, size, ts, info))
        else:
            print("ok   %s (%s, %s): identical to dcmdjpeg" % (name, ts, info))
        checked += 1
    for n in notes:
        print("note", n)
    return checked


def main():
    args = parse_arguments()
    if shutil.which("dcmdjpeg") is None:
        print("dcmdjpeg is not installed: skipped")
        return 77
    log = os.path.join(args.work, "jpeg_roundtrip.log")
    failures = []
    encoded = check_encoded(args, log, failures)
    corpus = check_corpus(args, log, failures)
    return finish("checked %d encoded streams and %d corpus files against dcmdjpeg"
                  % (encoded, corpus), encoded + corpus, failures,
                  minimum=len(ENCODED_CASES) + 10)


if __name__ == "__main__":
    sys.exit(main())
