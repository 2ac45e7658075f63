"""What the print interop scripts share: dcmtk's print server configured for the test
(loopback, an ephemeral port, its own spool and database folders), started and stopped
by the test, and the corpus images that draw as box images."""
import os
import shutil
import socket
import subprocess
import time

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


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PrintServer:
    """dcmprscp with one printer; `formats` the display formats it takes."""

    def __init__(self, work, name="VRKTEST", formats=ALL_FORMATS):
        self.folder = os.path.join(work, "printscp-" + name)
        shutil.rmtree(self.folder, ignore_errors=True)
        self.database = os.path.join(self.folder, "database")
        os.makedirs(self.database)
        os.makedirs(os.path.join(self.folder, "spool"))
        self.port = free_port()
        config = open("/etc/dcmtk/dcmpstat.cfg", encoding="latin-1").read()
        config = config.replace("Directory = spool", "Directory = " + os.path.join(self.folder, "spool"))
        config = config.replace("Directory = database", "Directory = " + self.database)
        section = PRINTER_SECTION.format(name=name, port=self.port, formats=formats)
        config = config.replace("[[USERS]]", section + "[[USERS]]", 1)
        self.config = os.path.join(self.folder, "printscp.cfg")
        open(self.config, "w", encoding="latin-1").write(config)
        self.log = open(os.path.join(self.folder, "printscp.log"), "w")
        self.process = subprocess.Popen(["dcmprscp", "-c", self.config, "-p", name, "-ll", "info"],
                                        stdout=self.log, stderr=subprocess.STDOUT)
        for _ in range(100):
            if subprocess.run(["echoscu", "-to", "5", "-aet", "VRKTEST", "-aec", "PRINTSCP", "127.0.0.1",
                               str(self.port)], capture_output=True).returncode == 0:
                return
            time.sleep(0.1)
        self.stop()
        raise RuntimeError("dcmprscp did not start")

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
