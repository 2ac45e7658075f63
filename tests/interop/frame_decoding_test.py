"""Frames as the viewer reads them (straight from the file, one at a time) equal the
frames of independent decoders: dcmtk's dcmdrle and dcmdjpeg for every RLE and JPEG
file of pydicom's corpus, and pydicom itself for generated multi-frame files in native,
RLE and JPEG Lossless encodings, with one fragment per frame, frames split over several
fragments, with and without an offset table. Palette colour frames are their indices,
as dcmdrle gives them."""
import os
import subprocess
import sys

import numpy as np
import pydicom
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

sys.path.insert(0, os.path.dirname(__file__))
from interop_common import corpus_files, finish, parse_arguments, run_tool  # noqa: E402

RLE = "1.2.840.10008.1.2.5"
# Files whose stream contradicts their photometric interpretation: labelled RGB, coded
# YCbCr with subsampled chroma. dcmdjpeg follows the label by default; the stream's own
# evidence wins for us, as for dcmdjpeg's guessing mode.
GUESS_COLOUR = {"SC_rgb_jpeg_lossy_gdcm.dcm"}
JPEG = {"1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51", "1.2.840.10008.1.2.4.57",
        "1.2.840.10008.1.2.4.70"}


def frames_of(ds):
    """Each frame of a native data set as the little-endian, pixel-interleaved bytes the
    viewer works with."""
    arr = ds.pixel_array
    count = int(getattr(ds, "NumberOfFrames", 1) or 1)
    if count == 1:
        arr = arr[np.newaxis, ...]
    return [np.ascontiguousarray(f).astype(f.dtype.newbyteorder("<")).tobytes() for f in arr]


def our_frame(tool, path, n, work, log):
    out = os.path.join(work, "frame.raw")
    if os.path.exists(out):
        os.remove(out)
    r = run_tool(tool, ["frame", path, str(n), out], log)
    if r.returncode != 0:
        return None
    return open(out, "rb").read()


def compare_file(tool, path, oracle_path, name, work, log, failures):
    expected = frames_of(pydicom.dcmread(oracle_path))
    for n, want in enumerate(expected):
        got = our_frame(tool, path, n, work, log)
        if got is None:
            failures.append("%s: frame %d not read" % (name, n))
            return
        if got != want:
            diff = sum(a != b for a, b in zip(got, want))
            failures.append("%s: frame %d differs (%d bytes ours, %d theirs, %d differ)"
                            % (name, n, len(got), len(want), diff))
            return


def corpus_cases(args, log, failures):
    count = 0
    for path in corpus_files(args.corpus):
        try:
            ts = str(pydicom.dcmread(path, stop_before_pixels=True).file_meta.TransferSyntaxUID)
        except Exception:
            continue
        if ts != RLE and ts not in JPEG:
            continue
        name = os.path.relpath(path, args.corpus)
        oracle = os.path.join(args.work, "oracle.dcm")
        command = ["dcmdrle"] if ts == RLE else ["dcmdjpeg"]
        if os.path.basename(path) in GUESS_COLOUR:
            command.append("+cg")
        if subprocess.run(command + [path, oracle], capture_output=True).returncode != 0:
            print("%s: %s cannot decode it either" % (name, command[0]))
            continue
        try:
            frames_of(pydicom.dcmread(oracle))
        except Exception as e:
            print("%s: pydicom cannot read the decoded file (%s)" % (name, e))
            continue
        compare_file(args.tool, path, oracle, name, args.work, log, failures)
        count += 1
    return count


def multiframe(path, frames, rows, cols, bits, samples=1, palette=False):
    rng = np.random.default_rng(20261217)
    dtype = np.uint8 if bits == 8 else np.uint16
    shape = (frames, rows, cols) + ((samples,) if samples > 1 else ())
    top = 255 if bits == 8 else 4095
    data = rng.integers(0, top, size=shape, dtype=dtype)
    data[:, 0, 0, ...] = (np.arange(frames) % top).reshape((frames,) + (1,) * (data.ndim - 3))
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7.3" if bits > 8 else "1.2.840.10008.5.1.4.1.1.7.2"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.SamplesPerPixel = samples
    ds.PhotometricInterpretation = "RGB" if samples == 3 else "MONOCHROME2"
    if palette:
        # An index per pixel: the frames hold the indices, whatever the palette maps them to.
        ds.PhotometricInterpretation = "PALETTE COLOR"
        entries = top + 1
        ramp = (np.arange(entries, dtype=np.uint32) * 0xFFFF // top).astype("<u2").tobytes()
        for descriptor, lut in ((0x00281101, 0x00281201), (0x00281102, 0x00281202),
                                 (0x00281103, 0x00281203)):
            ds.add_new(descriptor, "US", [entries % 65536, 0, 16])
            ds.add_new(lut, "OW", ramp)
    if samples == 3:
        ds.PlanarConfiguration = 0
    ds.NumberOfFrames = frames
    ds.Rows, ds.Columns = rows, cols
    ds.BitsAllocated = bits
    ds.BitsStored = 8 if bits == 8 else 12
    ds.HighBit = ds.BitsStored - 1
    ds.PixelRepresentation = 0
    ds.PixelData = data.tobytes()
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(path, write_like_original=False)
    return path


def generated_cases(args, log, failures):
    count = 0
    big = multiframe(os.path.join(args.work, "native500.dcm"), 500, 32, 24, 16)
    for n in (0, 1, 250, 499):  # a few frames of the long file, read by seeking
        want = frames_of(pydicom.dcmread(big))[n]
        if our_frame(args.tool, big, n, args.work, log) != want:
            failures.append("native500: frame %d differs" % n)
    count += 1
    sources = {
        "grey16": multiframe(os.path.join(args.work, "grey16.dcm"), 6, 40, 30, 16),
        "grey8": multiframe(os.path.join(args.work, "grey8.dcm"), 5, 33, 17, 8),
        "rgb8": multiframe(os.path.join(args.work, "rgb8.dcm"), 4, 20, 26, 8, samples=3),
        "palette8": multiframe(os.path.join(args.work, "palette8.dcm"), 3, 21, 19, 8, palette=True),
        "palette16": multiframe(os.path.join(args.work, "palette16.dcm"), 3, 18, 22, 16, palette=True),
    }
    encoders = {
        "rle": ["dcmcrle"],
        "rle-no-table": ["dcmcrle", "-ot"],
        "jpeg-lossless": ["dcmcjpeg", "+e1"],
        "jpeg-fragments": ["dcmcjpeg", "+e1", "+fs", "1"],
        "jpeg-fragments-no-table": ["dcmcjpeg", "+e1", "+fs", "1", "-ot"],
    }
    for source_name, source in sources.items():
        for encoder_name, command in encoders.items():
            palette = source_name.startswith("palette")
            if palette and not encoder_name.startswith("rle"):
                continue
            encoded = os.path.join(args.work, "%s-%s.dcm" % (source_name, encoder_name))
            r = subprocess.run(command + [source, encoded], capture_output=True, text=True)
            if r.returncode != 0:
                failures.append("%s %s: encoder failed: %s" % (source_name, encoder_name, r.stderr[:200]))
                continue
            oracle = source
            if palette:  # what dcmdrle makes of it, which must be the indices themselves
                oracle = os.path.join(args.work, "%s-%s-dcmdrle.dcm" % (source_name, encoder_name))
                if subprocess.run(["dcmdrle", encoded, oracle], capture_output=True).returncode != 0:
                    failures.append("%s %s: dcmdrle cannot decode it" % (source_name, encoder_name))
                    continue
                if frames_of(pydicom.dcmread(oracle)) != frames_of(pydicom.dcmread(source)):
                    failures.append("%s %s: dcmdrle does not give the indices" % (source_name, encoder_name))
            compare_file(args.tool, encoded, oracle, "%s-%s" % (source_name, encoder_name),
                         args.work, log, failures)
            count += 1
    return count


def main():
    args = parse_arguments()
    log = os.path.join(args.work, "frames.log")
    failures = []
    corpus = corpus_cases(args, log, failures)
    generated = generated_cases(args, log, failures)
    return finish("compared frames of %d corpus files and %d generated files" % (corpus, generated),
                  corpus + generated, failures, minimum=20)


if __name__ == "__main__":
    sys.exit(main())
