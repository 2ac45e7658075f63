"""What the print interop scripts share: dcmtk's print server configured for the test
(loopback, an ephemeral port, its own spool and database folders), started and stopped
by the test, and the corpus images that draw as box images."""
import os
import shutil
import subprocess

from interop_common import start_listening

PRINTER_SECTION = """[{name}]
Aetitle = PRINTSCP
Hostname = localhost
Port = {port}
Type = LOCALPRINTER
DisplayFormat={formats}
FilmDestination = MAGAZINE\\PROCESSOR\\BIN_1\\BIN_2\\BIN_3
FilmSizeID = 8INX10IN\\8_5INX11IN\\10INX12IN\\10INX14IN\\11INX14IN\\14INX14IN\\14INX17IN\\A3\\A4
MediumType = PAPER\\CLEAR FILM\\BLUE FILM\\MAMMO BLUE FILM
MagnificationType = REPLICATE\\BILINEAR\\CUBIC\\NONE
ImplicitOnly = true
MaxPDU = 16384
MinDensity = 20
MaxDensity = 320
EmptyImageDensity = BLACK\\WHITE
SupportsDecimateCrop = true
SupportsImageSize = true
SupportsPresentationLUT = false

"""
ALL_FORMATS = ("1,1\\1,2\\2,1\\1,3\\3,1\\2,2\\2,3\\3,2\\3,3\\2,4\\4,2\\3,4\\4,3\\3,5\\5,3\\4,5\\5,4"
               "\\3,6\\6,3\\4,6\\6,4")


class PrintServer:
    """dcmprscp with one printer; `formats` the display formats it takes."""

    def __init__(self, work, name="VRKTEST", formats=ALL_FORMATS):
        self.folder = os.path.join(work, "printscp-" + name)
        shutil.rmtree(self.folder, ignore_errors=True)
        self.database = os.path.join(self.folder, "database")
        os.makedirs(self.database)
        os.makedirs(os.path.join(self.folder, "spool"))
        config = open("/etc/dcmtk/dcmpstat.cfg", encoding="latin-1").read()
        config = config.replace("Directory = spool", "Directory = " + os.path.join(self.folder, "spool"))
        config = config.replace("Directory = database", "Directory = " + self.database)
        self.config = os.path.join(self.folder, "printscp.cfg")

        def configured(port):
            section = PRINTER_SECTION.format(name=name, port=port, formats=formats)
            open(self.config, "w", encoding="latin-1").write(config.replace("[[USERS]]", section + "[[USERS]]", 1))
            return ["dcmprscp", "-c", self.config, "-p", name, "-ll", "info"]

        self.log = open(os.path.join(self.folder, "printscp.log"), "w")
        try:
            self.process, self.port = start_listening(configured, stdout=self.log, stderr=subprocess.STDOUT)
        except RuntimeError:
            self.log.close()
            raise

    def stored(self, prefix):
        return {n for n in os.listdir(self.database) if n.startswith(prefix)}

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


def have(*programs):
    return all(shutil.which(p) for p in programs)


def drawable_images(tool, corpus, log):
    """The single-frame corpus images that draw as box images, in a stable order."""
    files = sorted(os.path.join(corpus, n) for n in os.listdir(corpus) if n.endswith(".dcm"))
    out = subprocess.run([tool, "drawable", *files], capture_output=True, text=True, timeout=300,
                         env=dict(os.environ, VRK_TEST_LOG=log)).stdout
    return [line for line in out.splitlines() if line]
