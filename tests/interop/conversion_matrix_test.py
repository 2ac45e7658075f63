"""Transfer-syntax conversion, source by target, checked by independent readers.

Sources: the objects of pydicom's corpus that pydicom and we both read, in a transfer
syntax that we convert from (one slice a series of its DICOMDIR tree; file-set
directories left out), and small fixtures made here with pydicom and numpy and
re-encoded by dcmtk (dcmconv, dcmcrle, dcmcjpeg) or OpenJPEG (opj_compress): 8, 12 and
16 bits, grey and colour (RGB, YBR), signed and unsigned, one to four frames, group
lengths, icons with encapsulated pixel data.

Each source goes to every lossless target with our tool's "convert", and the result
back to explicit VR little endian (an explicit target is there already). For both files:
  - the samples, frame by frame, equal the source's as dcmtk decodes it (dcmconv for
    native data, dcmdrle, dcmdjpeg; opj_decompress for JPEG 2000, which dcmtk lacks),
    compared as stored values at Bits Stored. A lossy source counts as what its decoder
    gives: a lossless target keeps exactly that. The target file itself is decoded by
    dcmdjpeg, opj_decompress or dcmconv, not by us;
  - every element but the Pixel Data is unchanged (pydicom, into nested sequences, as
    little-endian value bytes), save the rewrites the conversion makes on purpose:
    colour relabelled RGB, Planar Configuration 0, Icon Image Sequences holding
    encapsulated pixel data removed; group lengths are held to their group's size;
  - dcmdump reads the file without an "E:" line or a tag-order warning, pydicom reads
    all of it, and dciodvfy reports no error that it does not report for the source.
Each source also goes to every lossy target: the file decodes in dcmdjpeg or
opj_decompress, carries the lossy attributes, and its modality values (stored value x
the rewritten slope + the rewritten intercept) stay within the error that the target
allows (see LossyBound); dciodvfy's new errors on lossy files are printed, not judged.

A refusal (exit 3) passes only where expected_refusal() predicts it. Departures that
are known and reported (KNOWN_* below) are counted and printed, not failed; anything
else is a failure."""
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys
import threading
import warnings
from dataclasses import dataclass, field

import numpy as np
import pydicom
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.encaps import encapsulate, generate_pixel_data_frame
from pydicom.filereader import _read_file_meta_info, data_element_generator, read_preamble
from pydicom.sequence import Sequence

sys.path.insert(0, os.path.dirname(__file__))
from interop_common import corpus_files, finish, parse_arguments, read_siz, run_tool  # noqa: E402

IMPLICIT = "1.2.840.10008.1.2"
EXPLICIT = "1.2.840.10008.1.2.1"
BIG_ENDIAN = "1.2.840.10008.1.2.2"
RLE = "1.2.840.10008.1.2.5"
BASELINE = "1.2.840.10008.1.2.4.50"
EXTENDED = "1.2.840.10008.1.2.4.51"
LOSSLESS = "1.2.840.10008.1.2.4.57"
LOSSLESS_SV1 = "1.2.840.10008.1.2.4.70"
J2K_LOSSLESS = "1.2.840.10008.1.2.4.90"
J2K = "1.2.840.10008.1.2.4.91"
NATIVE = (IMPLICIT, EXPLICIT, BIG_ENDIAN)
JPEG = (BASELINE, EXTENDED, LOSSLESS, LOSSLESS_SV1)
JPEG2000 = (J2K_LOSSLESS, J2K)
SOURCE_SYNTAXES = NATIVE + (RLE,) + JPEG + JPEG2000
LOSSLESS_TARGETS = (IMPLICIT, EXPLICIT, BIG_ENDIAN, LOSSLESS_SV1, LOSSLESS, J2K_LOSSLESS)
LOSSY_TARGETS = (BASELINE, EXTENDED, J2K)
SHORT = {IMPLICIT: "implicit", EXPLICIT: "explicit", BIG_ENDIAN: "big-endian", RLE: "rle",
         BASELINE: "4.50", EXTENDED: "4.51", LOSSLESS: "4.57", LOSSLESS_SV1: "4.70",
         J2K_LOSSLESS: "4.90", J2K: "4.91"}
DIRECTORY_CLASS = "1.2.840.10008.1.3.10"

# Corpus files that every conversion must refuse, and why: their pixel data are not
# described in a way that a converted copy could be made from, or (4:2:2) not in one
# that the conversion reads.
REFUSED_SOURCES = {
    "MR_small_padded.dcm": "native Pixel Data 128 bytes longer than the image",
    "nested_priv_SQ.dcm": "Pixel Data without Rows, Columns or Bits Allocated",
    "badVR.dcm": "Number of Frames '1A' is no number",
    "JPEG2000-embedded-sequence-delimiter.dcm": "its SIZ segment declares a 3,722,445,056-pixel-wide image",
    "SC_ybr_full_422_uncompressed.dcm": "native YBR_FULL_422 (two bytes a pixel): not supported",
}
# Files whose JPEG stream contradicts their photometric interpretation (labelled RGB,
# coded YCbCr with subsampled chroma): dcmdjpeg must guess from the stream, as we do.
GUESS_COLOUR = {"SC_rgb_jpeg_lossy_gdcm.dcm"}
# dciodvfy's verdict on every file we write, whatever was converted: the file writer
# pads the Implementation Version Name (SH) with a NUL, as designed. Counted, not failed.
WRITER_ERROR = "(0x0002,0x0013) SH Implementation Version Name"

# dciodvfy wants colour JPEG 2000 labelled YBR_RCT (Multi-frame True Color SC) or not
# RGB (US); our coder writes the components without a colour transform, labelled RGB.
KNOWN_RCT = "known: RGB coded without colour transform, not YBR_RCT"


WORKERS = len(os.sched_getaffinity(0)) or 2

# ---- running the peers ----------------------------------------------------------------------

def run(command, timeout=120):
    return subprocess.run(command, capture_output=True, text=True, errors="replace", timeout=timeout)


def convert(tool, source, out, target, log):
    if os.path.exists(out):
        os.remove(out)
    return run_tool(tool, ["convert", source, out, target], log).returncode


class ByContent:
    """A check's verdict on a file, kept by the file's bytes: most sources come back to
    explicit VR little endian byte for byte the same from every lossless target, and a
    file that was judged once is not given to the same reader again."""

    def __init__(self, check):
        self.check = check
        self.verdicts = {}
        self.lock = threading.Lock()

    def __call__(self, path):
        with open(path, "rb") as fp:
            key = hashlib.sha256(fp.read()).digest()
        with self.lock:
            if key in self.verdicts:
                return self.verdicts[key]
        verdict = self.check(path)
        with self.lock:
            return self.verdicts.setdefault(key, verdict)


def _dcmdump_errors(path):
    """dcmdump's errors, and whether it found the elements out of tag order."""
    r = run(["dcmdump", path])
    lines = (r.stdout + r.stderr).splitlines()
    errors = [l for l in lines if l.startswith("E:")]
    if r.returncode != 0 and not errors:
        errors.append("dcmdump exit %d" % r.returncode)
    return errors, any(l.startswith("W:") and "not in ascending tag order" in l for l in lines)


def _dciodvfy_errors(path):
    """dciodvfy's errors, one text each; its summary line and the writer's known one out."""
    r = run(["dciodvfy", path])
    lines = (r.stdout + r.stderr).splitlines()
    errors = {l.strip() for l in lines if l.startswith("Error")}
    errors.discard("Error - Dicom dataset contains invalid data values for Value Representations")
    writer = {e for e in errors if WRITER_ERROR in e}
    if r.returncode < 0 or any("Assertion" in l for l in lines):
        errors.add("dciodvfy aborted")
    return errors - writer, bool(writer)


dcmdump_errors = ByContent(_dcmdump_errors)
dciodvfy_errors = ByContent(_dciodvfy_errors)


def group_length_errors(path):
    """{group: (declared, actual)} for the top-level group lengths that are wrong."""
    declared, actual = {}, {}
    with open(path, "rb") as fp:
        read_preamble(fp, False)
        ts = str(_read_file_meta_info(fp).get("TransferSyntaxUID", EXPLICIT))
        little = ts != BIG_ENDIAN
        start = fp.tell()
        for element in data_element_generator(fp, ts == IMPLICIT, little, defer_size=4096):
            end, group = fp.tell(), element.tag.group
            if element.tag.elem == 0 and isinstance(element.value, bytes) and len(element.value) == 4:
                declared[group] = int.from_bytes(element.value, "little" if little else "big")
            else:
                actual[group] = actual.get(group, 0) + end - start
            start = end
    return {g: (d, actual.get(g, 0)) for g, d in declared.items() if d != actual.get(g, 0)}


def read_dicom(path):
    ds = pydicom.dcmread(path)
    for element in ds.iterall():  # every value parsed, nested ones too
        _ = element.value
    return ds


# ---- samples ----------------------------------------------------------------------------------

@dataclass
class Layout:
    rows: int
    columns: int
    samples: int
    bits_allocated: int
    bits_stored: int
    signed: bool
    frames: int
    planar: int
    pi: str

    @property
    def colour(self):
        return self.samples == 3

    @staticmethod
    def of(ds):
        frames = ds.get("NumberOfFrames", 1)
        return Layout(int(ds.Rows), int(ds.Columns), int(ds.get("SamplesPerPixel", 1)),
                      int(ds.BitsAllocated), int(ds.get("BitsStored", ds.BitsAllocated)),
                      bool(ds.get("PixelRepresentation", 0)), int(frames) if frames else 1,
                      int(ds.get("PlanarConfiguration", 0) or 0),
                      str(ds.get("PhotometricInterpretation", "")).strip())


def as_stored(values, bits, signed):
    """Raw words to the stored values that they hold at `bits` bits."""
    values = values & ((1 << bits) - 1)
    if signed:
        values = np.where(values >= 1 << (bits - 1), values - (1 << bits), values)
    return values


def native_frames(raw, lay, big_endian=False):
    """Native pixel bytes to stored values, shape (frames, rows, columns, samples), colour
    by pixel. Big endian samples are read whole, by Bits Allocated."""
    count = lay.rows * lay.columns * lay.samples * lay.frames
    if lay.bits_allocated == 1:
        bits = np.unpackbits(np.frombuffer(raw, np.uint8), bitorder="little")
        if bits.size < count:
            raise ValueError("%d bits of pixel data, %d samples" % (bits.size, count))
        values = bits[:count].astype(np.int64)
    else:
        width = {8: 1, 16: 2, 32: 4}[lay.bits_allocated]
        if len(raw) < count * width:
            raise ValueError("%d bytes of pixel data, %d expected" % (len(raw), count * width))
        values = np.frombuffer(raw, "%su%d" % (">" if big_endian else "<", width), count=count)
        values = values.astype(np.int64)
        values = as_stored(values, lay.bits_stored, lay.signed)
    if lay.planar == 1 and lay.colour:
        return values.reshape(lay.frames, 3, lay.rows, lay.columns).transpose(0, 2, 3, 1)
    return values.reshape(lay.frames, lay.rows, lay.columns, lay.samples)


def ybr_full_to_rgb(values):
    """Full-range YCbCr to RGB by the standard's equations, rounded."""
    y, cb, cr = (values[..., k].astype(np.float64) for k in range(3))
    rgb = np.stack([y + 1.402 * (cr - 128), y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128),
                    y + 1.772 * (cb - 128)], axis=-1)
    return np.clip(np.floor(rgb + 0.5), 0, 255).astype(np.int64)



def opj_frame(stream, work):
    """One JPEG 2000 frame as opj_decompress decodes it: (rows, columns, components)."""
    jp2 = stream.startswith(b"\x00\x00\x00\x0cjP  ")
    source = os.path.join(work, "frame.jp2" if jp2 else "frame.j2k")
    out = os.path.join(work, "opj.rawl")
    with open(source, "wb") as f:
        f.write(stream)
    if os.path.exists(out):
        os.remove(out)
    r = run(["opj_decompress", "-i", source, "-o", out])
    if r.returncode != 0 or not os.path.exists(out):
        raise ValueError("opj_decompress failed: " + (r.stdout + r.stderr).strip()[-200:])
    width, height, components = read_siz(stream)
    raw, planes, offset = np.fromfile(out, np.uint8), [], 0
    for precision, signed in components:
        width_bytes = 1 if precision <= 8 else 2
        plane = np.frombuffer(raw, "<u%d" % width_bytes, count=width * height, offset=offset)
        planes.append(as_stored(plane.astype(np.int64), precision, signed).reshape(height, width))
        offset += width * height * width_bytes
    return np.stack(planes, axis=-1)


def j2k_frames(ds, lay, work):
    frames = [opj_frame(s, work) for s in generate_pixel_data_frame(ds.PixelData, lay.frames)]
    # the stored values at Bits Stored, whatever the codestream declares
    return as_stored(np.stack(frames), lay.bits_stored, lay.signed)


def decoded_by_dcmtk(path, ts, work, name=""):
    """(layout, frames) of a file as dcmtk (or opj_decompress) decodes it; colour as RGB."""
    if ts in JPEG2000:
        ds = read_dicom(path)
        lay = Layout.of(ds)
        frames = j2k_frames(ds, lay, work)
        lay.planar = 0
        return lay, frames
    if ts == BIG_ENDIAN:
        ds = read_dicom(path)
        lay = Layout.of(ds)
        if lay.bits_allocated == 32:
            # dcmtk swaps 32-bit samples of OW as 16-bit words; pydicom, and we, by Bits
            # Allocated. pydicom's reading is the reference here.
            frames = native_frames(ds.PixelData, lay, big_endian=True)
            lay.planar = 0
            return lay, ybr_as_rgb(lay, frames)
    out = os.path.join(work, "dcmtk.dcm")
    if ts == RLE:
        command = ["dcmdrle", "+te"]
    elif ts in JPEG:
        command = ["dcmdjpeg", "+te"] + (["+cg"] if name in GUESS_COLOUR else [])
    else:
        command = ["dcmconv", "+te"]
    r = run(command + [path, out])
    if r.returncode != 0:
        raise ValueError("%s failed: %s" % (command[0], (r.stdout + r.stderr).strip()[-200:]))
    ds = read_dicom(out)
    lay = Layout.of(ds)
    frames = native_frames(ds.PixelData, lay)
    lay.planar = 0
    return lay, ybr_as_rgb(lay, frames)


def ybr_as_rgb(lay, frames):
    """Native YBR_FULL samples as RGB: what the conversion makes of them."""
    return ybr_full_to_rgb(frames) if lay.colour and lay.pi == "YBR_FULL" else frames


# ---- elements -----------------------------------------------------------------------------------

# The widths of the values that a big-endian file holds swapped; other values are bytes
# in either byte order (UN included: nobody can swap it).
SWAPPED_WIDTHS = {"US": 2, "SS": 2, "OW": 2, "AT": 2, "UL": 4, "SL": 4, "FL": 4, "OF": 4,
                  "OL": 4, "FD": 8, "OD": 8, "SV": 8, "UV": 8, "OV": 8}


def read_raw(path):
    """The file as pydicom parses it, element values left as the bytes stored."""
    return pydicom.dcmread(path)


def value_bytes(element):
    """An element's value as little-endian bytes, without its padding: the same for the
    same value in implicit, explicit and big-endian files, whatever VR each names."""
    if not isinstance(element, pydicom.dataelem.RawDataElement):  # parsed by pydicom already
        value = element.value
        if isinstance(value, (list, pydicom.multival.MultiValue)):
            value = "\\".join(str(v) for v in value)
        value = value if isinstance(value, bytes) else str(value if value is not None else "").encode("latin-1")
        return value.rstrip(b" \x00")
    value = element.value or b""
    width = SWAPPED_WIDTHS.get(element.VR) if not element.is_little_endian else None
    if width:
        value = np.frombuffer(value[:len(value) // width * width], ">u%d" % width).astype(
            "<u%d" % width).tobytes()
    return value.rstrip(b" \x00")


def sequence_items(element):
    """The items of a sequence element, or None for any other element. A sequence held
    as UN or read in implicit VR is coded in implicit VR little endian."""
    if not isinstance(element, pydicom.dataelem.RawDataElement):
        return list(element.value) if element.VR == "SQ" else None
    if element.VR == "SQ":
        return pydicom.values.convert_SQ(element.value or b"", False, element.is_little_endian)
    if element.VR not in (None, "UN"):
        return None
    try:
        if pydicom.datadict.dictionary_VR(element.tag) != "SQ":
            return None
    except KeyError:
        return None
    return pydicom.values.convert_SQ(element.value or b"", True, True)


def elements(ds, prefix=""):
    """Every element but the top-level Pixel Data: {tag path: value bytes}; sequences
    item by item."""
    out = {}
    for tag in list(ds.keys()):
        key = prefix + "(%04X,%04X)" % (tag.group, tag.elem)
        if (not prefix and tag == 0x7FE00010) or tag.elem == 0:
            continue  # group lengths follow the encoding: checked by group_length_errors
        element = ds.get_item(tag)
        items = sequence_items(element)
        if items is None:
            out[key] = value_bytes(element)
            continue
        out[key] = "sequence of %d" % len(items)
        for i, item in enumerate(items):
            out.update(elements(item, "%s[%d]" % (key, i)))
    return out


PIXEL_DESCRIPTION_REWRITES = ("(0028,0100)", "(0028,0101)", "(0028,0102)", "(0028,0103)",
                              "(0028,1052)", "(0028,1053)", "(0028,2110)", "(0028,2112)",
                              "(0028,2114)")


def element_differences(source, after, lossy):
    """What changed from the source's elements, less the rewrites that are meant."""
    problems = []
    colour = source.layout is not None and source.layout.colour
    before = source.elements
    for key in sorted(set(before) | set(after)):
        old, new = before.get(key, "<absent>"), after.get(key, "<absent>")
        if old == new:
            continue
        if key == "(0028,0004)" and colour and new in (b"RGB", b"YBR_FULL" if lossy else b"RGB"):
            continue
        if key == "(0028,0006)" and new == b"":  # 0, padding stripped
            continue
        if key.startswith(("(0088,0200)", "(6003,1010)")) and new == "<absent>" and source.encapsulated_icon:
            continue
        if key.endswith(",0000)") and new == "<absent>":  # group lengths are dropped
            continue
        if lossy and key in PIXEL_DESCRIPTION_REWRITES:
            continue  # checked against the samples by the modality values
        problems.append("%s %r -> %r" % (key, shorten(old), shorten(new)))
    return problems


def shorten(value):
    text = repr(value)
    return text if len(text) < 60 else text[:57] + "..."


# ---- sources ----------------------------------------------------------------------------------

@dataclass
class Source:
    name: str
    path: str
    ts: str
    has_pixels: bool = False
    layout: Layout = None
    frames: np.ndarray = None      # stored values as dcmtk decodes them, colour as RGB
    ybr_native: bool = False       # RGB computed here from YBR_FULL samples (rounding)
    slope: float = 1.0
    intercept: float = 0.0
    modality: str = ""
    elements: dict = field(default_factory=dict)
    dciodvfy: set = field(default_factory=set)
    encapsulated_icon: bool = False
    unordered: bool = False         # dcmdump finds its elements out of tag order
    group_length_errors: dict = field(default_factory=dict)
    problem: str = ""              # why no reference could be made


def describe_source(name, path, work):
    """The source as the checks need it: its elements, its dciodvfy errors, its samples."""
    ds = read_dicom(path)
    ts = str(ds.file_meta.TransferSyntaxUID)
    source = Source(name, path, ts)
    source.elements = elements(read_raw(path))
    source.dciodvfy, _ = dciodvfy_errors(path)
    source.unordered = dcmdump_errors(path)[1]
    source.group_length_errors = group_length_errors(path)
    source.modality = str(ds.get("Modality", ""))
    source.slope = float(ds.get("RescaleSlope", 1) or 1)
    source.intercept = float(ds.get("RescaleIntercept", 0) or 0)
    icon = ds.get("IconImageSequence")
    source.encapsulated_icon = bool(icon) and ts not in NATIVE and "PixelData" in icon[0]
    source.has_pixels = "PixelData" in ds
    if not source.has_pixels:
        return source
    try:
        source.layout = Layout.of(ds)
        lay, source.frames = decoded_by_dcmtk(path, ts, work, os.path.basename(name))
        source.ybr_native = lay.colour and source.layout.pi == "YBR_FULL" and ts in NATIVE + (RLE,)
        if source.frames.shape[0] != source.layout.frames:
            raise ValueError("%d frames decoded, %d declared" % (source.frames.shape[0], source.layout.frames))
    except Exception as e:  # a source that even the peers cannot decode
        source.frames, source.problem = None, " ".join(("%s: %s" % (type(e).__name__, e)).split())
    return source


def corpus_sources(args):
    """The corpus's objects in a syntax we convert from, one file a series folder."""
    seen_folders, out, skipped = set(), [], []
    for path in corpus_files(args.corpus):
        name = os.path.relpath(path, args.corpus)
        try:
            ds = pydicom.dcmread(path, stop_before_pixels=True)
            ts = str(ds.file_meta.TransferSyntaxUID)
        except Exception:
            continue  # not a Part 10 file that pydicom reads
        if ts not in SOURCE_SYNTAXES:
            skipped.append("%s (transfer syntax %s)" % (name, ts))
            continue
        if str(ds.file_meta.get("MediaStorageSOPClassUID", "")) == DIRECTORY_CLASS:
            skipped.append("%s (a file-set directory: its record offsets are its own encoding)" % name)
            continue
        folder = os.path.dirname(name)
        if folder.startswith("dicomdirtests") and folder in seen_folders:
            continue  # the other slices of a series add nothing
        seen_folders.add(folder)
        listing = run_tool(args.tool, ["list", path], os.path.join(args.work, "list.log"))
        if listing.returncode != 0:
            skipped.append("%s (we cannot read it: %s)" % (name, listing.stdout.strip()[:60]))
            continue
        out.append((name, path))
    return out, skipped


# ---- fixtures ---------------------------------------------------------------------------------

@dataclass
class Fixture:
    name: str
    sop_class: str
    modality: str
    bits_allocated: int = 16
    bits_stored: int = 16
    signed: bool = False
    frames: int = 1
    pi: str = "MONOCHROME2"
    planar: int = 0
    low: int = 0
    high: int = 255
    slope: str = ""
    intercept: str = ""
    rows: int = 48
    columns: int = 64


CT, MR, NM, CR, PT = ("1.2.840.10008.5.1.4.1.1.%s" % s for s in ("2", "4", "20", "1", "128"))
SC, SC_BYTE, SC_COLOUR = ("1.2.840.10008.5.1.4.1.1.7%s" % s for s in ("", ".2", ".4"))
FIXTURES = [
    Fixture("grey8-4f", SC_BYTE, "OT", 8, 8, frames=4),
    Fixture("ct12", CT, "CT", 16, 12, low=0, high=4095, slope="1", intercept="-1024"),
    Fixture("ct16s", CT, "CT", 16, 16, True, low=-2000, high=3071, slope="1", intercept="0"),
    Fixture("mr12s-2f", MR, "MR", 16, 12, True, frames=2, low=-2048, high=2047),
    Fixture("nm16-3f", NM, "NM", 16, 16, frames=3, low=0, high=400),
    Fixture("cr16", CR, "CR", 16, 16, low=0, high=40000),
    Fixture("pt16s", PT, "PT", 16, 16, True, low=-100, high=32767, slope="0.37", intercept="0"),
    Fixture("rgb8-3f", SC_COLOUR, "OT", 8, 8, frames=3, pi="RGB"),
    Fixture("rgb8-planar-2f", SC_COLOUR, "OT", 8, 8, frames=2, pi="RGB", planar=1),
    Fixture("ybr8", SC, "OT", 8, 8, pi="YBR_FULL"),
    Fixture("rgb16", SC, "OT", 16, 16, pi="RGB", low=0, high=65535),
]
# dcmtk re-encodings: (suffix, command) for the fixtures named.
RECODINGS = [
    ("implicit", ["dcmconv", "+ti"], ["grey8-4f", "ct16s", "mr12s-2f", "rgb8-planar-2f", "ybr8"]),
    ("big-endian", ["dcmconv", "+tb"], ["grey8-4f", "ct12", "pt16s", "rgb8-3f", "rgb16"]),
    ("group-lengths", ["dcmconv", "+g"], ["ct16s", "rgb8-planar-2f"]),
    ("rle", ["dcmcrle"], ["grey8-4f", "ct16s", "mr12s-2f", "nm16-3f", "rgb8-3f", "ybr8", "rgb16"]),
    ("4.70", ["dcmcjpeg", "+e1"], ["grey8-4f", "ct12", "ct16s", "mr12s-2f", "cr16", "rgb8-3f"]),
    ("4.57-sv6", ["dcmcjpeg", "+el"], ["ct12", "nm16-3f", "pt16s", "rgb8-3f"]),
    ("4.50", ["dcmcjpeg", "+eb"], ["grey8-4f", "rgb8-3f"]),
    ("4.50-444", ["dcmcjpeg", "+eb", "+s4"], ["rgb8-planar-2f"]),
    ("4.51", ["dcmcjpeg", "+ee"], ["grey8-4f", "ct12"]),
]


def phantom(fixture, frame, samples):
    """Smooth anatomy-like content with a little noise, spanning low..high."""
    rng = np.random.default_rng(1000 * frame + len(fixture.name))
    y, x = np.mgrid[0:fixture.rows, 0:fixture.columns].astype(np.float64)
    cy, cx = fixture.rows / 2, fixture.columns / 2
    body = ((y - cy) / (0.42 * fixture.rows)) ** 2 + ((x - cx) / (0.45 * fixture.columns)) ** 2 < 1
    planes = []
    for s in range(samples):
        t = 0.35 + 0.25 * np.sin((x + 9 * s + 3 * frame) / 7.0) * np.cos((y - 5 * s) / 9.0)
        t = np.where(body, t + 0.3 * np.exp(-((x - cx + 8) ** 2 + (y - cy) ** 2) / 60.0), 0.02)
        t = np.clip(t + rng.normal(0, 0.01, t.shape), 0, 1)
        planes.append(fixture.low + np.round(t * (fixture.high - fixture.low)))
    values = np.stack(planes, axis=-1).astype(np.int64)
    values[0, 0, :], values[0, 1, :] = fixture.low, fixture.high  # the whole range occurs
    return values


def pixel_bytes(fixture, samples):
    frames = np.stack([phantom(fixture, f, samples) for f in range(fixture.frames)])
    if fixture.planar:
        frames = frames.transpose(0, 3, 1, 2)
    dtype = {(8, False): "<u1", (8, True): "<i1", (16, False): "<u2", (16, True): "<i2"}
    return frames.astype(dtype[(fixture.bits_allocated, fixture.signed)]).tobytes()


def fixture_data_set(fixture, path):
    samples = 3 if fixture.pi in ("RGB", "YBR_FULL") else 1
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = fixture.sop_class
    meta.MediaStorageSOPInstanceUID = pydicom.uid.generate_uid()
    meta.TransferSyntaxUID = EXPLICIT
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SpecificCharacterSet = "ISO_IR 100"
    ds.ImageType = ["DERIVED", "SECONDARY"]
    ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
    ds.StudyDate, ds.StudyTime, ds.AccessionNumber = "20240102", "101112", "A1"
    ds.Modality, ds.ConversionType = fixture.modality, "WSD"
    ds.ReferringPhysicianName, ds.PatientName, ds.PatientID = "", "Test^Fixture", "P1"
    ds.PatientBirthDate, ds.PatientSex = "19700101", "O"
    ds.StudyInstanceUID, ds.SeriesInstanceUID = pydicom.uid.generate_uid(), pydicom.uid.generate_uid()
    ds.StudyID, ds.SeriesNumber, ds.InstanceNumber = "1", 1, 1
    code = pydicom.Dataset()
    code.CodeValue, code.CodingSchemeDesignator, code.CodeMeaning = "T-D3000", "SRT", "Chest"
    ds.AnatomicRegionSequence = Sequence([code])
    ds.add_new(0x00090010, "LO", "VRK TEST")
    ds.add_new(0x00091001, "LO", "private text")
    ds.SamplesPerPixel, ds.PhotometricInterpretation = samples, fixture.pi
    if samples == 3:
        ds.PlanarConfiguration = fixture.planar
    if fixture.frames > 1:
        ds.NumberOfFrames = fixture.frames
    ds.Rows, ds.Columns = fixture.rows, fixture.columns
    ds.BitsAllocated, ds.BitsStored = fixture.bits_allocated, fixture.bits_stored
    ds.HighBit, ds.PixelRepresentation = fixture.bits_stored - 1, int(fixture.signed)
    if fixture.slope:
        ds.RescaleIntercept, ds.RescaleSlope = fixture.intercept, fixture.slope
        ds.RescaleType = "HU" if fixture.modality == "CT" else "US"
    ds.PixelData = pixel_bytes(fixture, samples)
    ds["PixelData"].VR = "OW" if fixture.bits_allocated > 8 else "OB"
    return ds


def make_fixtures(work):
    """[(name, path)] of the fixtures, their dcmtk re-encodings and the JPEG 2000 ones;
    notes for re-encodings that the peer cannot make."""
    folder = os.path.join(work, "fixtures")
    os.makedirs(folder, exist_ok=True)
    made, notes = {}, []
    for fixture in FIXTURES:
        path = os.path.join(folder, fixture.name + ".dcm")
        fixture_data_set(fixture, path).save_as(path, write_like_original=False)
        made[fixture.name] = path
    out = list(made.items())
    for suffix, command, names in RECODINGS:
        for name in names:
            path = os.path.join(folder, "%s-%s.dcm" % (name, suffix))
            r = run(command + [made[name], path])
            if r.returncode != 0:
                notes.append("%s: %s cannot make it (%s)" % (path, command[0], r.stderr.strip()[:120]))
                continue
            out.append(("%s-%s" % (name, suffix), path))
    out += j2k_fixtures(folder, made)
    out += [icon_fixture(folder, made, undefined) for undefined in (False, True)]
    return out, notes


def j2k_fixture(folder, source_path, name, ts, pi, options):
    """The frames of a native fixture coded by opj_compress, wrapped by pydicom."""
    ds = read_dicom(source_path)
    lay = Layout.of(ds)
    frames = native_frames(ds.PixelData, lay)
    streams = []
    for f in range(lay.frames):
        raw = os.path.join(folder, "frame.rawl")
        planes = frames[f].transpose(2, 0, 1)  # opj_compress reads raw input planar
        planes.astype("<i2" if lay.signed else ("<u2" if lay.bits_stored > 8 else "<u1")).tofile(raw)
        stream = os.path.join(folder, "frame.j2k")
        geometry = "%d,%d,%d,%d,%s" % (lay.columns, lay.rows, lay.samples, lay.bits_stored, "s" if lay.signed else "u")
        r = run(["opj_compress", "-i", raw, "-o", stream, "-F", geometry] + options)
        if r.returncode != 0:
            raise RuntimeError("opj_compress: " + r.stdout + r.stderr)
        with open(stream, "rb") as fp:
            streams.append(fp.read())
    ds.file_meta.TransferSyntaxUID = ts
    ds.PhotometricInterpretation = pi
    ds.PixelData = encapsulate(streams)
    ds["PixelData"].VR = "OB"
    ds["PixelData"].is_undefined_length = True
    ds.is_little_endian, ds.is_implicit_VR = True, False
    if ts == J2K:
        ds.LossyImageCompression, ds.LossyImageCompressionMethod = "01", "ISO_15444_1"
    path = os.path.join(folder, name + ".dcm")
    ds.save_as(path, write_like_original=False)
    return name, path


def j2k_fixtures(folder, made):
    return [j2k_fixture(folder, made["mr12s-2f"], "mr12s-2f-4.90", J2K_LOSSLESS, "MONOCHROME2", []),
            j2k_fixture(folder, made["rgb8-3f"], "rgb8-3f-4.90-rct", J2K_LOSSLESS, "YBR_RCT", []),
            j2k_fixture(folder, made["ct12"], "ct12-4.91", J2K, "MONOCHROME2", ["-r", "8"])]


def icon_fixture(folder, made, undefined_length):
    """A JPEG Lossless image whose Icon Image Sequence (of defined or undefined length)
    holds a JPEG Lossless icon: the icon cannot follow a change of syntax and goes."""
    name = "grey8-4f-4.70-icon-%s" % ("undefined" if undefined_length else "defined")
    path = os.path.join(folder, name + ".dcm")
    ds = read_dicom(os.path.join(folder, "grey8-4f-4.70.dcm"))
    icon_source = read_dicom(made["grey8-4f"])
    icon = pydicom.Dataset()
    for keyword in ("SamplesPerPixel", "PhotometricInterpretation", "BitsAllocated", "BitsStored",
                    "HighBit", "PixelRepresentation"):
        setattr(icon, keyword, icon_source.get(keyword))
    icon.Rows, icon.Columns = ds.Rows, ds.Columns
    first_frame = next(generate_pixel_data_frame(ds.PixelData, 4))
    icon.PixelData = encapsulate([first_frame])  # any valid stream serves: it is dropped
    icon["PixelData"].VR = "OB"
    icon["PixelData"].is_undefined_length = True
    ds.IconImageSequence = Sequence([icon])
    ds["IconImageSequence"].is_undefined_length = undefined_length
    ds.save_as(path, write_like_original=False)
    return name, path


# ---- expectations -----------------------------------------------------------------------------

def expected_refusal(source, target):
    """Why the conversion of `source` to `target` must be refused, or None."""
    if target == source.ts:
        return None  # nothing to do: the object is saved as it is
    base = os.path.basename(source.name)
    if base in REFUSED_SOURCES:
        return REFUSED_SOURCES[base]
    if not source.has_pixels:
        return None
    lay = source.layout
    if target not in NATIVE and lay.bits_allocated not in (8, 16):
        return "no coder for %d bits allocated" % lay.bits_allocated
    if target == EXTENDED and lay.colour:
        return "no colour JPEG Extended"
    if target == EXTENDED and lay.bits_allocated == 8 and lay.bits_stored == 8:
        return "12-bit lossy coding of 8-bit samples"
    if target == BASELINE and lay.colour and lay.bits_allocated == 16:
        return "no 8-bit JPEG of 16-bit colour"
    return None


@dataclass
class LossyBound:
    """How far a lossy target's modality values may stray from the source's: at most
    `unit` x (`steps` + 1), and `unit` x (`mean_steps` + 0.5) on average, after the
    source's values are clipped to `window` (what the rewritten rescale can show).

    A JPEG coder given rescaled samples codes stored = clamp((value + offset) >> shift)
    and the file says value = stored x 2^shift - offset: one stored step is a unit of
    2^shift, the shift truncates up to one unit, values outside the window are clipped
    by design. Samples coded as they are keep the source's slope as the unit."""
    unit: float
    steps: float
    mean_steps: float
    window: tuple = None

    def limits(self):
        return self.unit * (self.steps + 1), self.unit * (self.mean_steps + 0.5)


# The JPEG coders' own error, in steps of the coded samples, with a margin of about 1.5
# over the worst measured on these sources: baseline at quality 90 on 8 bits (measured:
# grey 14, colour 36 through the YCbCr conversion, 3 on average), extended at quality 75
# on 12 bits (its quantisation tables are those of 8 bits: measured 38, 8 on average).
BASELINE_STEPS = {False: 24, True: 48}  # by colour
BASELINE_MEAN_STEPS = 4
EXTENDED_STEPS, EXTENDED_MEAN_STEPS = 64, 12
# JPEG 2000 at rate 10 spends a tenth of the native size whatever the content, so its
# error is a share of the source's span: on average 4 % (measured: up to 2.2 %), at
# worst 50 % (an isolated extreme sample is smoothed away: measured 44 %). A frame under
# 1024 pixels gets too few bytes for the worst case to mean anything (measured 77 %):
# there only the average is held, to 25 % (measured 20 %).
J2K_MEAN_SHARE, J2K_MAX_SHARE, J2K_TINY_MEAN_SHARE, J2K_TINY_PIXELS = 0.04, 0.5, 0.25, 1024


def lossy_bound(source, target):
    """The bound for a JPEG target (None for JPEG 2000)."""
    lay = source.layout
    offset = 1024 if source.modality == "CT" else 0
    if target == BASELINE:
        if lay.bits_allocated == 8:  # coded as stored
            return LossyBound(abs(source.slope), BASELINE_STEPS[lay.colour], BASELINE_MEAN_STEPS)
        shift = {10: 2, 12: 4, 14: 6, 16: 8}.get(lay.bits_stored, 0)
        shift = 4 if source.modality == "CT" else 0 if source.modality == "NM" else shift
        top = 255
        steps, mean_steps = BASELINE_STEPS[False], BASELINE_MEAN_STEPS
    else:
        if lay.bits_stored <= 12 and not lay.signed:  # coded as stored
            return LossyBound(abs(source.slope), EXTENDED_STEPS, EXTENDED_MEAN_STEPS)
        shift = 3 if source.modality in ("CR", "DX") else 0
        top = 4095
        steps, mean_steps = EXTENDED_STEPS, EXTENDED_MEAN_STEPS
    unit = float(1 << shift)
    return LossyBound(unit, steps, mean_steps, (-offset, (top + 1) * unit - offset - 1))


# ---- one case ---------------------------------------------------------------------------------

@dataclass
class Outcome:
    source: str
    target: str
    status: str = "ok"            # ok, refused, failed
    notes: list = field(default_factory=list)
    failures: list = field(default_factory=list)
    writer_error: bool = False
    explained: list = field(default_factory=list)  # (why, what): known, not failed
    frames_compared: int = 0     # frames of output files compared with the source's
    values_checked: bool = False  # modality values of a lossy output held to the bound
    worst: str = ""


def check_readers(source, path, label, outcome, lossy=False):
    errors, unordered = dcmdump_errors(path)
    for e in errors[:3]:
        outcome.failures.append("%s: dcmdump: %s" % (label, e))
    if unordered and not source.unordered:
        outcome.failures.append("%s: elements out of tag order (dcmdump)" % label)
    try:
        ds = read_dicom(path)
    except Exception as e:
        outcome.failures.append("%s: pydicom cannot read it: %s" % (label, e))
        return None
    return ds


def check_dciodvfy(source, path, ds, label, outcome):
    errors, writer = dciodvfy_errors(path)
    outcome.writer_error |= writer
    for e in sorted(errors - source.dciodvfy):
        why = explained(source, ds, e)
        if why:
            outcome.explained.append((why, "%s: dciodvfy: %s" % (label, e)))
        else:
            outcome.failures.append("%s: dciodvfy: new %s" % (label, e))


def explained(source, ds, error):
    """Why a new dciodvfy error is not the conversion's fault, or None."""
    if ("but missing SOPClassUID" in error or "but missing SOPInstanceUID" in error) and not (
            "(0008,0016)" in source.elements and "(0008,0018)" in source.elements):
        return "the object has no SOP Class or Instance UID for the meta header"
    if error == "dciodvfy aborted" and ds is not None and "PixelData" in ds and ds.BitsAllocated == 32 \
            and str(ds.file_meta.TransferSyntaxUID) in NATIVE:
        return "dciodvfy asserts on every native 32-bit image, the corpus's own too"
    if "reversible transfer syntax is required to have PhotometricInterpretation of YBR_RCT" in error or (
            "Unrecognized enumerated value <RGB>" in error and "<Photometric Interpretation>" in error
            and ds is not None and str(ds.file_meta.TransferSyntaxUID) in JPEG2000):
        return KNOWN_RCT
    return None


def check_group_lengths(source, path, label, outcome, implicit_path):
    for group, (declared, actual) in sorted(group_length_errors(path).items()):
        if group in source.group_length_errors:
            continue
        outcome.failures.append("%s: group length (%04X,0000) says %d, the group holds %d bytes"
                                % (label, group, declared, actual))


def check_elements(source, path, ds, label, lossy, outcome):
    ts = str(ds.file_meta.TransferSyntaxUID)
    for problem in element_differences(source, elements(read_raw(path)), lossy)[:5]:
        outcome.failures.append("%s: element changed: %s" % (label, problem))
    if str(ds.file_meta.MediaStorageSOPInstanceUID) != str(ds.get("SOPInstanceUID", "")):
        outcome.failures.append("%s: meta SOP Instance UID differs from the data set's" % label)
    if source.encapsulated_icon and ts != source.ts and "IconImageSequence" in ds:
        outcome.failures.append("%s: the encapsulated icon was kept under %s" % (label, SHORT.get(ts, ts)))


def compare_frames(source, frames, label, outcome):
    expected = source.frames
    if frames.shape != expected.shape:
        outcome.failures.append("%s: samples shaped %s, the source's %s" % (label, frames.shape, expected.shape))
        return
    tolerance = 1 if source.ybr_native else 0  # YBR_FULL to RGB rounds
    outcome.frames_compared += expected.shape[0]
    for f in range(expected.shape[0]):
        diff = np.abs(frames[f] - expected[f])
        if diff.max() > tolerance:
            at = np.unravel_index(np.argmax(diff), diff.shape)
            outcome.failures.append("%s: frame %d: %d samples differ, worst at %s: %d, source %d"
                                    % (label, f, int((diff > tolerance).sum()), tuple(int(a) for a in at),
                                       frames[f][at], expected[f][at]))
            return


def target_file_frames(path, ds, ts, work):
    """The target file's samples as the peers decode it."""
    if ts == IMPLICIT or ts == EXPLICIT:
        lay = Layout.of(ds)
        return ybr_as_rgb(lay, native_frames(ds.PixelData, lay))
    return decoded_by_dcmtk(path, ts, work)[1]


def lossless_case(tool, source, target, work):
    outcome = Outcome(source.name, target)
    log = os.path.join(work, "tool.log")
    out, back = os.path.join(work, "target.dcm"), os.path.join(work, "back.dcm")
    reason = expected_refusal(source, target)
    code = convert(tool, source.path, out, target, log)
    if reason is not None or code == 3:
        return refusal(outcome, code, reason, "convert")
    if code != 0:
        outcome.failures.append("convert to %s: exit %d" % (SHORT[target], code))
        return finished(outcome)
    # back to explicit VR little endian (an explicit target is there already)
    code = convert(tool, out, back, EXPLICIT, log) if target != EXPLICIT else None
    back_reason = REFUSED_SOURCES.get(os.path.basename(source.name)) if target == source.ts else None
    for path, label in ((out, SHORT[target]), (back, "back")):
        if label == "back" and code is None:
            break
        if label == "back" and code != 0:
            if back_reason and code == 3:
                outcome.notes.append("back to explicit: refused as expected (%s)" % back_reason)
            else:
                outcome.failures.append("back to explicit: exit %d" % code)
            break
        ds = check_readers(source, path, label, outcome)
        check_dciodvfy(source, path, ds, label, outcome)
        if ds is None:
            continue
        check_elements(source, path, ds, label, False, outcome)
        check_group_lengths(source, path, label, outcome, IMPLICIT in (source.ts, target))
        if str(ds.file_meta.TransferSyntaxUID) != (target if label != "back" else EXPLICIT):
            outcome.failures.append("%s: transfer syntax %s" % (label, ds.file_meta.TransferSyntaxUID))
        if source.has_pixels:
            check_pixels(source, path, ds, label, work, outcome)
    return finished(outcome)


def check_pixels(source, path, ds, label, work, outcome):
    if source.frames is None:
        if os.path.basename(source.name) not in REFUSED_SOURCES:
            outcome.failures.append("%s: no reference samples (%s)" % (label, source.problem))
        return
    try:
        frames = target_file_frames(path, ds, str(ds.file_meta.TransferSyntaxUID), work)
    except Exception as e:
        outcome.failures.append("%s: the peers cannot decode it: %s" % (label, e))
        return
    compare_frames(source, frames, label, outcome)


def refusal(outcome, code, reason, step):
    if reason is not None and code == 3:
        outcome.status = "refused"
        outcome.notes.append("refused as expected: %s" % reason)
    elif reason is not None:
        outcome.failures.append("%s: exit %d where a refusal was expected (%s)" % (step, code, reason))
    else:
        outcome.failures.append("%s: refused (exit 3) unexpectedly" % step)
    return finished(outcome)


def finished(outcome):
    if outcome.failures:
        outcome.status = "failed"
    return outcome


def modality(frames, slope, intercept):
    return frames.astype(np.float64) * slope + intercept


def lossy_case(tool, source, target, work):
    outcome = Outcome(source.name, target)
    out = os.path.join(work, "target.dcm")
    reason = expected_refusal(source, target)
    code = convert(tool, source.path, out, target, os.path.join(work, "tool.log"))
    if reason is not None or code == 3:
        return refusal(outcome, code, reason, "convert")
    if code != 0:
        outcome.failures.append("convert to %s: exit %d" % (SHORT[target], code))
        return finished(outcome)
    label = SHORT[target]
    ds = check_readers(source, out, label, outcome, lossy=True)
    if ds is None:
        return finished(outcome)
    check_elements(source, out, ds, label, True, outcome)
    check_group_lengths(source, out, label, outcome, source.ts == IMPLICIT)
    errors, writer = dciodvfy_errors(out)
    outcome.writer_error |= writer
    for e in sorted(errors - source.dciodvfy):
        outcome.notes.append("dciodvfy: new %s" % e)
    if source.has_pixels and source.frames is not None and target != source.ts:
        check_lossy_values(source, out, ds, target, work, outcome)
    return finished(outcome)


def check_lossy_values(source, path, ds, target, work, outcome):
    label = SHORT[target]
    try:
        lay, frames = decoded_by_dcmtk(path, target, work)
    except Exception as e:
        outcome.failures.append("%s: the peer cannot decode it: %s" % (label, e))
        return
    method = "ISO_15444_1" if target == J2K else "ISO_10918_1"
    if (str(ds.get("LossyImageCompression", "")) != "01" or not ds.get("LossyImageCompressionRatio")
            or str(ds.get("LossyImageCompressionMethod", "")) != method):
        outcome.failures.append("%s: Lossy Image Compression attributes missing or wrong" % label)
    if frames.shape != source.frames.shape:
        outcome.failures.append("%s: samples shaped %s, the source's %s" % (label, frames.shape, source.frames.shape))
        return
    got = modality(frames, float(ds.get("RescaleSlope", 1) or 1), float(ds.get("RescaleIntercept", 0) or 0))
    want = modality(source.frames, source.slope, source.intercept)
    if target == J2K:
        span = max(float(np.ptp(want)), 1.0)
        tiny = source.layout.rows * source.layout.columns < J2K_TINY_PIXELS
        limit = float("inf") if tiny else J2K_MAX_SHARE * span
        mean_limit = (J2K_TINY_MEAN_SHARE if tiny else J2K_MEAN_SHARE) * span
    else:
        bound = lossy_bound(source, target)
        if bound.window:
            want = np.clip(want, *bound.window)
        limit, mean_limit = bound.limits()
    outcome.values_checked = True
    error = got - want
    worst, mean, bias = float(np.abs(error).max()), float(np.abs(error).mean()), float(error.mean())
    outcome.worst = "%s error max %.1f (limit %.1f), mean %.2f (limit %.2f), bias %+.2f" % (
        label, worst, limit, mean, mean_limit, bias)
    if worst > limit or mean > mean_limit:
        outcome.failures.append("%s: modality values off by up to %.1f, %.2f on average (limits %.1f, %.2f)"
                                % (label, worst, mean, limit, mean_limit))


# ---- the matrix -------------------------------------------------------------------------------

def run_case(args, source, target):
    work = os.path.join(args.work, "cases", source.name.replace(os.sep, "_"), SHORT[target])
    os.makedirs(work, exist_ok=True)
    try:
        if target in LOSSLESS_TARGETS:
            return lossless_case(args.tool, source, target, work)
        return lossy_case(args.tool, source, target, work)
    except Exception as e:  # a crash of the check itself is a failure too
        outcome = Outcome(source.name, target)
        outcome.failures.append("check raised %s: %s" % (type(e).__name__, e))
        return finished(outcome)


def prepare(args, named):
    def describe(item):
        name, path = item
        work = os.path.join(args.work, "sources", name.replace(os.sep, "_"))
        os.makedirs(work, exist_ok=True)
        return describe_source(name, path, work)
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        return list(pool.map(describe, named))


def report(outcomes, sources, skipped, notes):
    failures, writer, known = [], 0, {}
    for o in outcomes:
        writer += o.writer_error
        for f in o.failures:
            failures.append("%s -> %s: %s" % (o.source, SHORT[o.target], f))
        for why, what in o.explained:
            known[why] = known.get(why, 0) + 1
            print("known %s -> %s: %s (%s)" % (o.source, SHORT[o.target], what, why))
        if o.notes or o.worst:
            print("note %s -> %s: %s" % (o.source, SHORT[o.target], "; ".join(o.notes + [o.worst]).strip("; ")))
    for s in skipped:
        print("not a source:", s)
    for n in notes:
        print("note:", n)
    for s in sources:
        if s.has_pixels and s.frames is None:
            print("no reference for %s: %s" % (s.name, s.problem))
    print("outputs with the writer's NUL-padded Implementation Version Name: %d cases" % writer)
    for why, count in sorted(known.items()):
        print("%4d outputs: %s" % (count, why))
    for target in LOSSLESS_TARGETS + LOSSY_TARGETS:
        mine = [o for o in outcomes if o.target == target]
        checked = ("%4d frames compared" % sum(o.frames_compared for o in mine) if target in LOSSLESS_TARGETS
                   else "%4d held to the bound" % sum(o.values_checked for o in mine))
        print("%-10s %3d cases: %3d passed, %3d refused as expected, %3d failed; %s" % (
            SHORT[target], len(mine), sum(o.status == "ok" for o in mine),
            sum(o.status == "refused" for o in mine), sum(o.status == "failed" for o in mine), checked))
    return failures


def main():
    args = parse_arguments()
    warnings.simplefilter("ignore")  # the corpus's oddities are not the subject here
    for tool in ("dcmconv", "dcmcjpeg", "dcmcrle", "dcmdjpeg", "dcmdrle", "dcmdump", "dciodvfy",
                 "opj_compress", "opj_decompress"):
        if shutil.which(tool) is None:
            print("FAIL %s is not installed" % tool)
            return 1
    for folder in ("cases", "sources", "fixtures"):
        shutil.rmtree(os.path.join(args.work, folder), ignore_errors=True)
    corpus, skipped = corpus_sources(args)
    fixtures, notes = make_fixtures(args.work)
    sources = prepare(args, corpus + fixtures)
    cases = [(s, t) for s in sources for t in LOSSLESS_TARGETS + LOSSY_TARGETS]
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        outcomes = list(pool.map(lambda c: run_case(args, *c), cases))
    failures = report(outcomes, sources, skipped, notes)
    pixels = sum(s.has_pixels for s in sources)
    return finish("%d sources (%d from the corpus, %d fixtures; %d with pixel data) x %d targets"
                  % (len(sources), len(corpus), len(fixtures), pixels,
                     len(LOSSLESS_TARGETS + LOSSY_TARGETS)), len(sources), failures, minimum=60)


if __name__ == "__main__":
    sys.exit(main())
