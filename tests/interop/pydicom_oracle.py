"""pydicom as the independent reader: the top-level elements of a file as it sees them."""
import pydicom
from pydicom.filereader import read_preamble, _read_file_meta_info, data_element_generator

IMPLICIT = "1.2.840.10008.1.2"
BIG_ENDIAN = "1.2.840.10008.1.2.2"
DEFLATED = "1.2.840.10008.1.2.1.99"
LONG_VRS = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"}


def part10_transfer_syntax(path):
    """The transfer syntax of a Part 10 file, or None for a file without preamble."""
    with open(path, "rb") as fp:
        if read_preamble(fp, True) is None:
            return None
        meta = _read_file_meta_info(fp)
        return str(meta.get("TransferSyntaxUID", ""))


def top_level(path):
    """(tag, VR or None, value length) of each top-level element, in file order.

    The VR is None for implicit VR files. Lengths of sequences, which pydicom does not
    keep, are derived from the file positions around them."""
    with open(path, "rb") as fp:
        preamble = read_preamble(fp, True)
        if preamble is None:
            fp.seek(0)
            ts = IMPLICIT
        else:
            ts = str(_read_file_meta_info(fp).get("TransferSyntaxUID", "")) or "1.2.840.10008.1.2.1"
        implicit = ts == IMPLICIT
        little = ts != BIG_ENDIAN
        out = []
        start = fp.tell()
        for elem in data_element_generator(fp, implicit, little, defer_size=None):
            end = fp.tell()
            vr = None if implicit else str(getattr(elem.VR, "value", elem.VR))
            if hasattr(elem, "length"):
                length = elem.length
            elif getattr(elem, "is_undefined_length", False):
                length = 0xFFFFFFFF
            else:
                header = 12 if (vr in LONG_VRS) else 8
                length = end - start - header
            if elem.tag.group != 0x0002:
                out.append(("%04X,%04X" % (elem.tag.group, elem.tag.elem), vr, length))
            start = end
        return ts, out
