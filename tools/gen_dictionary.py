#!/usr/bin/python3
"""Generate core/dictionary_table.inc, the workstation's built-in data dictionary.

Source: the data dictionary that Debian's python3-pydicom (2.3.1) ships in
pydicom/_dicom_dict.py (DicomDictionary and RepeatersDictionary: VR, VM, name,
retired flag, keyword per tag). That dictionary follows a much newer edition of
the standard than the one our table reproduces, so this script cuts it back:

  * only the 53 groups of the table are kept;
  * in each group, element ranges that the source holds but the table's edition
    did not yet define are dropped (LATER_ADDITIONS below; every range names the
    family it belongs to), and so are trial elements, placeholder names and the
    retired command elements (is_later_addition);
  * every tag gets exactly one VR (VR_CHOICES); a tag with alternatives and no
    choice stops the generator;
  * VRs that did not exist yet are mapped to the VR those elements had then
    (VR_OF_THE_EDITION);
  * the three item/delimiter tags get the system's code "DL";
  * every group except 4FFE, FFFA, FFFC and FFFE gets a group length (gggg,0000);
  * repeating groups stand only under their base group 5000 or 6000; the
    source's other repeater masks are dropped (see REPEATER_BASE);
  * names of retired entries end in " (RET)" (a " (Retired)" that later editions
    added to such a name is dropped first);
  * (0018,1320) B1rms, the one attribute of a later edition, is kept;
  * names become single-byte Windows-1252 text, with the micro sign restored
    where the source writes "u" for it.

Usage: gen_dictionary.py [--out core/dictionary_table.inc] [--report]
The build never runs this script; its output is committed.
"""
import argparse
import collections
import os
import sys

sys.path.insert(0, "/usr/lib/python3/dist-packages")
from pydicom import _dicom_dict  # noqa: E402
import pydicom  # noqa: E402

SOURCE_VERSION = "2.3.1"  # the cut-offs below are written against this release

GROUPS = [
    0x0000, 0x0002, 0x0004, 0x0008, 0x0010, 0x0012, 0x0018, 0x0020, 0x0022,
    0x0028, 0x0032, 0x0038, 0x003A, 0x0040, 0x0042, 0x0050, 0x0054, 0x0060,
    0x0070, 0x0072, 0x0088, 0x0100, 0x0400, 0x2000, 0x2010, 0x2020, 0x2030,
    0x2040, 0x2050, 0x2100, 0x2110, 0x2120, 0x2130, 0x2200, 0x3002, 0x3004,
    0x3006, 0x3008, 0x300A, 0x300C, 0x300E, 0x4000, 0x4008, 0x4FFE, 0x5000,
    0x5200, 0x5400, 0x5600, 0x6000, 0x7FE0, 0xFFFA, 0xFFFC, 0xFFFE,
]

# Groups that carry no group length entry.
NO_GROUP_LENGTH = {0x4FFE, 0xFFFA, 0xFFFC, 0xFFFE}

# Entry counts per group and per VR of the edition the table reproduces; used
# only by --report.
TARGET_GROUPS = {
    0x0000: 24, 0x0002: 10, 0x0004: 20, 0x0008: 149, 0x0010: 38, 0x0012: 14,
    0x0018: 582, 0x0020: 86, 0x0022: 32, 0x0028: 114, 0x0032: 27, 0x0038: 24,
    0x003A: 29, 0x0040: 201, 0x0042: 5, 0x0050: 9, 0x0054: 80, 0x0060: 8,
    0x0070: 59, 0x0072: 99, 0x0088: 8, 0x0100: 5, 0x0400: 20, 0x2000: 22,
    0x2010: 27, 0x2020: 12, 0x2030: 3, 0x2040: 13, 0x2050: 4, 0x2100: 11,
    0x2110: 5, 0x2120: 4, 0x2130: 10, 0x2200: 17, 0x3002: 23, 0x3004: 24,
    0x3006: 47, 0x3008: 92, 0x300A: 327, 0x300C: 32, 0x300E: 5, 0x4000: 3,
    0x4008: 28, 0x4FFE: 1, 0x5000: 27, 0x5200: 3, 0x5400: 8, 0x5600: 3,
    0x6000: 31, 0x7FE0: 2, 0xFFFA: 1, 0xFFFC: 1, 0xFFFE: 3,
}
TARGET_VRS = {
    "SQ": 431, "CS": 412, "DS": 317, "LO": 192, "IS": 191, "US": 177,
    "UL": 95, "SH": 94, "FL": 89, "FD": 72, "UI": 49, "TM": 47, "ST": 45,
    "DA": 44, "SS": 30, "LT": 29, "PN": 25, "DT": 22, "AT": 15, "OW": 12,
    "OB": 12, "SL": 11, "AE": 10, "UT": 5, "DL": 3, "OF": 2, "AS": 1,
}


def span(lo, hi=None):
    return (lo, lo if hi is None else hi)


# Element ranges (inclusive) per group that the source holds but the table's
# edition did not define yet. Besides these, three kinds of source entries are
# later additions wherever they stand (see is_later_addition): names marked
# "(Trial)" (trial elements that were registered as retired later), placeholder
# names (empty or "Retired-blank"), and retired command elements of group 0000
# (the command registry lists only elements in use).
LATER_ADDITIONS = {
    0x0002: [span(0x0017, 0x0038)],  # sending/receiving AE, addresses, RTV meta
    0x0008: [
        span(0x0015),  # Instance Coercion DateTime
        span(0x001B),  # Original Specialized SOP Class UID
        span(0x0051),  # Issuer of Accession Number Sequence
        span(0x0053),  # Query/Retrieve View
        span(0x0055),  # Station AE Title
        span(0x0063),  # Anatomic Regions in Study Code Sequence
        span(0x009C, 0x009D),  # Consulting Physician
        span(0x0109, 0x010A), span(0x010E),  # coding scheme resources
        span(0x0117, 0x0124),  # context/mapping resource UIDs, long codes
        span(0x0220, 0x0310),  # responsible group, private data element dict.
        span(0x103F),  # Series Description Code Sequence
        span(0x1041),  # Institutional Department Type Code Sequence
        span(0x1161, 0x1167),  # frame-level retrieve
        span(0x1190),  # Retrieve URL
        span(0x119A),  # Other Failures Sequence
        span(0x3002), span(0x3011, 0x3012),  # transfer syntaxes, dose events
        span(0x9459),  # Recommended Display Frame Rate in Float
    ],
    0x0010: [
        span(0x0024, 0x0028),  # issuer qualifiers, patient groups
        span(0x0033, 0x0035),  # alternative calendars
        span(0x0200, 0x0229),  # quality control subject, strains
        span(0x1021, 0x1024),  # size code, body mass index, measured dimensions
        span(0x1100),  # Referenced Patient Photo Sequence
        span(0x2155),  # Patient's Telecom Information
        span(0x2201, 0x2299),  # veterinary
    ],
    0x0012: [span(0x0052, 0x0053), span(0x0071, 0x0087)],  # clinical trial extensions
    0x0018: [
        span(0x0013),  # Contrast/Bolus T1 Relaxivity
        span(0x1009, 0x100B),  # unique device identification
        span(0x1078, 0x1079),  # radiopharmaceutical date-times
        span(0x113A),  # Table Type
        span(0x11A5, 0x11C1),  # compression area, enhanced XA acquisition
        span(0x1202, 0x1203),  # calibration date-times
        span(0x1271, 0x1272),  # water equivalent diameter
        span(0x1411, 0x1413),  # exposure index
        span(0x1495),  # Number of Tomosynthesis Source Images
        span(0x1630, 0x1638),  # outlines
        span(0x2041, 0x2046),  # biopsy targets
        span(0x702A, 0x702B),  # detector manufacturer and model
        span(0x7036, 0x7038),  # pixel data area relative to the field of view
        span(0x7056, 0x7058),  # filter beam path lengths
        span(0x6070),  # Active Image Area Overlay Group
        span(0x9250, 0x9260),  # arterial spin labelling
        span(0x9295, 0x9298),  # spectroscopy limits in ppm, water reference
        span(0x9351, 0x9353),  # calcium scoring and energy weighting factors
        span(0x9360, 0x9384),  # multi-energy CT
        span(0x9478, 0x9FFF),  # beyond the enhanced MR/CT/XA family
    ],
    0x0020: [
        span(0x103F),  # Target Position Reference Indicator
        span(0x9170, 0x9172),  # legacy converted objects
        span(0x9241, 0x9257),  # cardiac phase percentage, respiratory trigger
        span(0x9301, 0x9313),  # 3D ultrasound volumes
        span(0x9454, 0x9FFF),  # beyond the enhanced MR/CT/XA family
    ],
    0x0022: [
        span(0x001E),  # Camera Angle of View
        span(0x0023, 0xFFFF),  # ophthalmic tomography, biometry, mapping
    ],
    0x0028: [
        span(0x005F), span(0x0061, 0x0094),  # ACR-NEMA compression
        span(0x0121, 0x0125),  # padding range limit, float padding values
        span(0x0302, 0x0304),  # recognizable features, palette reference
        span(0x0400, 0x0404), span(0x0700, 0x0740),  # ACR-NEMA transforms, DCT
        span(0x1104), span(0x1204), span(0x1224),  # alpha palettes
        span(0x1111, 0x1113), span(0x1211, 0x1214),  # large palettes
        span(0x1230, 0x1232),  # stored value colour range
        span(0x135A),  # Spatial Locations Preserved
        span(0x1401, 0x1410),  # enhanced palettes, blending LUTs
        span(0x2002),  # Color Space
        span(0x7000, 0x702E),  # display system
        span(0x9475, 0x9FFF),  # beyond the enhanced MR/CT/XA family
    ],
    0x0032: [
        span(0x1034),  # Requesting Service Code Sequence
        span(0x1065, 0x1067),  # requested laterality, reason for visit
    ],
    0x0038: [
        span(0x0014), span(0x0064),  # issuer sequences
        span(0x0100, 0x0102),  # pertinent documents and resources
        span(0x0502),  # Patient Clinical Trial Participation Sequence
    ],
    0x003A: [
        span(0x0230, 0x0248),  # waveform presentation
        span(0x0310, 0x0316),  # multiplex group UID, impedance
    ],
    0x0040: [
        span(0x0026, 0x003A),  # order identifiers, hierarchic designators
        span(0x0512, 0x0520),  # specimen containers
        span(0x0554), span(0x0560), span(0x0562),  # specimen identification
        span(0x0600, 0x0620),  # specimen description and preparation
        span(0x0710),  # Whole Slide Microscopy Image Frame Type Sequence
        span(0x1012),  # Reason For Performed Procedure Code Sequence
        span(0x1104), span(0x2011),  # telecom information
        span(0x4040, 0x4041), span(0x4050, 0x4074),  # unified procedure steps
        span(0x8303),  # Entrance Dose Derivation
        span(0x9092), span(0x9098),  # parametric maps, pixel value mapping
        span(0x9213, 0x9214), span(0x9220),  # double float mapping, quantities
        span(0xA033),  # Observation Start DateTime
        span(0xA161, 0xA163),  # floating point and rational values
        span(0xA801, 0xA808),  # tabulated values
        span(0xE011, 0xE031),  # retrieve locations, XDS
    ],
    0x0042: [span(0x0014, 0x0015)],  # MIME type list, document length
    0x0050: [
        span(0x0012, 0x0013), span(0x0015), span(0x001A, 0x001E),  # containers
        span(0x0021),  # Long Device Description
    ],
    0x0054: [
        span(0x0308),  # Energy Window Number
        span(0x1006),  # SUV Type
    ],
    0x0070: [
        span(0x0040),  # Image Rotation (Retired)
        span(0x0087),  # Alternate Content Description Sequence
        span(0x0207, 0x0306),  # compound graphics, text and line styles
        span(0x031F),  # Fiducials Property Category Code Sequence
        span(0x0401),  # Graphic Layer Recommended Display CIELab Value
        span(0x1101, 0xFFFF),  # presentation sequences, volumetric states
    ],
    0x0072: [
        # selector values of VRs that came later or were added later
        span(0x005E, 0x005F), span(0x0065), span(0x0067), span(0x0069),
        span(0x006D), span(0x006F), span(0x0071), span(0x0073), span(0x0075),
        span(0x0081, 0x0083),
        span(0x0420, 0x0434),  # structured display
        span(0x0054, 0x0056),  # selector private creators
        span(0x0705),  # Pseudo-Color Palette Instance Reference Sequence
        span(0x0717, 0x0718),  # display set justification
    ],
    0x0400: [
        span(0x0315),  # unnamed
        span(0x0551, 0x0600),  # modification history, instance origin
    ],
    0x3002: [span(0x0050, 0x0052)],  # primary fluence mode
    0x3004: [span(0x0005)],  # Spatial Transform of Dose
    0x3006: [
        span(0x0018),  # Predecessor Structure Set Sequence
        span(0x0037),  # ROI Derivation Algorithm Identification Sequence
        span(0x004A),  # Source Pixel Planes Characteristics Sequence
        span(0x00B6, 0x00B9),  # elemental composition
        span(0x00C9, 0x00CB),  # patient location coordinates
    ],
    0x3008: [
        span(0x0048),  # Dose Rate Delivered
        span(0x0105),  # Source Serial Number
        span(0x0171, 0x0173),  # pulse-specific brachy control points
    ],
    0x300A: [
        span(0x0009, 0x000B),  # treatment protocols, plan intent, sites
        span(0x0015),  # Nominal Beam Energy Unit
        span(0x0088, 0x0094),  # beam dose points and types
        span(0x00C5),  # Beam Delivery Duration Limit
        span(0x0131, 0x0133),  # external contour
        span(0x014A, 0x014E),  # gantry pitch
        span(0x0150, 0x0155),  # fixation eye, chair head frame
        span(0x02A1),  # Applicator Shape Referenced ROI Number
        span(0x0309),  # Modulated Scan Mode Type
        span(0x034C),  # Beam Current Modulation ID
        span(0x0355),  # Tray Accessory Code
        span(0x038F), span(0x0391), span(0x0393), span(0x0395), span(0x0399),
        span(0x03AD, 0xFFFF),  # beyond the ion therapy family
    ],
    0x300C: [span(0x0111, 0x0128)],  # omitted beams, plan overview, gating
    0x6000: [
        span(0x0061, 0x0069), span(0x0800, 0x0804),  # ACR-NEMA compression
    ],
    0x7FE0: [span(0x0001, 0x0009), span(0x0020, 0x0040)],  # offsets, floats
}

# One VR for every source tag that offers alternatives; implicit-VR data sets
# are read with it. SS for the pixel-value attributes, palette descriptors,
# real world value and histogram bounds; US for the LUT descriptor and data and
# the retired gray LUT data; OW for word-sized bulk data (pixels, overlays,
# waveforms, channel limits); OB for the byte-oriented curve and audio data.
VR_CHOICES = {
    0x00280104: "SS", 0x00280105: "SS",  # smallest/largest valid pixel value
    0x00280106: "SS", 0x00280107: "SS",  # smallest/largest image pixel value
    0x00280108: "SS", 0x00280109: "SS",  # ... in series
    0x00280110: "SS", 0x00280111: "SS",  # ... in plane
    0x00280120: "SS",  # Pixel Padding Value
    0x00281100: "SS",  # Gray Lookup Table Descriptor
    0x00281101: "SS", 0x00281102: "SS", 0x00281103: "SS",  # palette descr.
    0x00281200: "US",  # Gray Lookup Table Data
    0x00283002: "US",  # LUT Descriptor
    0x00283006: "US",  # LUT Data
    0x00409211: "SS", 0x00409216: "SS",  # real world value last/first mapped
    0x00603004: "SS", 0x00603006: "SS",  # histogram first/last bin value
    0x5000200C: "OB",  # Audio Sample Data
    0x50003000: "OB",  # Curve Data
    0x54000110: "OW", 0x54000112: "OW",  # channel minimum/maximum value
    0x5400100A: "OW",  # Waveform Padding Value
    0x54001010: "OW",  # Waveform Data
    0x60003000: "OW",  # Overlay Data
    0x7FE00010: "OW",  # Pixel Data
    # The remaining multi-VR tags of the source are later additions (dropped
    # by LATER_ADDITIONS or by their group); their choice follows the same
    # lines so that a changed cut-off still yields one VR.
    0x00143050: "OW", 0x00143070: "OW",  # dark current / air counts
    0x00189810: "SS",  # Zero Velocity Pixel Value
    0x00221452: "SS",  # Mapped Pixel Value
    0x00280071: "SS",  # Perimeter Value
    0x00280121: "SS",  # Pixel Padding Range Limit
    0x00281111: "SS", 0x00281112: "SS", 0x00281113: "SS",  # large palettes
}

# VRs introduced after the table's edition, mapped to the VR that those
# elements had then (URLs and URIs were unlimited text).
VR_OF_THE_EDITION = {"UR": "UT"}

# VRs the table may hold; anything else is a generator error.
TABLE_VRS = set(TARGET_VRS)

ITEM_TAGS = {
    0xFFFEE000: "Item",
    0xFFFEE00D: "Item Delimitation Item",
    0xFFFEE0DD: "Sequence Delimitation Item",
}

# Repeating-group masks of the source: curves and overlays stand under their
# base group. The other masks (0020,31xx Source Image IDs, the ACR-NEMA
# compression masks 0028,04x0..08x8, groups 1000 and 1010, 7Fxx variable pixel
# data) are dropped: their elements are not part of the table's edition, or
# their base group is not one of the table's groups.
REPEATER_BASE = {"50xx": 0x5000, "60xx": 0x6000}

# Names whose unit the source spells with a Latin "u" for the micro sign.
MICRO_SIGN_NAMES = {0x00181153, 0x00188150, 0x00188151}  # uAs, uS, uA

# Characters of the source names that the table writes as their plain forms.
PLAIN_FORMS = {"\u2019": "'", "\u2018": "'", "\u2010": "-", "\u2013": "-",
               "\u2014": "-", "\u00a0": " "}


def in_spans(group, element):
    return any(lo <= element <= hi for lo, hi in LATER_ADDITIONS.get(group, []))


def is_later_addition(group, element, entry):
    _vr, _vm, name, retired, _keyword = entry
    if group not in GROUPS or in_spans(group, element):
        return True
    if "(Trial)" in name or name.strip() in ("", "Retired-blank"):
        return True
    return group == 0x0000 and bool(retired)


def table_vr(tag, source_vr):
    if tag in ITEM_TAGS:
        return "DL"
    if " or " in source_vr:
        if tag not in VR_CHOICES:
            sys.exit("no VR choice for (%04X,%04X) %s" % (tag >> 16, tag & 0xFFFF, source_vr))
        return VR_CHOICES[tag]
    vr = VR_OF_THE_EDITION.get(source_vr, source_vr)
    if vr not in TABLE_VRS:
        sys.exit("VR %s of (%04X,%04X) has no place in the table" % (vr, tag >> 16, tag & 0xFFFF))
    return vr


def table_name(tag, name, retired):
    if tag in ITEM_TAGS:
        return ITEM_TAGS[tag]
    if retired and name.endswith(" (Retired)"):
        # later editions renamed retired elements whose name passed to a successor
        name = name[: -len(" (Retired)")]
    if tag in MICRO_SIGN_NAMES:
        name = name.replace(" in u", " in \u00b5")
    for char, plain in PLAIN_FORMS.items():
        name = name.replace(char, plain)
    if retired:
        name += " (RET)"
    return name


def source_entries():
    """(tag, (vr, vm, name, retired, keyword)) of the source, repeaters placed."""
    for tag, entry in _dicom_dict.DicomDictionary.items():
        yield tag, entry
    for mask, entry in _dicom_dict.RepeatersDictionary.items():
        base = REPEATER_BASE.get(mask[:4])
        if base is not None and "x" not in mask[4:]:
            yield (base << 16) | int(mask[4:], 16), entry


def build_table():
    table = {}
    for tag, entry in source_entries():
        group, element = tag >> 16, tag & 0xFFFF
        if group % 2 or is_later_addition(group, element, entry):
            continue
        vr, _vm, name, retired, _keyword = entry
        table[tag] = (table_vr(tag, vr), table_name(tag, name, retired), bool(retired))
    for group in GROUPS:
        if group in NO_GROUP_LENGTH:
            continue
        name = "Group 7FE0 Length" if group == 0x7FE0 else "Group Length"
        table[group << 16] = ("UL", name, False)
    # (0018,1320) B1rms is the one attribute of a later edition that the table holds.
    table[0x00181320] = ("FL", "B1rms", False)
    return dict(sorted(table.items()))


def c_string(name):
    data = name.encode("cp1252")
    out, escaped = [], False
    for byte in data:
        ch = chr(byte)
        if byte > 127:
            out.append("\\x%02X" % byte)
            escaped = True
            continue
        if escaped and ch in "0123456789abcdefABCDEF":
            out.append('" "')  # end the hex escape before a hex digit
        escaped = False
        out.append("\\" + ch if ch in '"\\' else ch)
    return '"' + "".join(out) + '"'


def write_inc(table, path):
    lines = [
        "// Generated by tools/gen_dictionary.py from the data dictionary of",
        "// python3-pydicom %s (pydicom/_dicom_dict.py). Do not edit by hand:" % pydicom.__version__,
        "// change the generator and run it again.",
        "// One entry per tag, sorted by group then element: {group, element, VR, name}.",
    ]
    for tag, (vr, name, _retired) in table.items():
        lines.append("{0x%04X, 0x%04X, \"%s\", %s}," % (tag >> 16, tag & 0xFFFF, vr, c_string(name)))
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def report(table):
    groups = collections.Counter(tag >> 16 for tag in table)
    vrs = collections.Counter(vr for vr, _n, _r in table.values())
    print("group   ours  target  diff")
    for group in GROUPS:
        diff = groups[group] - TARGET_GROUPS[group]
        print("%04X  %5d  %6d  %+4d" % (group, groups[group], TARGET_GROUPS[group], diff))
    print("VR      ours  target  diff")
    for vr in sorted(set(vrs) | set(TARGET_VRS), key=lambda v: -TARGET_VRS.get(v, 0)):
        print("%-4s  %5d  %6d  %+4d" % (vr, vrs[vr], TARGET_VRS.get(vr, 0), vrs[vr] - TARGET_VRS.get(vr, 0)))
    retired = sum(1 for _vr, _n, r in table.values() if r)
    print("total %d (target %d), retired %d (target 227)" % (len(table), sum(TARGET_GROUPS.values()), retired))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "core", "dictionary_table.inc"))
    parser.add_argument("--report", action="store_true", help="print counts against the edition's")
    args = parser.parse_args()
    if pydicom.__version__ != SOURCE_VERSION:
        sys.exit("pydicom %s found; the cut-offs are written for %s" % (pydicom.__version__, SOURCE_VERSION))
    table = build_table()
    if args.report:
        report(table)
    else:
        write_inc(table, args.out)


if __name__ == "__main__":
    main()
