"""Our JPEG 2000 codestreams against OpenJPEG's own command-line decoder, both ways:
(a) lossless codestreams that we write decode in opj_decompress to the very samples we coded;
(b) the JPEG 2000 frames of pydicom's corpus decode in our decoder to the samples that
opj_decompress gives, and to pydicom's pixel_array (through python3-pil). Without a JPEG
2000 handler in pydicom the script ends as skipped (77), never as passed."""
import os
import shutil
import subprocess
import sys
import warnings

import numpy as np
import pydicom
from pydicom.encaps import generate_pixel_data_frame

sys.path.insert(0, os.path.dirname(__file__))
from interop_common import corpus_files, finish, parse_arguments, read_siz, run_tool  # noqa: E402

# Corpus frames that our decoder must refuse (without a crash), and why.
EXPECTED_REFUSALS = {
    "JPEG2000-embedded-sequence-delimiter.dcm":
        "the bytes FE FF DD E0 placed in its SIZ segment declare an image 3,722,445,056 wide",
}

J2K_SYNTAXES = ("1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91")
JP2_SIGNATURE = bytes([0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A])


def sample_type(bits, signed):
    size = 1 if bits <= 8 else 2 if bits <= 16 else 4
    return np.dtype(("<i%d" if signed else "<u%d") % size)


def opj_decompress(codestream_path, work):
    """OpenJPEG's samples: one array per component (its .rawl output is planar, little
    endian, one or two bytes a sample by precision)."""
    out = os.path.join(work, "opj.rawl")
    if os.path.exists(out):
        os.remove(out)
    run = subprocess.run(["opj_decompress", "-i", codestream_path, "-o", out],
                         capture_output=True, text=True, timeout=120)
    if run.returncode != 0 or not os.path.exists(out):
        raise AssertionError("opj_decompress failed: " + (run.stdout + run.stderr)[-300:])
    return np.fromfile(out, dtype=np.uint8)



def planes_from_opj(raw, width, height, components):
    """Splits opj_decompress's planar bytes into one int64 array per component. Its raw
    writer keeps only the precision's bits of a signed sample (-1 at 12 bits is 0x0FFF)."""
    planes, offset = [], 0
    for precision, signed in components:
        dtype = sample_type(min(precision, 16), False)
        count = width * height
        plane = np.frombuffer(raw, dtype=dtype, count=count, offset=offset).astype(np.int64)
        plane &= (1 << precision) - 1
        if signed:
            plane = np.where(plane >= 1 << (precision - 1), plane - (1 << precision), plane)
        planes.append(plane)
        offset += count * dtype.itemsize
    if offset != raw.size:
        raise AssertionError("opj_decompress wrote %d bytes, %d expected" % (raw.size, offset))
    return planes


def our_decode(tool, codestream_path, width, height, count, size, work, log):
    out = os.path.join(work, "ours.raw")
    run = run_tool(tool, ["decode", codestream_path, out, str(width), str(height), str(count),
                          str(size)], log)
    if run.returncode != 0:
        raise AssertionError("our decoder refused it (exit %d) %s" % (run.returncode, run.stderr))
    return np.fromfile(out, dtype=np.uint8)


def check_ours_against_opj(tool, path, work, log, columns, rows, count, size, stream):
    """Our interleaved samples against opj_decompress's planes, component by component."""
    width, height, components = read_siz(stream)
    if (width, height, len(components)) != (columns, rows, count):
        raise AssertionError("codestream is %dx%d x%d, data set says %dx%d x%d"
                             % (width, height, len(components), columns, rows, count))
    theirs = planes_from_opj(opj_decompress(path, work), width, height, components)
    ours = our_decode(tool, path, columns, rows, count, size, work, log)
    for c, (precision, signed) in enumerate(components):
        if precision > 8 * size:
            raise AssertionError("component %d has %d bits, more than %d bytes" % (c, precision, size))
        mine = ours.view(sample_type(8 * size, signed))[c::count].astype(np.int64)
        if not np.array_equal(mine, theirs[c]):
            bad = np.flatnonzero(mine != theirs[c])
            raise AssertionError("component %d differs at %d samples, first %d: ours %d, opj %d"
                                 % (c, bad.size, bad[0], mine[bad[0]], theirs[c][bad[0]]))
    return ours


# ---- (a) our lossless codestreams in opj_decompress --------------------------------------------

def synthetic_samples(width, height, components, bits, signed, seed):
    rng = np.random.default_rng(seed)
    low = -(1 << (bits - 1)) if signed else 0
    y, x = np.mgrid[0:height, 0:width]
    planes = [((x * 37 + y * 91 + c * 1000 + rng.integers(0, 64, x.shape)) % (1 << bits)) + low
              for c in range(components)]
    samples = np.stack(planes, axis=-1).reshape(-1)
    samples[0], samples[1] = low, low + (1 << bits) - 1
    return samples.astype(sample_type(bits, signed))


def check_our_codestreams(tool, work, log, failures):
    checked = 0
    for components in (1, 3):
        for bits in (8, 12, 16):
            for signed in (False, True):
                name = "%s %d-bit %s" % ("grey" if components == 1 else "colour", bits,
                                         "signed" if signed else "unsigned")
                width, height = 131, 67
                samples = synthetic_samples(width, height, components, bits, signed, checked)
                raw, j2k = os.path.join(work, "in.raw"), os.path.join(work, "ours.j2k")
                samples.tofile(raw)
                run = run_tool(tool, ["encode", raw, j2k, str(width), str(height), str(components),
                                      str(bits), "0", "1" if signed else "0"], log)
                checked += 1
                if run.returncode != 0:
                    failures.append("%s: our encoder refused (exit %d)" % (name, run.returncode))
                    continue
                try:
                    with open(j2k, "rb") as f:
                        stream = f.read()
                    if read_siz(stream)[2] != [(bits, signed)] * components:
                        raise AssertionError("SIZ declares %s" % (read_siz(stream)[2],))
                    theirs = planes_from_opj(opj_decompress(j2k, work), width, height,
                                             [(bits, signed)] * components)
                    for c in range(components):
                        if not np.array_equal(theirs[c], samples[c::components].astype(np.int64)):
                            raise AssertionError("opj_decompress gives other samples in component %d" % c)
                    size = samples.dtype.itemsize
                    ours = check_ours_against_opj(tool, j2k, work, log, width, height, components,
                                                  size, stream)
                    if ours.tobytes() != samples.tobytes():
                        raise AssertionError("our decoder gives other samples")
                except AssertionError as e:
                    failures.append("%s: %s" % (name, e))
    return checked


# ---- (b) the corpus's JPEG 2000 frames in our decoder ------------------------------------------

def pixel_array_handler():
    """A pydicom handler that decodes JPEG 2000, or None."""
    from pydicom.pixel_data_handlers import gdcm_handler, pillow_handler, pylibjpeg_handler
    for handler in (gdcm_handler, pylibjpeg_handler, pillow_handler):
        if handler.is_available():
            return handler
    return None


def j2k_data_sets(corpus):
    for path in corpus_files(corpus):
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")  # the corpus's odd files are not our subject
                ds = pydicom.dcmread(path)
            if str(ds.file_meta.TransferSyntaxUID) in J2K_SYNTAXES and "PixelData" in ds:
                yield path, ds
        except Exception:
            continue


def check_corpus(tool, corpus, work, log, failures):
    checked, handler = 0, pixel_array_handler()
    for path, ds in j2k_data_sets(corpus):
        name = os.path.relpath(path, corpus)
        frames = int(ds.get("NumberOfFrames", 1) or 1)
        count, size = int(ds.SamplesPerPixel), (int(ds.BitsAllocated) + 7) // 8
        ours = []
        for index, stream in enumerate(generate_pixel_data_frame(ds.PixelData, frames)):
            jp2 = stream.startswith(JP2_SIGNATURE)
            frame_path = os.path.join(work, "frame.jp2" if jp2 else "frame.j2k")
            with open(frame_path, "wb") as f:
                f.write(stream)
            checked += 1
            if name in EXPECTED_REFUSALS:
                check_refused(tool, frame_path, work, log, ds, name, failures)
                continue
            try:
                ours.append(check_ours_against_opj(tool, frame_path, work, log, int(ds.Columns),
                                                   int(ds.Rows), count, size, stream))
                print("%s frame %d: %d bytes%s, same samples as opj_decompress"
                      % (name, index, len(stream), " (JP2 file)" if jp2 else ""))
            except AssertionError as e:
                failures.append("%s frame %d: %s" % (name, index, e))
        if handler is not None and len(ours) == frames:
            compare_pixel_array(ds, ours, name, failures)
    return checked


def check_refused(tool, frame_path, work, log, ds, name, failures):
    run = run_tool(tool, ["decode", frame_path, os.path.join(work, "ours.raw"), str(ds.Columns),
                          str(ds.Rows), str(ds.SamplesPerPixel), str((ds.BitsAllocated + 7) // 8)],
                   log)
    if run.returncode != 1:
        failures.append("%s: expected a refusal (%s), exit %d" % (name, EXPECTED_REFUSALS[name],
                                                                run.returncode))
    else:
        print("%s: refused as expected (%s)" % (name, EXPECTED_REFUSALS[name]))


def as_data_set_values(samples, ds):
    """Decoded samples as the data set defines them, which is how the display reads them:
    Bits Stored bits, signed with Pixel Representation 1, whatever the codestream declares
    (J2K_pixelrep_mismatch.dcm holds unsigned 13-bit samples in a signed data set)."""
    bits = int(ds.BitsStored)
    values = samples & ((1 << bits) - 1)
    if ds.PixelRepresentation:
        values = np.where(values >= 1 << (bits - 1), values - (1 << bits), values)
    return values


def compare_pixel_array(ds, ours, name, failures):
    dtype = np.dtype(("<i%d" if ds.PixelRepresentation else "<u%d") % (ds.BitsAllocated // 8))
    mine = as_data_set_values(np.concatenate(ours).view(dtype).astype(np.int64).reshape(-1), ds)
    try:
        theirs = ds.pixel_array.astype(np.int64).reshape(-1)
    except Exception as e:
        print("%s: pydicom cannot decode it (%s)" % (name, e))
        return
    if not np.array_equal(mine, theirs):
        failures.append("%s: our samples differ from pydicom's pixel_array" % name)


def main():
    args = parse_arguments()
    if shutil.which("opj_decompress") is None:
        print("FAIL opj_decompress (libopenjp2-tools) is not installed")
        return 1
    log = os.path.join(args.work, "j2k_roundtrip.log")
    failures = []
    ours = check_our_codestreams(args.tool, args.work, log, failures)
    corpus = check_corpus(args.tool, args.corpus, args.work, log, failures)
    if ours != 12:
        failures.append("only %d of our 12 codestream kinds were checked" % ours)
    status = finish("our codestreams checked in opj_decompress: %d; corpus frames decoded: %d"
                    % (ours, corpus), corpus, failures, minimum=7)
    if status == 0 and pixel_array_handler() is None:
        print("SKIP pydicom has no JPEG 2000 handler (python3-pil): the pixel_array comparison did not run")
        return 77
    return status


if __name__ == "__main__":
    sys.exit(main())
