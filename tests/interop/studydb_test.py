"""The study database against independent tools: the schema as the sqlite3 shell reads
it back; the pydicom corpus and files made with dcmtk registered by a folder import,
with every row compared with what pydicom reads from the files and every file checked
at the place the layout gives (keys = zlib.crc32 of the UIDs); hostile UIDs and dates
refused without a single file outside the roots."""
import os
import re
import shutil
import sqlite3
import stat
import subprocess
import sys
import time
import warnings
import zlib

import pydicom
from pydicom.dataset import Dataset, FileMetaDataset

sys.path.insert(0, os.path.dirname(__file__))
from interop_common import corpus_files, finish, parse_arguments, run_tool  # noqa: E402

SCHEMA = [
    "CREATE TABLE Study (StudyInstanceUID VARCHAR(64) PRIMARY KEY,StudyDate VARCHAR(8),StudyTime VARCHAR(16),"
    "StudyID VARCHAR(16),StudyDescription VARCHAR(64),AccessionNumber VARCHAR(16),ReferPhysician VARCHAR(64),"
    "StudyModality VARCHAR(64),StationName VARCHAR(16),InstitutionName VARCHAR(64),StudyPath VARCHAR(8),"
    "PatientID VARCHAR(64),PatientName VARCHAR(64),PatientSex VARCHAR(16),PatientBD VARCHAR(8),"
    "ReportTS VARCHAR(16),OperatorsName VARCHAR(64),PatientComments VARCHAR(1024));",
    "CREATE TABLE Series (SeriesInstanceUID VARCHAR(64) PRIMARY KEY,SeriesNumber VARCHAR(12),"
    "SeriesDate VARCHAR(8),SeriesTime VARCHAR(16),SeriesDescription VARCHAR(64),Modality VARCHAR(16),"
    "InstitutionName VARCHAR(64),Manufacturer VARCHAR(64),ModelName VARCHAR(64),BodyPartExamined VARCHAR(64),"
    "ProtocolName VARCHAR(64),SeriesPath VARCHAR(64),StudyInstanceUID VARCHAR(64));",
    "CREATE INDEX series_index ON Series(StudyInstanceUID);",
    "CREATE TABLE Objects (SOPInstanceUID VARCHAR(64) PRIMARY KEY,SOPClassUID VARCHAR(64),ImageNumber INTEGER,"
    "ContentDate VARCHAR(8),ContentTime VARCHAR(16),AcquisitionNumber INTEGER,AcquisitionDate VARCHAR(8),"
    "AcquisitionTime VARCHAR(16),SliceLocation VARCHAR(32),ReceivedDate VARCHAR(8),SeriesInstanceUID VARCHAR(64),"
    "StudyInstanceUID VARCHAR(64),ConvolutionKernel VARCHAR(32),BackupStatus INTEGER,KeyObject VARCHAR(1));",
    "CREATE INDEX st_object_index ON Objects(StudyInstanceUID);",
    "CREATE INDEX se_object_index ON Objects(SeriesInstanceUID);",
    "CREATE TABLE Reports (StudyInstanceUID VARCHAR(64) PRIMARY KEY,UserName VARCHAR(16),Status INTEGER,"
    "Preliminary VARCHAR(12),Dictated VARCHAR(12),Transcribed VARCHAR(12),Final VARCHAR(12));",
    "CREATE TABLE Users (UserName VARCHAR(32) UNIQUE,Signature VARCHAR(128));",
    "CREATE INDEX study_patientname_index ON Study(PatientName COLLATE NOCASE);",
    "CREATE INDEX study_patientid_index ON Study(PatientID);",
    "CREATE INDEX study_date_index ON Study(StudyDate);",
    # Stores under way: a crash leaves their rows for the next start to clean up after.
    "CREATE TABLE PendingStores (TemporaryPath VARCHAR(1024) PRIMARY KEY,FinalPath VARCHAR(1024),"
    "SOPInstanceUID VARCHAR(64),Owner VARCHAR(32));",
]

UID = re.compile(rb"[0-9]+(\.[0-9]+)*")
DATE = re.compile(rb"[0-9]{8}")
# A refused object whose name is taken by another gets "-1", "-2", ... before ".dcm".
LAYOUT = re.compile(r"(imagebox/[0-9]{8}/[0-9A-F]{8}/[0-9A-F]{8}/[0-9.]{1,64}|"
                    r"rejected/[0-9]{8}/[0-9A-F]{8}/[0-9A-F]{8}/[0-9.]{1,64}(-[0-9]+)?)\.dcm")


def crc_key(uid):
    return "%08X" % zlib.crc32(uid)


def valid_uid(uid):
    return 0 < len(uid) <= 64 and UID.fullmatch(uid) is not None


def stored(text):
    """The text as the database keeps it: "'" and ";" become blanks."""
    return text.replace(b"'", b" ").replace(b";", b" ")


def value(ds, group, element):
    """A top-level value as pydicom parsed it, kept as our reader keeps text: the raw
    bytes up to the first NUL, bytes of 32 or less stripped at both ends."""
    tag = (group << 16) | element
    if tag not in ds:
        return b""
    raw = ds.get_item(tag).value
    if raw is None:
        return b""
    data = bytes(raw) if isinstance(raw, (bytes, bytearray)) else str(raw).encode("latin-1", "replace")
    data = data.split(b"\0", 1)[0]
    while data and data[0] <= 32:
        data = data[1:]
    while data and data[-1] <= 32:
        data = data[:-1]
    return data


def integer_or_zero(text):
    digits = text[1:] if text.startswith(b"+") else text
    if re.fullmatch(rb"-?[0-9]+", digits) and -2**31 <= int(digits) < 2**31:
        return int(digits)
    return 0


def modality_list_with(current, modality):
    entries = re.split(rb"[-\\]", current)
    if all(v == b"" or v in entries for v in modality.split(b"\\")):
        return current
    return current + b"-" + modality


class Expected:
    """The rows a folder import must leave, replayed from pydicom's reading."""

    def __init__(self, origin, imagebox):
        self.origin, self.imagebox = origin, imagebox
        self.study, self.series, self.objects = {}, {}, {}

    def admit(self, ds):
        """The series folder and SOP UID of an object the import must store, or None."""
        v = lambda g, e: value(ds, g, e)  # noqa: E731
        study, series, sop = v(0x0020, 0x000D), v(0x0020, 0x000E), v(0x0008, 0x0018)
        date = v(0x0008, 0x0020) or v(0x0008, 0x0023)
        if not (DATE.fullmatch(date) and valid_uid(study) and valid_uid(series) and valid_uid(sop)):
            return None
        if series in self.series and self.series[series][12] != study:
            return None
        if sop in self.objects and self.objects[sop][11] != study:
            return None
        folder = b"%s/%s/%s/" % (date, crc_key(study).encode(), crc_key(series).encode())
        modality = stored(v(0x0008, 0x0061) or v(0x0008, 0x0060))
        if study not in self.study:
            self.study[study] = [stored(x) for x in (
                study, v(0x0008, 0x0020), v(0x0008, 0x0030), v(0x0020, 0x0010), v(0x0008, 0x1030),
                v(0x0008, 0x0050), v(0x0008, 0x0090), modality, self.origin, v(0x0008, 0x0080),
                crc_key(self.imagebox).encode(), v(0x0010, 0x0020), v(0x0010, 0x0010).replace(b"'", b" "),
                v(0x0010, 0x0040), v(0x0010, 0x0030), b"", v(0x0008, 0x1070), v(0x0010, 0x4000))]
        elif modality:
            self.study[study][7] = modality_list_with(self.study[study][7], modality)
        if series not in self.series:
            self.series[series] = [stored(x) for x in (
                series, v(0x0020, 0x0011), v(0x0008, 0x0021), v(0x0008, 0x0031), v(0x0008, 0x103E),
                v(0x0008, 0x0060), v(0x0008, 0x0080), b"", b"", v(0x0018, 0x0015), v(0x0018, 0x1030),
                folder, study)]
        if sop not in self.objects:
            self.objects[sop] = [
                stored(sop), stored(v(0x0008, 0x0016)), integer_or_zero(v(0x0020, 0x0013)),
                stored(v(0x0008, 0x0023)), stored(v(0x0008, 0x0033)), integer_or_zero(v(0x0020, 0x0012)),
                stored(v(0x0008, 0x0022)), stored(v(0x0008, 0x0032)), stored(v(0x0020, 0x1041)), None,
                stored(series), stored(study), stored(v(0x0018, 0x1210)), None, b"N"]
        return folder, sop


def make_dcmtk_files(folder):
    """Files written by dump2dcm (and converted by dcmconv): quotes, semicolons, nested
    names, Latin-1 bytes, a later modality, a Content Date in place of the Study Date."""
    os.makedirs(folder, exist_ok=True)
    common = (b"(0008,0016) UI =CTImageStorage\n(0020,000d) UI [1.2.826.0.1.3680043.9.7.1]\n"
              b"(0010,0020) LO [ID;7]\n")
    dumps = {
        "a": b"(0008,0018) UI [1.2.826.0.1.3680043.9.7.1.1.1]\n(0008,0020) DA [20230301]\n"
             b"(0008,0030) TM [101010.5]\n(0008,0060) CS [CT]\n(0008,1030) LO [Head;contrast]\n"
             b"(0008,1120) SQ (Sequence with undefined length)\n"
             b"  (fffe,e000) na (Item with undefined length)\n    (0010,0010) PN [INNER^NAME]\n"
             b"    (0010,0020) LO [INNER]\n  (fffe,e00d) na (ItemDelimitationItem)\n"
             b"(fffe,e0dd) na (SequenceDelimitationItem)\n(0010,0010) PN [O'Brien^Anne]\n"
             b"(0020,000e) UI [1.2.826.0.1.3680043.9.7.1.1]\n(0020,0011) IS [3]\n(0020,0013) IS [12]\n"
             b"(0020,1041) DS [-12.5]\n(0018,1210) SH [B30f]\n",
        "b": b"(0008,0018) UI [1.2.826.0.1.3680043.9.7.1.2.1]\n(0008,0020) DA [20230301]\n"
             b"(0008,0060) CS [MR]\n(0010,0010) PN [M\xe9nez^Ana]\n(0008,0080) LO [Hospital 'A']\n"
             b"(0020,000e) UI [1.2.826.0.1.3680043.9.7.1.2]\n(0020,0013) IS [x1]\n(0020,0012) IS [+4]\n",
        "c": b"(0008,0018) UI [1.2.826.0.1.3680043.9.7.1.3.1]\n(0008,0023) DA [20230302]\n"
             b"(0008,0060) CS [CT]\n(0020,000e) UI [1.2.826.0.1.3680043.9.7.1.3]\n",
    }
    made = []
    for name, body in sorted(dumps.items()):
        dump = os.path.join(folder, name + ".dump")
        with open(dump, "wb") as f:
            f.write(common + body)
        out = os.path.join(folder, name + ".dcm")
        subprocess.run(["dump2dcm", "-q", "-e", dump, out], check=True, timeout=60)
        made.append(out)
    for option, name in (("+ti", "a_implicit.dcm"), ("+tb", "b_bigendian.dcm")):
        out = os.path.join(folder, name)
        subprocess.run(["dcmconv", "-q", option, made[0 if name.startswith("a") else 1], out],
                       check=True, timeout=60)
        made.append(out)
    return made


def check_schema(args, failures):
    program = os.path.join(args.work, "schema") + "/"
    shutil.rmtree(program, ignore_errors=True)
    run = run_tool(args.tool, ["create", program], os.path.join(args.work, "schema.log"))
    if run.returncode != 0:
        failures.append("create failed: " + run.stderr)
        return
    db = program + "database/zelvanipacs.db"
    shown = subprocess.run(["sqlite3", db, ".schema"], capture_output=True, text=True, timeout=60)
    lines = [l for l in shown.stdout.splitlines() if l.strip()]
    if lines != SCHEMA:
        failures.append("schema differs:\n  " + "\n  ".join(lines))
    # Write-ahead logging is kept in the file: every later connection finds it.
    mode = subprocess.run(["sqlite3", db, "PRAGMA journal_mode;"], capture_output=True, text=True, timeout=60)
    if mode.stdout.strip() != "wal":
        failures.append("journal mode %r, not wal" % mode.stdout.strip())
    for path, mode in ((program + "database", 0o700), (db, 0o600)):
        if stat.S_IMODE(os.stat(path).st_mode) != mode:
            failures.append("%s: mode %o, not %o" % (path, stat.S_IMODE(os.stat(path).st_mode), mode))


def database_rows(db, table, key):
    con = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
    con.text_factory = bytes
    rows = {r[0]: list(r) for r in con.execute("SELECT * FROM %s" % table)}
    con.close()
    return rows


def compare_rows(db, expected, failures, days):
    for table, rows in (("Study", expected.study), ("Series", expected.series), ("Objects", expected.objects)):
        actual = database_rows(db, table, 0)
        if set(actual) != set(rows):
            failures.append("%s: keys differ: extra %s, missing %s" % (
                table, sorted(set(actual) - set(rows))[:3], sorted(set(rows) - set(actual))[:3]))
        for key in sorted(set(actual) & set(rows)):
            want, got = list(rows[key]), actual[key]
            if table == "Objects":
                got[9], want[9] = (None, None) if got[9] in days else (got[9], "today")
            if got != want:
                diff = [(i, w, g) for i, (w, g) in enumerate(zip(want, got)) if w != g]
                failures.append("%s %s: columns differ (index, pydicom, database): %s" % (table, key, diff))


def check_import(args, failures):
    program = os.path.join(args.work, "import") + "/"
    shutil.rmtree(program, ignore_errors=True)
    made = make_dcmtk_files(os.path.join(args.work, "made"))
    files = list(corpus_files(args.corpus)) + made
    days = {time.strftime("%Y%m%d").encode()}
    run = run_tool(args.tool, ["import", program, "FROMFOLDER"] + files, os.path.join(args.work, "import.log"),
                   timeout=600)
    days.add(time.strftime("%Y%m%d").encode())
    if run.returncode != 0:
        failures.append("import failed: %s" % run.stderr)
        return 0
    expected = Expected(b"FROMFOLDER", (program + "imagebox").encode())
    stored_count = 0
    for line in run.stdout.splitlines():
        outcome, source, *path = line.split("\t")
        if outcome == "unreadable":
            continue
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            ds = pydicom.dcmread(source)
        admitted = expected.admit(ds)
        if (admitted is not None) != (outcome == "stored"):
            failures.append("%s: %s, but pydicom's values say %s" % (source, outcome, "store" if admitted else "refuse"))
            continue
        if admitted is None:
            continue
        stored_count += 1
        folder, sop = admitted
        place = "%simagebox/%s%s.dcm" % (program, folder.decode(), sop.decode())
        if path != [place] or not os.path.isfile(place):
            failures.append("%s: stored at %s, layout says %s" % (source, path, place))
        elif pydicom.dcmread(place).SOPInstanceUID != sop.decode():
            failures.append("%s: the stored file holds another object" % source)
        elif stat.S_IMODE(os.stat(place).st_mode) != 0o600:
            failures.append("%s: stored file is not owner-only" % place)
    compare_rows(program + "database/zelvanipacs.db", expected, failures, days)
    for made_file in made:
        if ("stored\t%s\t" % made_file) not in run.stdout:
            failures.append("dcmtk file not stored: %s" % made_file)
    return stored_count


def hostile_file(folder, name, number, **values):
    """A secondary-capture object whose UIDs and date are the given ones, the others valid."""
    warnings.simplefilter("ignore")
    base = "1.2.826.0.1.3680043.9.8.%d" % number
    ds = Dataset()
    ds.SOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    ds.SOPInstanceUID = values.get("sop", base + ".1.1")
    ds.StudyDate = values.get("date", "20230301")
    ds.PatientName = "HOSTILE^TEST"
    ds.PatientID = "H1"
    ds.Modality = "OT"
    ds.StudyInstanceUID = values.get("study", base)
    ds.SeriesInstanceUID = values.get("series", base + ".1")
    ds.file_meta = FileMetaDataset()
    ds.file_meta.MediaStorageSOPClassUID = ds.SOPClassUID
    ds.file_meta.MediaStorageSOPInstanceUID = "1.2.3"
    ds.file_meta.TransferSyntaxUID = "1.2.840.10008.1.2.1"
    ds.is_little_endian, ds.is_implicit_VR = True, False
    path = os.path.join(folder, name + ".dcm")
    ds.save_as(path, write_like_original=False)
    return path


def check_hostile(args, failures):
    top = os.path.join(args.work, "hostile")
    shutil.rmtree(top, ignore_errors=True)
    program = os.path.join(top, "a", "b", "c", "program") + "/"
    inputs = os.path.join(top, "in")
    os.makedirs(inputs)
    cases = {
        "sopdots": {"sop": "../../../../x"}, "sopdeep": {"sop": "../../../../../../../escaped"},
        "sopslash": {"sop": "1.2/3"}, "sopabs": {"sop": "/tmp/vrk-absolute"},
        "sop65": {"sop": "1." + "2" * 63}, "sopempty": {"sop": "1..2"}, "soplead": {"sop": ".1.2"},
        "study": {"study": "../../../x"}, "series": {"series": "1/2/3"},
        "date": {"date": "../../x"}, "datedeep": {"date": "../../../../../y"}, "dateslash": {"date": "2023/03"},
        # A NUL byte inside a value must not cut it to a valid-looking prefix.
        "sopnul": {"sop": "1.2\0/../../../../x"}, "seriesnul": {"series": "1.2\0/../x"},
        "studynul": {"study": "\0" "1.2.3"}, "datenul": {"date": "20230301\0/../../x"},
    }
    with warnings.catch_warnings():
        files = [hostile_file(inputs, name, n, **values) for n, (name, values) in enumerate(sorted(cases.items()))]
        files.append(hostile_file(inputs, "fine", len(cases)))
    # Refused twice: the second refusal keeps a file of its own.
    received = files + [p for p in files if os.path.basename(p) in ("sopnul.dcm", "series.dcm")]
    run = run_tool(args.tool, ["receive", program, "EVIL"] + received, os.path.join(args.work, "hostile.log"))
    outcomes = dict(line.split("\t")[:2][::-1] for line in run.stdout.splitlines())
    for path in files:
        want = "stored" if path.endswith("fine.dcm") else "refused"
        if outcomes.get(path) != want:
            failures.append("hostile %s: %s, not %s" % (os.path.basename(path), outcomes.get(path), want))
    refused = sum(len(names) for _, _, names in os.walk(program + "rejected"))
    if refused != len(received) - 1:
        failures.append("%d files under rejected/ for %d refusals" % (refused, len(received) - 1))
    for folder, _, names in os.walk(top):
        for name in names:
            path = os.path.join(folder, name)
            if path.startswith(inputs + "/"):
                continue
            if not path.startswith(program):
                failures.append("written outside the program folder: %s" % path)
                continue
            relative = path[len(program):]
            if not relative.startswith("database/") and not LAYOUT.fullmatch(relative):
                failures.append("written outside the layout: %s" % relative)
    if os.path.exists("/tmp/vrk-absolute.dcm"):
        failures.append("written at an absolute path from a UID")


def main():
    args = parse_arguments()
    failures = []
    check_schema(args, failures)
    count = check_import(args, failures)
    check_hostile(args, failures)
    return finish("registered %d files, rows compared with pydicom" % count, count, failures, minimum=100)


if __name__ == "__main__":
    sys.exit(main())
