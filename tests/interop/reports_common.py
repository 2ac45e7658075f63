"""What the report interop scripts share: dsrdump's content tree read into items, our
reader's items from the reports test tool, dciodvfy's error lines, a study file."""
import os
import re
import shutil
import subprocess

from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian

# One content item line of dsrdump +Pc +Pl: <relationship VALUE TYPE:(code,scheme,"meaning")=value>
ITEM = re.compile(rb'^\s*<(?:[a-z ]+ )?(TEXT|NUM|CODE|DATE|DATETIME|PNAME):\((.*?),(.*?),"(.*)"\)=(.*)>\s*(\{.*\})?$')
NUMBER = re.compile(rb'^"(.*)" \((.*?),(.*?),"(.*)"\)$')
CODE = re.compile(rb'^\((.*?),(.*?),"(.*)"\)$')


def dsrdump_items(path, extra=()):
    """dsrdump's TEXT, NUM, CODE, DATE and DATETIME items in document order, each a
    tuple of bytes: (type, concept meaning, value...)."""
    out = subprocess.run(["dsrdump", "+Pl", "+Pc", "-Ev", "-Ee", *extra, path],
                         capture_output=True, timeout=60).stdout
    items = []
    for line in out.split(b"\n"):
        m = ITEM.match(line)
        if not m or m.group(1) == b"PNAME":
            continue
        kind, meaning, value = m.group(1), m.group(4), m.group(5)
        if kind == b"NUM":
            n = NUMBER.match(value)
            items.append((b"NUM", meaning, n.group(1), n.group(2)) if n else (b"NUM", meaning, value))
        elif kind == b"CODE":
            c = CODE.match(value)
            items.append((b"CODE", meaning, c.group(1), c.group(3)) if c else (b"CODE", meaning, value))
        else:
            items.append((kind, meaning, value[1:-1] if value.startswith(b'"') else value))
    return items


def dsrdump_values(path):
    """The observer (PNAME) values and the completion flag as dsrdump prints them."""
    out = subprocess.run(["dsrdump", "+Pl", "+Pc", path], capture_output=True, timeout=60).stdout
    names = [m.group(5)[1:-1] for m in (ITEM.match(l) for l in out.split(b"\n")) if m and m.group(1) == b"PNAME"]
    flag = re.search(rb"Completion Flag\s*: (\w+)", out)
    return names, flag.group(1) if flag else b""


def our_items(tool, path, log):
    """Our reader's items, in the same form as dsrdump_items, and the raw dump."""
    out = subprocess.run([tool, "srtext", path], capture_output=True, timeout=60,
                         env=dict(os.environ, VRK_TEST_LOG=log)).stdout
    items = []
    for line in out.split(b"\n"):
        if not line.startswith(b"item\t"):
            continue
        _, kind, name, value, units, text = line.split(b"\t")
        if kind == b"TEXT":
            items.append((kind, name, text))
        elif kind == b"NUM":
            items.append((kind, name, value, units))
        elif kind == b"CODE":
            items.append((kind, name, value, text))
        else:
            items.append((kind, name, value))
    return items, out


def dciodvfy_errors(path):
    out = subprocess.run(["dciodvfy", path], capture_output=True, timeout=60)
    lines = (out.stdout + out.stderr).decode("latin-1").splitlines()
    return [l for l in lines if l.startswith("Error")]


def write_study_file(path, **values):
    """A small CT object holding a study's identifying texts."""
    ds = Dataset()
    ds.SOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
    ds.SOPInstanceUID = values.get("sop", "1.2.826.0.1.3680043.2.77.1.1.1")
    ds.StudyInstanceUID = values.get("study", "1.2.826.0.1.3680043.2.77.1")
    ds.SeriesInstanceUID = values.get("series", "1.2.826.0.1.3680043.2.77.1.1")
    ds.StudyDate = "20240105"
    ds.StudyTime = "093000"
    ds.AccessionNumber = "ACC77"
    ds.Modality = "CT"
    ds.InstitutionName = "General Hospital"
    ds.ReferringPhysicianName = "REF^ERRING"
    ds.StudyDescription = "CT HEAD"
    ds.PatientName = values.get("name", "DOE^JANE")
    ds.PatientID = "PID77"
    ds.PatientBirthDate = "19600229"
    ds.PatientSex = "F"
    ds.StudyID = "S77"
    ds.file_meta = FileMetaDataset()
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta.MediaStorageSOPClassUID = ds.SOPClassUID
    ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(path, write_like_original=False)
    return path


def fresh_program(work, name="program"):
    """An empty program folder under the work folder, and a study file to make objects of."""
    folder = os.path.join(work, name)
    shutil.rmtree(folder, ignore_errors=True)
    return folder, write_study_file(os.path.join(work, name + "-study.dcm"))


def stored_line(result):
    """(path, SOP Instance UID, Series Instance UID) from the tool's "stored" line."""
    for line in result.stdout.splitlines():
        fields = line.split("\t")
        if fields[0] == "stored":
            return fields[1], fields[2], fields[3]
    return None
