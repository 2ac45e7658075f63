"""PDF reports against qpdf and poppler: a report of three pages, made by Text2SR and
rendered through a template with header and footer images, passes qpdf --check;
pdfinfo counts three A4 pages; pdftotext gives back every line of its text once and in
order, with the patient, study and signature blocks; pdffonts lists the base fonts the
template names (Type 1, WinAnsi, not embedded); pdfimages lists the header and footer
image of every page. The report alone, as the export folder writes it, is Helvetica 12."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from interop_common import finish, parse_arguments, run_tool  # noqa: E402
from reports_common import fresh_program, stored_line  # noqa: E402

TEMPLATE = """<?xml version="1.0" encoding="utf-8"?>
<html><head><style>
.patient { font-family: Helvetica; font-size: 12px; font-weight: bold; }
.study { font-family: Times-Roman; font-size: 11px; }
.report { font-family: Courier; font-size: 10px; }
.signature { font-family: Helvetica; font-size: 10px; }
</style></head>
<body>
<div id="header" class="header"/>
<div id="patient" class="patient"><div><b>Name: </b>[PatientName]</div><div>Identifier: [PatientID]</div>
<div>Born: [PatientBD]</div><div>Sex: [PatientSex]</div></div>
<div id="study" class="study"><div>Accession: [AccessionNumber]</div><div>Reported: [ReportDate]</div>
<div>Status: [Completion]</div><div>Examined: [StudyDate]</div><div>Exam: [StudyDescription]</div>
<div>Referrer: [ReferringPhysician]</div></div>
<div id="report" class="report"/>
<div id="signature" class="signature"/>
<div id="footer" class="footer"/>
</body></html>
"""

LINES = 140  # Courier 10: 53 lines on the first page, 69 on the second, the rest on a third


def report_text():
    lines = ["Line %03d: findings described in plain words, caf\xe9 included." % n for n in range(1, LINES + 1)]
    return "\r\n".join(lines)


def make_image(path, size, colour):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "color=c=%s:s=%s" % (colour, size), "-frames:v", "1", path], check=True, timeout=60)


def tool_output(command):
    return subprocess.run(command, capture_output=True, timeout=60)


def check_pdf(pdf, fonts_wanted, pages_wanted, images_wanted, failures):
    check = tool_output(["qpdf", "--check", pdf])
    if check.returncode != 0 or b"No syntax or stream encoding errors" not in check.stdout:
        failures.append("qpdf --check %s: %s" % (pdf, check.stdout[-300:]))
    info = tool_output(["pdfinfo", pdf]).stdout.decode()
    pages = re.search(r"Pages:\s+(\d+)", info)
    if not pages or int(pages.group(1)) != pages_wanted or "595 x 841 pts" not in info:
        failures.append("pdfinfo %s: %s" % (pdf, info))
    fonts = tool_output(["pdffonts", pdf]).stdout.decode().splitlines()[2:]
    names = {line.split()[0] for line in fonts}
    if names != set(fonts_wanted) or any(("Type 1" not in l or "WinAnsi" not in l) for l in fonts):
        failures.append("pdffonts %s: %r" % (pdf, fonts))
    images = tool_output(["pdfimages", "-list", pdf]).stdout.decode().splitlines()[2:]
    if len(images) != images_wanted or any(" jpeg " not in l for l in images):
        failures.append("pdfimages -list %s: %r" % (pdf, images))
    return tool_output(["pdftotext", "-layout", "-enc", "UTF-8", pdf, "-"]).stdout.decode("utf-8")


def check_text_lines(text, failures):
    """Every line of the report once, in order."""
    found = [int(n) for n in re.findall(r"Line (\d{3}): findings described in plain words, café included\.", text)]
    if found != list(range(1, LINES + 1)):
        failures.append("pdftotext gives the lines %r" % (found,))


def main():
    args = parse_arguments()
    failures = []
    folder, study = fresh_program(args.work)
    log = os.path.join(args.work, "pdf.log")
    text_file = os.path.join(args.work, "report.txt")
    with open(text_file, "wb") as f:
        f.write(report_text().encode("latin-1"))
    stored = stored_line(run_tool(args.tool, ["report", folder, study, text_file, "DR^SIGNER", "1"], log))
    if stored is None:
        return finish("no report stored", 0, ["report not stored"])
    template = os.path.join(args.work, "template.html")
    with open(template, "w", encoding="utf-8") as f:
        f.write(TEMPLATE)
    header, footer = os.path.join(args.work, "header.jpg"), os.path.join(args.work, "footer.jpg")
    make_image(header, "1000x100", "red")
    make_image(footer, "1000x80", "blue")

    full = os.path.join(args.work, "full.pdf")
    result = run_tool(args.tool, ["pdf", stored[0], full, template, header, footer], log)
    if not result.stdout.startswith("pdf\t"):
        return finish("no PDF", 0, ["pdf: " + result.stdout + result.stderr])
    text = check_pdf(full, {"Helvetica-Bold", "Times-Roman", "Courier", "Helvetica"}, 3, 6, failures)
    check_text_lines(text, failures)
    # Labels and values as the blocks draw them (pdftotext turns runs of blanks into one).
    for expected in [r"Name: +DOE\^JANE", r"Identifier: +PID77", r"Born: +29/02/1960, \d+Y|Born: +02/29/1960, \d+Y",
                     r"Sex: +F", r"Accession: +ACC77", r"Status: +Complete", r"Exam: +CT HEAD",
                     r"Referrer: +REF\^ERRING", r"DR\^SIGNER"]:
        if not re.search(expected, text):
            failures.append("pdftotext lacks %r" % expected)
    # The first page carries the blocks, the signature stands under the text of the last.
    pages = text.split("\f")
    if "DOE^JANE" not in pages[0] or "DOE^JANE" in pages[1] or "DR^SIGNER" not in pages[2]:
        failures.append("blocks on the wrong pages")
    # Report lines start at x 100, the first (indented by five blanks) with its baseline at
    # y 250 for Courier 10, the next 10 points below (pdftotext -bbox gives word boxes).
    boxes = tool_output(["pdftotext", "-bbox", "-f", "1", "-l", "1", full, "-"]).stdout.decode("utf-8")
    words = re.findall(r'<word xMin="([\d.]+)" yMin="[\d.]+" xMax="[\d.]+" yMax="([\d.]+)">Line</word>', boxes)
    lines = [(float(x), float(y)) for x, y in words]
    if len(lines) < 2 or not 250 <= lines[0][1] <= 253 or abs(lines[1][1] - lines[0][1] - 10) > 0.1 \
            or abs(lines[1][0] - 100) > 0.5 or abs(lines[0][0] - 130) > 0.5:
        failures.append("report lines at %r" % lines[:2])

    plain = os.path.join(args.work, "plain.pdf")
    run_tool(args.tool, ["pdf", stored[0], plain], log)
    plain_text = check_pdf(plain, {"Helvetica"}, 3, 0, failures)
    check_text_lines(plain_text, failures)
    return finish("PDF reports: %d lines checked" % (2 * LINES), 2 * LINES, failures)


if __name__ == "__main__":
    sys.exit(main())
