"""C-FIND queries and study deletion against independent tools. A study database is
built from the pydicom corpus and studies generated here; for identifiers at the three
levels (exact, wildcard, date and time ranges, empty return keys) the rows our tool
returns must equal those of a SELECT written independently here and run by Python's
sqlite3; every response identifier must parse in pydicom and in dcmdump and carry the
row's values. Then a study is deleted: none of its rows, files or empty folders may
remain, the other studies stay whole, and a deletion whose object query fails deletes
nothing."""
import os
import shutil
import sqlite3
import subprocess
import sys
import warnings
import zlib
from collections import Counter

import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.filebase import DicomBytesIO
from pydicom.filewriter import write_dataset
from pydicom.tag import Tag

sys.path.insert(0, os.path.dirname(__file__))
from interop_common import corpus_files, finish, parse_arguments  # noqa: E402

ROOT = "1.2.826.0.1.3680043.9.11."

# Studies made here: (study number, patient ID, name, date, time, series), each series
# (modality, description, body part, number of objects).
STUDIES = [
    (1, "123", "DOE^JOHN", "20240101", "101500", [("CT", "AXIAL 5mm", "HEAD", 3), ("MR", "SAG T1", "HEAD", 2)]),
    (2, "91234", "DOE^JANE", "20240215", "083000", [("MR", "AX T2", "KNEE", 2)]),
    (3, "12%3", "O'Brien^Anne", "20231231", "235959", [("CT", "AX%PROBE", "CHEST", 1)]),
    (4, "1_23", "MILLER^BOB", "20240301", "", [("SR", "REPORT", "", 1)]),
    (5, "abc", "doe^lower", "20240101", "120000", [("PT", "WB", "", 2)]),
    (6, "ABC", "Ng^Li", "19991231", "000000", [("CT", "AXIAL", "ABDOMEN", 1), ("CT", "AXIAL 2", "ABDOMEN", 1)]),
]

# Column name -> tag, as the level tables of the query have them.
COLUMN_TAGS = {
    "StudyDate": 0x00080020, "StudyTime": 0x00080030, "AccessionNumber": 0x00080050,
    "StudyModality": 0x00080061, "InstitutionName": 0x00080080, "ReferPhysician": 0x00080090,
    "StudyDescription": 0x00081030, "PatientName": 0x00100010, "PatientID": 0x00100020,
    "PatientBD": 0x00100030, "PatientSex": 0x00100040, "StudyInstanceUID": 0x0020000D, "StudyID": 0x00200010,
    "SeriesDate": 0x00080021, "SeriesTime": 0x00080031, "Modality": 0x00080060, "SeriesDescription": 0x0008103E,
    "BodyPartExamined": 0x00180015, "ProtocolName": 0x00181030, "SeriesInstanceUID": 0x0020000E,
    "SeriesNumber": 0x00200011, "SOPClassUID": 0x00080016, "SOPInstanceUID": 0x00080018,
    "AcquisitionDate": 0x00080022, "ContentDate": 0x00080023, "AcquisitionTime": 0x00080032,
    "ContentTime": 0x00080033, "AcquisitionNumber": 0x00200012, "ImageNumber": 0x00200013,
}


def study_uid(n):
    return ROOT + str(n)


def generated_files(folder):
    """One Part 10 file per object of STUDIES (no pixel data: only the index matters)."""
    os.makedirs(folder, exist_ok=True)
    files = []
    for n, pid, name, date, time, series in STUDIES:
        for s, (modality, description, body, objects) in enumerate(series, 1):
            for o in range(1, objects + 1):
                ds = Dataset()
                ds.SOPClassUID = "1.2.840.10008.5.1.4.1.1.88.11" if modality == "SR" else "1.2.840.10008.5.1.4.1.1.2"
                ds.SOPInstanceUID = "%s.%d.%d" % (study_uid(n), s, o)
                ds.StudyDate, ds.StudyTime = date, time
                ds.SeriesDate, ds.SeriesTime = date, "%02d0000" % (8 + s)
                ds.ContentDate, ds.ContentTime = date, "%02d%02d00" % (9 + s, o)
                ds.AcquisitionDate, ds.AcquisitionTime = date, "%02d%02d30" % (9 + s, o)
                ds.AccessionNumber = "ACC%d" % n
                ds.Modality = modality
                ds.InstitutionName = "General Hospital" if n % 2 else "Clinic"
                ds.ReferringPhysicianName = "SMITH^A" if n == 1 else ""
                ds.StudyDescription = "Study %d" % n
                ds.SeriesDescription = description
                ds.BodyPartExamined = body
                ds.ProtocolName = "PROTO %s" % description
                ds.PatientName, ds.PatientID = name, pid
                ds.PatientBirthDate, ds.PatientSex = "19700101", "O"
                ds.StudyInstanceUID = study_uid(n)
                ds.SeriesInstanceUID = "%s.%d" % (study_uid(n), s)
                ds.StudyID = str(n)
                ds.SeriesNumber, ds.InstanceNumber, ds.AcquisitionNumber = s, o, 1
                ds.file_meta = FileMetaDataset()
                ds.file_meta.MediaStorageSOPClassUID = ds.SOPClassUID
                ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
                ds.file_meta.TransferSyntaxUID = "1.2.840.10008.1.2.1"
                ds.is_little_endian, ds.is_implicit_VR = True, False
                path = os.path.join(folder, "%d_%d_%d.dcm" % (n, s, o))
                ds.save_as(path, write_like_original=False)
                files.append(path)
    return files


def run(tool, arguments, log):
    """Our test driver with bytes output (stored texts need not be UTF-8)."""
    env = dict(os.environ, VRK_TEST_LOG=log)
    return subprocess.run([tool] + arguments, capture_output=True, env=env, timeout=600)


def identifier_file(path, level, keys):
    """A raw implicit VR little endian identifier: (0008,0052), then the keys in order."""
    ds = Dataset()
    ds.QueryRetrieveLevel = level
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for keyword, value in keys:
            setattr(ds, keyword, value)
    fp = DicomBytesIO()
    fp.is_little_endian, fp.is_implicit_VR = True, True
    write_dataset(fp, ds)
    with open(path, "wb") as f:
        f.write(fp.getvalue())


def row_text(values):
    """A row as our query writes it: each column's text followed by ";"."""
    out = b""
    for v in values:
        text = b"" if v is None else (str(v).encode() if isinstance(v, int) else v)
        out += text.replace(b";", b":") + b";"
    return out


# (level, identifier keys in order, independent SELECT, its parameters). Keys without a
# value are return keys; the field list follows the identifier (tag order here, since
# pydicom writes a data set in tag order).
CASES = [
    ("STUDY", [("PatientName", ""), ("PatientID", "123"), ("StudyInstanceUID", "")],
     "SELECT PatientName, PatientID, StudyInstanceUID FROM Study WHERE PatientID = '123'", []),
    ("STUDY", [("StudyDate", ""), ("ModalitiesInStudy", ""), ("PatientID", "12*"), ("StudyInstanceUID", "")],
     "SELECT StudyDate, StudyModality, PatientID, StudyInstanceUID FROM Study WHERE PatientID GLOB '12*'", []),
    ("STUDY", [("PatientID", "1_23"), ("StudyInstanceUID", "")],
     "SELECT PatientID, StudyInstanceUID FROM Study WHERE PatientID = '1_23'", []),
    ("STUDY", [("PatientID", "ABC"), ("StudyInstanceUID", "")],
     "SELECT PatientID, StudyInstanceUID FROM Study WHERE PatientID = 'ABC'", []),
    ("STUDY", [("StudyDate", ""), ("PatientName", "DOE"), ("StudyInstanceUID", "")],
     "SELECT StudyDate, PatientName, StudyInstanceUID FROM Study WHERE upper(substr(PatientName, 1, 3)) = 'DOE'", []),
    ("STUDY", [("PatientName", "O'Brien*"), ("StudyInstanceUID", "")],
     "SELECT PatientName, StudyInstanceUID FROM Study WHERE substr(PatientName, 1, 7) = 'O Brien'", []),
    ("STUDY", [("PatientName", "Compressed*"), ("PatientSex", ""), ("StudyInstanceUID", "")],
     "SELECT PatientName, PatientSex, StudyInstanceUID FROM Study WHERE substr(lower(PatientName), 1, 10) = 'compressed'", []),
    ("STUDY", [("StudyDate", "20230101-20231231"), ("PatientID", ""), ("StudyInstanceUID", "")],
     "SELECT StudyDate, PatientID, StudyInstanceUID FROM Study WHERE StudyDate BETWEEN '20230101' AND '20231231'", []),
    ("STUDY", [("StudyDate", "-19991231"), ("StudyInstanceUID", "")],
     "SELECT StudyDate, StudyInstanceUID FROM Study WHERE StudyDate <= '19991231'", []),
    ("STUDY", [("StudyDate", "20240101-"), ("StudyTime", "080000-120000"), ("StudyInstanceUID", "")],
     "SELECT StudyDate, StudyTime, StudyInstanceUID FROM Study WHERE StudyDate >= '20240101' "
     "AND StudyTime BETWEEN '080000' AND '120000'", []),
    ("STUDY", [("StudyDate", ""), ("StudyTime", ""), ("AccessionNumber", ""), ("ModalitiesInStudy", ""),
               ("InstitutionName", ""), ("ReferringPhysicianName", ""), ("StudyDescription", ""),
               ("PatientName", ""), ("PatientID", ""), ("PatientBirthDate", ""), ("PatientSex", ""),
               ("StudyInstanceUID", ""), ("StudyID", "")],
     "SELECT StudyDate, StudyTime, AccessionNumber, StudyModality, InstitutionName, ReferPhysician, "
     "StudyDescription, PatientName, PatientID, PatientBD, PatientSex, StudyInstanceUID, StudyID FROM Study", []),
    ("STUDY", [("AccessionNumber", "*"), ("ModalitiesInStudy", "MR"), ("StudyInstanceUID", "")],
     "SELECT AccessionNumber, StudyModality, StudyInstanceUID FROM Study WHERE instr(StudyModality, 'MR') > 0", []),
    ("STUDY", [("InstitutionName", "general"), ("StudyInstanceUID", "")],
     "SELECT InstitutionName, StudyInstanceUID FROM Study WHERE instr(lower(InstitutionName), 'general') > 0", []),
    ("SERIES", [("Modality", ""), ("StudyInstanceUID", study_uid(1)), ("SeriesInstanceUID", ""), ("SeriesNumber", "")],
     "SELECT Modality, StudyInstanceUID, SeriesInstanceUID, SeriesNumber FROM Series WHERE StudyInstanceUID = ?",
     [study_uid(1)]),
    ("SERIES", [("Modality", "CT"), ("SeriesInstanceUID", "")],
     "SELECT Modality, SeriesInstanceUID FROM Series WHERE Modality = 'CT'", []),
    ("SERIES", [("SeriesDescription", "ax*"), ("BodyPartExamined", ""), ("SeriesInstanceUID", "")],
     "SELECT SeriesDescription, BodyPartExamined, SeriesInstanceUID FROM Series "
     "WHERE upper(substr(SeriesDescription, 1, 2)) = 'AX'", []),
    ("SERIES", [("SeriesDescription", "AX%"), ("SeriesInstanceUID", "")],
     "SELECT SeriesDescription, SeriesInstanceUID FROM Series WHERE substr(SeriesDescription, 1, 3) = 'AX%'", []),
    ("SERIES", [("SeriesDate", "20240101-20240215"), ("SeriesTime", "-090000"), ("SeriesInstanceUID", "")],
     "SELECT SeriesDate, SeriesTime, SeriesInstanceUID FROM Series WHERE SeriesDate BETWEEN '20240101' AND "
     "'20240215' AND SeriesTime <= '090000'", []),
    ("IMAGE", [("SOPClassUID", ""), ("SOPInstanceUID", ""), ("StudyInstanceUID", study_uid(1)),
               ("SeriesInstanceUID", study_uid(1) + ".1"), ("InstanceNumber", "")],
     "SELECT SOPClassUID, SOPInstanceUID, StudyInstanceUID, SeriesInstanceUID, ImageNumber FROM Objects "
     "WHERE StudyInstanceUID = ? AND SeriesInstanceUID = ?", [study_uid(1), study_uid(1) + ".1"]),
    ("IMAGE", [("SOPInstanceUID", ""), ("ContentDate", "20231231"), ("AcquisitionNumber", "")],
     "SELECT SOPInstanceUID, ContentDate, AcquisitionNumber FROM Objects WHERE ContentDate = '20231231'", []),
    ("IMAGE", [("SOPInstanceUID", ""), ("AcquisitionTime", "100000-110000"), ("ContentTime", "")],
     "SELECT SOPInstanceUID, AcquisitionTime, ContentTime FROM Objects WHERE AcquisitionTime "
     "BETWEEN '100000' AND '110000'", []),
]

# Date and time keys whose values are no dates or times: the query fails and answers no
# row, instead of comparing texts and answering a success.
FAILING_CASES = [
    ("STUDY", [("StudyDate", "-"), ("StudyInstanceUID", "")]),
    ("STUDY", [("StudyDate", "2020-2021"), ("StudyInstanceUID", "")]),
    ("STUDY", [("StudyDate", "last week"), ("PatientName", "DOE*"), ("StudyInstanceUID", "")]),
    ("STUDY", [("StudyTime", "10:00-12:00"), ("StudyInstanceUID", "")]),
    ("SERIES", [("SeriesDate", "2023"), ("SeriesInstanceUID", "")]),
    ("IMAGE", [("SOPInstanceUID", ""), ("ContentDate", "20231232")]),
]


def parse_find(output):
    lines = output.split(b"\n")
    head = lines[0].split(b"\t")
    rows = [line.split(b"\t") for line in lines[1:] if line.startswith(b"row\t")]
    return head[1].decode(), int(head[2]), head[3] == b"ok", [(r[1], r[2].decode()) for r in rows]


def check_response(path, level, names, row, failures):
    """The response parses in pydicom and dcmdump and carries the row's values."""
    ds = pydicom.dcmread(path, force=True)
    fields = row.split(b";")[:-1]
    want = {0x00080052: level.encode()}
    for name, field in zip(names, fields):
        field = field.strip(b" \0")
        if name == "StudyModality":
            field = b"\\".join(v for v in field.replace(b"-", b"\\").split(b"\\") if v)
        want[COLUMN_TAGS[name]] = field
    got = {}
    for element in ds:
        raw = element.value
        if isinstance(raw, (list, pydicom.multival.MultiValue)):
            raw = "\\".join(str(v) for v in raw)
        text = raw if isinstance(raw, bytes) else (b"" if raw is None else str(raw).encode("latin-1"))
        got[int(element.tag)] = text.strip(b" \0")
    if got != want:
        failures.append("%s: response %s holds %s, row says %s" % (level, path, got, want))
    dump = subprocess.run(["dcmdump", "-f", "-ti", path], capture_output=True, timeout=60)
    if dump.returncode != 0 or b"E:" in dump.stderr or b"W:" in dump.stderr:
        failures.append("dcmdump refuses %s: %s" % (path, dump.stderr[:300]))
    elif b"(0008,0052) CS [%s]" % level.encode() not in dump.stdout:
        failures.append("dcmdump: no level in %s" % path)


def run_find(args, program, folder, level, keys):
    """Our answer to an identifier of these keys, made in a fresh folder."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    identifier = os.path.join(folder, "identifier.dcm")
    identifier_file(identifier, level, keys)
    return run(args.tool, ["find", program, level, identifier, os.path.join(folder, "responses")],
               os.path.join(folder, "find.log"))


def check_queries(args, program, failures):
    db = sqlite3.connect("file:%sdatabase/zelvanipacs.db?mode=ro" % program, uri=True)
    db.text_factory = bytes
    checked = 0
    for number, (level, keys, sql, params) in enumerate(CASES):
        result = run_find(args, program, os.path.join(args.work, "find", str(number)), level, keys)
        if result.returncode != 0:
            failures.append("case %d: tool failed: %s" % (number, result.stderr))
            continue
        fields, count, ok, rows = parse_find(result.stdout)
        names = [n.strip() for n in fields.split(",")]
        expected_names = sql.split("SELECT ", 1)[1].split(" FROM ", 1)[0].split(", ")
        if not ok or names != expected_names or count != len(names):
            failures.append("case %d: fields %r (%d, %s), expected %r" % (number, fields, count, ok, expected_names))
            continue
        expected = Counter(row_text(r) for r in db.execute(sql, params))
        got = Counter(r for r, _ in rows)
        if got != expected:
            failures.append("case %d (%s): rows differ: extra %s, missing %s" % (
                number, sql, list((got - expected).elements())[:3], list((expected - got).elements())[:3]))
        if not expected:
            failures.append("case %d matches nothing: not a useful case" % number)
        if level == "STUDY" and "PatientName" in names:
            index = names.index("PatientName")
            order = [r.split(b";")[index] for r, _ in rows]
            if order != sorted(order, key=bytes.lower):  # SQLite's NOCASE folds ASCII only, as bytes.lower
                failures.append("case %d: studies not ordered by patient name" % number)
        for row, path in rows:
            check_response(path, level, names, row, failures)
            checked += 1
    for number, (level, keys) in enumerate(FAILING_CASES):
        result = run_find(args, program, os.path.join(args.work, "find-failing", str(number)), level, keys)
        _, _, ok, rows = parse_find(result.stdout)
        if result.returncode != 0 or ok or rows:
            failures.append("failing case %d %s: %s, %d rows" % (number, keys, "ok" if ok else "failed", len(rows)))
    db.close()
    return checked


def snapshot(program):
    """The rows of every table and every file and folder under the image root."""
    db = sqlite3.connect("file:%sdatabase/zelvanipacs.db?mode=ro" % program, uri=True)
    db.text_factory = bytes
    rows = {t: sorted(db.execute("SELECT * FROM %s" % t)) for t in ("Study", "Series", "Objects")}
    db.close()
    entries = set()
    for folder, dirs, names in os.walk(program + "imagebox"):
        entries.update(os.path.join(folder, n) for n in dirs + names)
    return rows, entries


def check_deletion(args, program, stored, failures):
    log = os.path.join(args.work, "delete.log")
    # A deletion whose object query fails deletes nothing.
    before = snapshot(program)
    con = sqlite3.connect(program + "database/zelvanipacs.db")
    con.execute("ALTER TABLE Objects RENAME TO ObjectsAway")
    con.commit()
    result = run(args.tool, ["delete", program, study_uid(1)], log)
    con.execute("ALTER TABLE ObjectsAway RENAME TO Objects")
    con.commit()
    con.close()
    if result.stdout != b"kept\t%s\n" % study_uid(1).encode():
        failures.append("deletion with a failing object query: %s" % result.stdout)
    if snapshot(program) != before:
        failures.append("a deletion whose object query failed changed something")

    result = run(args.tool, ["delete", program, study_uid(1)], log)
    if result.stdout != b"deleted\t%s\n" % study_uid(1).encode():
        failures.append("deletion failed: %s" % result.stdout)
    rows, entries = snapshot(program)
    uid = study_uid(1).encode()
    for table, index in (("Study", 0), ("Series", 12), ("Objects", 11)):
        left = [r for r in rows[table] if r[index] == uid]
        kept = [r for r in before[0][table] if r[index] != uid]
        if left:
            failures.append("%s rows of the deleted study remain" % table)
        if rows[table] != kept:
            failures.append("%s rows of other studies changed" % table)
    for source, path in stored.items():
        ours = os.path.basename(source).startswith("1_")
        if os.path.exists(path) == ours:
            failures.append("%s: %s after the deletion" % (path, "still there" if ours else "gone"))
    for entry in entries:
        if os.path.isdir(entry) and not os.listdir(entry):
            failures.append("empty folder left: %s" % entry)
    study_folder = "%simagebox/%s/%08X" % (program, STUDIES[0][3], zlib.crc32(uid))
    if entries != {e for e in before[1] if not e.startswith(study_folder)}:
        failures.append("the store changed beyond the deleted study's folder %s" % study_folder)


def main():
    args = parse_arguments()
    failures = []
    program = os.path.join(args.work, "program") + "/"
    shutil.rmtree(program, ignore_errors=True)
    files = list(corpus_files(args.corpus)) + generated_files(os.path.join(args.work, "generated"))
    result = run(args.tool, ["import", program, "FROMFOLDER"] + files, os.path.join(args.work, "import.log"))
    stored = {}
    for line in result.stdout.split(b"\n"):
        parts = line.decode("utf-8", "replace").split("\t")
        if parts[0] == "stored":
            stored[parts[1]] = parts[2]
    generated = [p for p in stored if p.startswith(os.path.join(args.work, "generated"))]
    if len(generated) != sum(sum(s[3] for s in st[5]) for st in STUDIES):
        failures.append("not every generated object was stored: %d" % len(generated))
    checked = check_queries(args, program, failures)
    check_deletion(args, program, {p: stored[p] for p in generated}, failures)
    return finish("%d queries, %d response identifiers checked against sqlite3, pydicom and dcmdump; "
                  "%d objects in the database" % (len(CASES), checked, len(stored)), checked, failures, minimum=60)


if __name__ == "__main__":
    sys.exit(main())
