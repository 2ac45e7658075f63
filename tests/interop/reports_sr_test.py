"""Structured reports against dcmtk, dicom3tools and pydicom.

1. Our reader against dsrdump: the TEXT, NUM, CODE, DATE and DATETIME items of the
   structured reports of pydicom's corpus and of reports that dcmtk's xml2dsr writes
   (nested containers, codes, numbers; sequences of explicit and of undefined length)
   come out of our reader with the same values, in the same order.
2. Reports written by Text2SR and stored as the workstation stores them: no error from
   dciodvfy; dsrdump and pydicom read back the same text, observer, completion flag and
   codes; a rewrite keeps its UIDs and series number and replaces its file.
3. The same reports drawn as images (the structured-report path of reading an image):
   at least one frame of 850 x 1100 each, saved as PNG in the test's folder for viewing.
4. Two hundred reports and video objects of one study made in one run, and two hundred
   more after a restart (a second process): every UID and every file is distinct."""
import os
import sqlite3
import subprocess
import sys

import pydicom

sys.path.insert(0, os.path.dirname(__file__))
from interop_common import finish, parse_arguments, run_tool  # noqa: E402
from reports_common import (dciodvfy_errors, dsrdump_items, dsrdump_values, fresh_program,  # noqa: E402
                            our_items, stored_line)

CORPUS_SRS = ["test-SR.dcm", "reportsi.dcm", "reportsi_with_empty_number_tags.dcm"]

NESTED_XML = """<?xml version="1.0" encoding="ISO-8859-1"?>
<report type="Comprehensive SR">
<sopclass uid="1.2.840.10008.5.1.4.1.1.88.33">ComprehensiveSRStorage</sopclass>
<charset>ISO_IR 100</charset>
<modality>SR</modality>
<patient><id>PX1</id><name><last>Test</last><first>Nested</first></name></patient>
<study uid="1.2.826.0.1.3680043.2.78.1"><description>Nested</description></study>
<series uid="1.2.826.0.1.3680043.2.78.2"><number>5</number></series>
<instance uid="1.2.826.0.1.3680043.2.78.3"><number>1</number></instance>
<document>
<completion flag="COMPLETE"/>
<verification flag="UNVERIFIED"/>
<content><date>2024-01-20</date><time>10:00:00</time>
<container flag="SEPARATE">%s</container>
</content>
</document>
</report>
"""


def concept(value, meaning):
    return ("<concept><value>%s</value><scheme><designator>99T</designator></scheme>"
            "<meaning>%s</meaning></concept>" % (value, meaning))


def item(kind, meaning, body):
    flag = ' flag="SEPARATE"' if kind == "container" else ""
    return "<%s%s><relationship>CONTAINS</relationship>%s%s</%s>" % (
        kind, flag, concept("X" + meaning[:3], meaning), body, kind)


def nested_content():
    """Containers three deep holding texts, numbers, codes and a date."""
    num = item("num", "Diameter", "<value>12.5</value><unit><value>mm</value><scheme><designator>UCUM"
                                  "</designator></scheme><meaning>millimeter</meaning></unit>")
    code = item("code", "Finding", "<value>M1</value><scheme><designator>99T</designator></scheme>"
                                   "<meaning>Mass</meaning>")
    date = item("date", "Onset", "<value>2024-01-15</value>")
    deep = item("container", "Sub", item("text", "Note", "<value>Deep text</value>") + date)
    findings = item("container", "Findings", num + code + deep + item("num", "Volume",
                    "<value>3</value><unit><value>ml</value><scheme><designator>UCUM</designator></scheme>"
                    "<meaning>milliliter</meaning></unit>"))
    root = concept("R1", "Report") + item("text", "Impression", "<value>First text</value>")
    return root + findings + item("text", "Conclusion", "<value>Last text</value>")


def make_xml2dsr_reports(work, failures):
    """Reports written by xml2dsr: ours, and test-SR.dcm passed through dsr2xml; each in
    explicit and undefined lengths."""
    made = []
    xml = os.path.join(work, "nested.xml")
    with open(xml, "w", encoding="latin-1") as f:
        f.write(NESTED_XML % nested_content())
    sources = [xml]
    corpus_xml = os.path.join(work, "test-SR.xml")
    out = subprocess.run(["dsr2xml", os.path.join(CORPUS, "test-SR.dcm")], capture_output=True, timeout=60)
    if out.returncode == 0:
        with open(corpus_xml, "wb") as f:
            f.write(out.stdout)
        sources.append(corpus_xml)
    for source in sources:
        for option, suffix in (("+e", "explicit"), ("-e", "undefined")):
            target = os.path.join(work, "%s.%s.dcm" % (os.path.basename(source), suffix))
            result = subprocess.run(["xml2dsr", option, source, target], capture_output=True, timeout=60)
            if result.returncode != 0:
                failures.append("xml2dsr %s %s: %s" % (option, source, result.stderr.decode("latin-1")[-300:]))
            else:
                made.append(target)
    return made


def compare_readers(args, files, failures):
    checked = 0
    log = os.path.join(args.work, "reader.log")
    for path in files:
        theirs = dsrdump_items(path)
        ours, dump = our_items(args.tool, path, log)
        if not theirs:
            failures.append("dsrdump read no item of " + path)
        if ours != theirs:
            failures.append("%s: our items differ from dsrdump's:\n  ours   %r\n  theirs %r" % (path, ours, theirs))
        checked += len(theirs)
    return checked


def check_report(path, text, observer, complete, failures):
    """One stored report in dciodvfy, dsrdump and pydicom."""
    errors = dciodvfy_errors(path)
    if errors:
        failures.append("dciodvfy on %s: %s" % (path, errors))
    items = dsrdump_items(path)
    names, flag = dsrdump_values(path)
    escaped = text.encode("latin-1").replace(b"\r", b"\\r").replace(b"\n", b"\\n")
    # Items without a value are left out of the report.
    if items != ([(b"TEXT", b"Report Text", escaped)] if text else []):
        failures.append("dsrdump text of %s: %r" % (path, items))
    if names != ([observer.encode("latin-1")] if observer else []):
        failures.append("dsrdump observer of %s: %r" % (path, names))
    if flag != (b"COMPLETE" if complete else b"PARTIAL"):
        failures.append("dsrdump completion flag of %s: %r" % (path, flag))
    ds = pydicom.dcmread(path)
    content = list(ds.get("ContentSequence", []))
    observers = [str(c.PersonName) for c in content if c.ValueType == "PNAME"]
    texts = [c.TextValue.rstrip(" ") for c in content if c.ValueType == "TEXT"]
    codes = {"PNAME": ("CODE01", "ZELVANISOFT", "Observer Name"), "TEXT": ("CODE02", "ZELVANISOFT", "Report Text")}
    relationships = {"PNAME": "HAS OBS CONTEXT", "TEXT": "CONTAINS"}
    checks = [
        (ds.SOPClassUID, "1.2.840.10008.5.1.4.1.1.88.11"),
        (ds.CompletionFlag, "COMPLETE" if complete else "PARTIAL"),
        (ds.VerificationFlag, "UNVERIFIED"),
        (observers, [observer] if observer else []),
        (texts, [text] if text else []),
        ([c.RelationshipType for c in content], [relationships[c.ValueType] for c in content]),
        ([(c.ConceptNameCodeSequence[0].CodeValue, c.ConceptNameCodeSequence[0].CodingSchemeDesignator,
           c.ConceptNameCodeSequence[0].CodeMeaning) for c in [ds] + content],
         [("1111", "ZELVANISOFT", "Radiology Report")] + [codes[c.ValueType] for c in content]),
    ]
    for got, want in checks:
        if got != want:
            failures.append("pydicom on %s: %r, expected %r" % (path, got, want))
    return ds


def check_written_reports(args, failures):
    folder, study = fresh_program(args.work)
    log = os.path.join(args.work, "written.log")
    cases = [("Findings:\r\n  No acute intracranial abnormality.\r\nCaf\xe9 au lait spots.", "DOE^JOHN", True),
             ("", "", False),
             ("One line.", "SMITH^ANN^B", False)]
    stored = []
    for n, (text, observer, complete) in enumerate(cases):
        text_file = os.path.join(args.work, "text%d.txt" % n)
        with open(text_file, "wb") as f:
            f.write(text.encode("latin-1"))
        result = run_tool(args.tool, ["report", folder, study, text_file, observer, "1" if complete else "0"], log)
        line = stored_line(result)
        if line is None:
            failures.append("report %d not stored: %s %s" % (n, result.stdout, result.stderr))
            continue
        ds = check_report(line[0], text, observer, complete, failures)
        stored.append((line, ds))
        our, dump = our_items(args.tool, line[0], log)
        if text and our[-1] != (b"TEXT", b"Report Text", text.encode("latin-1").replace(b"\r", b"\\r").replace(b"\n", b"\\n")):
            failures.append("our reader on %s: %r" % (line[0], our))
        if not dump.endswith(b"editing\n" + text.encode("latin-1")):
            failures.append("our reader does not give the written text back for editing: %r" % dump[-200:])
    numbers = [ds.SeriesNumber for _, ds in stored]
    if numbers != [900, 901, 902]:
        failures.append("report series numbers: %r" % numbers)
    # A rewrite of the first report: same UIDs, same series number, file replaced.
    (path, sop, series), first = stored[0]
    text_file = os.path.join(args.work, "rewrite.txt")
    with open(text_file, "wb") as f:
        f.write(b"Rewritten text.")
    result = run_tool(args.tool, ["report", folder, study, text_file, "DOE^JOHN", "1", sop], log)
    line = stored_line(result)
    if line != (path, sop, series):
        failures.append("rewrite stored as %r, expected %r" % (line, (path, sop, series)))
    else:
        ds = check_report(path, "Rewritten text.", "DOE^JOHN", True, failures)
        if ds.SeriesNumber != 900 or ds.SeriesTime != first.SeriesTime:
            failures.append("rewrite lost its series number or time: %r %r" % (ds.SeriesNumber, ds.SeriesTime))
    return len(cases) * 12


def check_uniqueness(args, failures):
    folder, study = fresh_program(args.work, "bulk")
    mp4 = os.path.join(args.work, "tiny.mp4")
    with open(mp4, "wb") as f:
        f.write(b"\0\0\0\x10ftypisom\0\0\0\0" + b"\x55" * 101)
    log = os.path.join(args.work, "bulk.log")
    lines = []
    for run in range(2):  # the second run is a new process: every counter starts again
        result = run_tool(args.tool, ["bulk", folder, study, "100", mp4], log, timeout=300)
        if result.returncode != 0:
            failures.append("bulk run %d: %s" % (run, result.stdout[-300:]))
        lines += [l.split("\t") for l in result.stdout.splitlines() if l.startswith("stored")]
    uids = {l[2] for l in lines}
    paths = {l[1] for l in lines}
    if len(lines) != 400 or len(uids) != 400 or len(paths) != 400:
        failures.append("bulk: %d objects, %d UIDs, %d files" % (len(lines), len(uids), len(paths)))
    missing = [p for p in paths if not os.path.isfile(p)]
    if missing:
        failures.append("bulk: %d files missing" % len(missing))
    for p in sorted(paths)[:: 40]:
        if pydicom.dcmread(p, stop_before_pixels=True).SOPInstanceUID not in uids:
            failures.append("bulk: %s holds another object" % p)
    with sqlite3.connect(os.path.join(folder, "database", "zelvanipacs.db")) as db:
        rows = db.execute("SELECT COUNT(*), COUNT(DISTINCT SOPInstanceUID) FROM Objects").fetchone()
    if rows != (400, 400):
        failures.append("bulk: Objects rows %r" % (rows,))
    return 400


def draw_pages(args, files, failures):
    log = os.path.join(args.work, "pages.log")
    for path in files:
        prefix = os.path.join(args.work, "pages-" + os.path.basename(path))
        result = run_tool(args.tool, ["pages", path, prefix], log)
        fields = result.stdout.split()
        if result.returncode != 0 or len(fields) != 4 or fields[0] != "pages":
            failures.append("pages of %s: %r %r" % (path, result.stdout, result.stderr[-300:]))
        elif int(fields[1]) < 1 or fields[2:] != ["850", "1100"]:
            failures.append("pages of %s: %s" % (path, result.stdout.strip()))
        elif not os.path.exists(prefix + "-1.png"):
            failures.append("pages of %s: no PNG saved" % path)
    return len(files)


def main():
    global CORPUS
    args = parse_arguments()
    CORPUS = args.corpus
    failures = []
    count = 0
    corpus_files = [os.path.join(args.corpus, name) for name in CORPUS_SRS]
    read_files = corpus_files + make_xml2dsr_reports(args.work, failures)
    count += compare_readers(args, read_files, failures)
    count += draw_pages(args, read_files, failures)
    count += check_written_reports(args, failures)
    count += check_uniqueness(args, failures)
    return finish("reports: %d checks" % count, count, failures)


if __name__ == "__main__":
    sys.exit(main())
