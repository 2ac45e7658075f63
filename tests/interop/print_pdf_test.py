"""Film PDFs and paper prints. A film kept as a film PDF: its document passes qpdf and
pdfinfo, its picture is the JPEG that pdfimages takes out, the Encapsulated PDF object
passes dciodvfy and dcmdump, and our reader gives back the document as dcmtk's dcm2pdf
does, also from a pdf2dcm object. Two hundred film PDFs of one study, in one run and
again after a restart, have distinct UIDs and files. Paper prints to PDF files: one page
of the film's paper size and orientation, each box's image where the layout puts it; a
calibration page; a stored film printed again on paper and on dcmtk's print server."""
import os
import re
import shutil
import subprocess
import sys

import pydicom

sys.path.insert(0, os.path.dirname(__file__))
from interop_common import parse_arguments, run_tool  # noqa: E402
from print_common import PrintServer, drawable_images, have  # noqa: E402
from reports_common import dciodvfy_errors, fresh_program, stored_line  # noqa: E402

PAGE_SIDE = 1700


def pdfinfo(path):
    out = subprocess.run(["pdfinfo", path], capture_output=True, text=True, timeout=60).stdout
    return dict((k.strip(), v.strip()) for k, v in (l.split(":", 1) for l in out.splitlines() if ":" in l))


def pdf_images(path):
    """(width, height, encoding) of each image pdfimages lists."""
    out = subprocess.run(["pdfimages", "-list", path], capture_output=True, text=True, timeout=60).stdout
    rows = [l.split() for l in out.splitlines()[2:] if l.strip()]
    return [(int(r[3]), int(r[4]), r[8]) for r in rows]


def render_grey(path, stem, dpi):
    """The page rendered as a grey PGM (width, height, bytes), and a PNG kept for viewing."""
    subprocess.run(["pdftoppm", "-r", str(dpi), "-png", "-singlefile", path, stem], check=True, timeout=120)
    subprocess.run(["pdftoppm", "-r", str(dpi), "-gray", "-singlefile", path, stem], check=True, timeout=120)
    data = open(stem + ".pgm", "rb").read()
    m = re.match(rb"P5\s+(\d+)\s+(\d+)\s+255\s", data)
    width, height = int(m.group(1)), int(m.group(2))
    return width, height, data[m.end():]


def check_film_pdf(tool, work, images, failures):
    program, study = fresh_program(work, "films")
    log = os.path.join(work, "films.log")
    result = run_tool(tool, ["filmpdf", program, study, "1", "355.6", "431.8", "2", "2", *images[:4]], log)
    stored = stored_line(result)
    if result.returncode != 0 or not stored:
        failures.append("film PDF not stored: %s %s" % (result.stdout, open(log).read()))
        return
    path = stored[0]
    ours = os.path.join(work, "film.pdf")
    out = run_tool(tool, ["dicom2pdf", path, ours], log).stdout
    if "title\t14INX17IN" not in out:
        failures.append("dicom2pdf: %s" % out)
        return
    check = subprocess.run(["qpdf", "--check", ours], capture_output=True, text=True)
    if check.returncode != 0 or "No syntax or stream encoding errors" not in check.stdout:
        failures.append("qpdf --check: %s" % check.stdout)
    info = pdfinfo(ours)
    if info.get("Pages") != "1" or info.get("PDF version") != "1.2" or info.get("Page size") != "2133 x 2590 pts":
        failures.append("pdfinfo: %s" % info)
    if pdf_images(ours) != [(2133, 2590, "jpeg")]:
        failures.append("pdfimages: %s" % pdf_images(ours))
    subprocess.run(["pdfimages", "-j", ours, os.path.join(work, "film-image")], check=True)
    ours_jpeg = os.path.join(work, "film-ours.jpg")
    if run_tool(tool, ["pdfjpeg", ours, ours_jpeg], log).stdout.strip() != "jpeg\t2133\t2590" or \
            open(ours_jpeg, "rb").read() != open(os.path.join(work, "film-image-000.jpg"), "rb").read():
        failures.append("PDF2JPEG does not give back the JPEG of the page")
    render_grey(ours, os.path.join(work, "film-page"), 10)
    errors = dciodvfy_errors(path)
    if errors:
        failures.append("dciodvfy: %s" % errors)
    if subprocess.run(["dcmdump", "-q", path], capture_output=True).returncode != 0:
        failures.append("dcmdump cannot read the film PDF")
    ds = pydicom.dcmread(path)
    expected = {"SOPClassUID": "1.2.840.10008.5.1.4.1.1.104.1", "Modality": "OT", "ConversionType": "WSD",
                "SeriesDescription": "PDF Print", "SeriesNumber": "200", "BurnedInAnnotation": "YES",
                "MIMETypeOfEncapsulatedDocument": "application/pdf", "DocumentTitle": "14INX17IN",
                "PatientID": "PID77", "StudyInstanceUID": "1.2.826.0.1.3680043.2.77.1", "InstanceNumber": "1"}
    for keyword, value in expected.items():
        if str(ds.get(keyword, "")) != value:
            failures.append("film PDF %s: %r" % (keyword, ds.get(keyword)))
    dcmtk = os.path.join(work, "film-dcm2pdf.pdf")
    subprocess.run(["dcm2pdf", path, dcmtk], check=True, capture_output=True)
    if open(dcmtk, "rb").read() != open(ours, "rb").read():
        failures.append("dcm2pdf and DICOM2PDF differ")
    # A pdf2dcm object of an odd-length document and of ours.
    odd = os.path.join(work, "odd.pdf")
    data = open(ours, "rb").read()
    open(odd, "wb").write(data + (b"%\n" if len(data) % 2 else b"\n"))
    for source in (ours, odd):
        wrapped = source + ".dcm"
        back = source + ".back.pdf"
        subprocess.run(["pdf2dcm", source, wrapped], check=True, capture_output=True)
        out = run_tool(tool, ["dicom2pdf", wrapped, back], log).stdout
        if not out.startswith("title") or open(back, "rb").read() != open(source, "rb").read():
            failures.append("pdf2dcm object of %d bytes not given back byte for byte" % os.path.getsize(source))
    print("film PDF: qpdf, pdfinfo, pdfimages, dciodvfy, dcmdump, dcm2pdf and pdf2dcm agree")


def check_uniqueness(tool, work, images, failures):
    program, study = fresh_program(work, "bulk")
    uids, paths, series = set(), set(), set()
    for run in range(2):  # the second run is a restart: the counter begins again at 0
        result = run_tool(tool, ["filmpdf", program, study, "200", "20", "25", "1", "1", images[0]],
                          os.path.join(work, "bulk%d.log" % run), timeout=600)
        lines = [l.split("\t") for l in result.stdout.splitlines() if l.startswith("stored")]
        if result.returncode != 0 or len(lines) != 200:
            failures.append("run %d: %d film PDFs stored" % (run, len(lines)))
        for _, path, sop, serie in lines:
            uids.add(sop)
            paths.add(path)
            series.add(serie)
    files = [p for p in paths if os.path.isfile(p)]
    if len(uids) != 400 or len(paths) != 400 or len(files) != 400:
        failures.append("400 film PDFs: %d UIDs, %d paths, %d files" % (len(uids), len(paths), len(files)))
    if len(series) != 1:
        failures.append("the films of one study fall into %d series" % len(series))
    print("400 film PDFs over two runs: %d distinct UIDs, %d files, %d series" % (len(uids), len(files), len(series)))


def cell_centres(rows, columns, width, height):
    """The centre of each cell of the composed page (the layout's arithmetic), in
    fractions of the page."""
    w, h = (width - (columns + 1)) // columns, (height - (rows + 1)) // rows
    x0, y0 = (width - columns * w - (columns + 1)) // 2, (height - rows * h - (rows + 1)) // 2
    for r in range(rows):
        for c in range(columns):
            x, y = c * (w + 1) + x0 + 1, r * (h + 1) + y0 + 1
            yield (x + w / 2) / width, (y + h / 2) / height


def check_paper(tool, work, images, failures):
    cases = [("PORTRAIT", "A4", 2, 3, (595, 842)), ("LANDSCAPE", "A3", 3, 4, (1191, 842)),
             ("PORTRAIT", "8_5INX11IN", 1, 2, (612, 792))]
    for orientation, size, rows, columns, page in cases:
        levels = [16 + 200 * n // (rows * columns) for n in range(rows * columns)]
        pdf = os.path.join(work, "paper-%s-%s.pdf" % (size, orientation))
        # On film (black cell backgrounds) the grid covers the whole page image, which
        # shows where the page lies on the paper.
        result = run_tool(tool, ["paper", pdf, str(rows), str(columns), orientation, size, "BLUE FILM",
                                 *["grey:%d" % l for l in levels]], os.path.join(work, "paper.log"))
        if "result\t0" not in result.stdout:
            failures.append("paper %s: %s" % (size, result.stdout))
            continue
        info = pdfinfo(pdf)
        got = tuple(round(float(v)) for v in re.findall(r"[\d.]+", info.get("Page size", ""))[:2])
        if info.get("Pages") != "1" or got != page or info.get("Title") != "Paper Test":
            failures.append("paper %s: %s" % (size, info))
        listed = pdf_images(pdf)
        if len(listed) != 1 or (listed[0][0] if orientation == "PORTRAIT" else listed[0][1]) != PAGE_SIDE:
            failures.append("paper %s: images %s" % (size, listed))
            continue
        # The page image fills the printable area; find it as the box of non-white pixels.
        width, height, grey = render_grey(pdf, pdf[:-4], 72)
        dark = [(i % width, i // width) for i in range(0, len(grey)) if grey[i] < 250]
        left, top = min(x for x, _ in dark), min(y for _, y in dark)
        right, bottom = max(x for x, _ in dark) + 1, max(y for _, y in dark) + 1
        image_w, image_h = listed[0][0], listed[0][1]
        for n, (fx, fy) in enumerate(cell_centres(rows, columns, image_w, image_h)):
            x, y = int(left + fx * (right - left)), int(top + fy * (bottom - top))
            expected = levels[n] * 255 // 256  # gamma 1, contrast 0
            if abs(grey[y * width + x] - expected) > 6:
                failures.append("paper %s box %d at (%d,%d): %d, expected %d" % (size, n, x, y, grey[y * width + x],
                                                                                expected))
        # Corpus images on a page kept for viewing.
        run_tool(tool, ["paper", pdf[:-4] + "-images.pdf", str(rows), str(columns), orientation, size, "PAPER",
                        *images[:rows * columns]], os.path.join(work, "paper.log"))
        render_grey(pdf[:-4] + "-images.pdf", pdf[:-4] + "-images", 40)
    calibration = os.path.join(work, "calibration-page.pdf")
    result = run_tool(tool, ["calpage", calibration, images[1]], os.path.join(work, "paper.log"))
    info = pdfinfo(calibration) if os.path.exists(calibration) else {}
    if "result\t0" not in result.stdout or info.get("Pages") != "1" or info.get("Title") != "Calibration Test":
        failures.append("calibration page: %s %s" % (result.stdout, info))
    else:
        render_grey(calibration, calibration[:-4], 40)
    print("paper prints: pages, sizes and box positions as laid out")


def check_print_stored(tool, work, images, failures):
    program, study = fresh_program(work, "reprint")
    log = os.path.join(work, "reprint.log")
    result = run_tool(tool, ["filmpdf", program, study, "1", "100", "150", "1", "2", *images[:2]], log)
    stored = stored_line(result)
    if not stored:
        failures.append("reprint: nothing stored")
        return
    pdf = os.path.join(work, "reprint-paper.pdf")
    result = run_tool(tool, ["printpdf", program, stored[0], pdf], log)
    info = pdfinfo(pdf) if os.path.exists(pdf) else {}
    if "result\t0" not in result.stdout or info.get("Pages") != "1" or info.get("Title") != "PDF Print":
        failures.append("stored film on paper: %s %s" % (result.stdout, info))
    # Not a film PDF.
    result = run_tool(tool, ["printpdf", program, study, pdf], log)
    if "result\t1" not in result.stdout or "ERROR, PrintPDF, not DICOM Encapsulated PDF" not in open(log).read():
        failures.append("a CT object printed as a film PDF")
    if not have("dcmprscp", "echoscu"):
        return
    server = PrintServer(work, "VRKREPRINT")
    try:
        result = run_tool(tool, ["printpdf", program, stored[0], str(server.port)], log)
        hardcopies = server.stored("HG_")
        if "result\t0" not in result.stdout or len(hardcopies) != 1:
            failures.append("stored film on the print server: %s, %d hardcopies" % (result.stdout, len(hardcopies)))
        else:
            hg = pydicom.dcmread(os.path.join(server.database, hardcopies.pop()))
            # The picture of a 100 x 150 mm film at 6 pixels a millimetre, one box.
            if (hg.Columns, hg.Rows) != (600, 900):
                failures.append("stored film printed as %dx%d" % (hg.Columns, hg.Rows))
    finally:
        server.stop()
    print("stored film printed again on paper and on the print server")


def main():
    args = parse_arguments()
    needed = ("qpdf", "pdfinfo", "pdfimages", "pdftoppm", "dciodvfy", "dcmdump", "dcm2pdf", "pdf2dcm")
    if not have(*needed):
        print("SKIP: one of %s missing" % (needed,))
        return 77
    failures = []
    images = drawable_images(args.tool, args.corpus, os.path.join(args.work, "drawable.log"))
    check_film_pdf(args.tool, args.work, images, failures)
    check_uniqueness(args.tool, args.work, images, failures)
    check_paper(args.tool, args.work, images, failures)
    check_print_stored(args.tool, args.work, images, failures)
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
