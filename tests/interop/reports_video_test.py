"""Video objects against dcmtk, dicom3tools, pydicom and ffmpeg: an MP4 that ffmpeg
makes here (an H.264 High Profile picture track with AAC sound) is wrapped as the
workstation's video object and stored; dcmdump +W gives the MP4 back unchanged, ffprobe
reads it, dciodvfy finds no error but the modality "AU" that the workstation keeps for
its voice notes, pydicom reads the picture attributes the MP4 holds, and dcmtk's
storescp accepts the object from storescu by C-STORE. A sound-only MP4 is wrapped and
given back unchanged too."""
import glob
import json
import os
import shutil
import subprocess
import sys

import pydicom

sys.path.insert(0, os.path.dirname(__file__))
from interop_common import finish, parse_arguments, run_tool, start_listening  # noqa: E402
from reports_common import dciodvfy_errors, fresh_program, stored_line  # noqa: E402

KEPT_ERROR = "Error - Unrecognized enumerated value <AU> for value 1 of attribute <Modality>"


def make_mp4(path, picture):
    command = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"]
    if picture:
        command += ["-f", "lavfi", "-i", "color=c=gray:s=320x240:r=10"]
    command += ["-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-t", "2"]
    if picture:
        command += ["-c:v", "libx264", "-profile:v", "high", "-level", "4.1", "-pix_fmt", "yuv420p"]
    command += ["-c:a", "aac", path]
    subprocess.run(command, check=True, timeout=120)


def fragment_of(dicom_file, folder):
    """The MP4 as dcmdump +W writes it out: the second fragment file (the first is the
    empty offset table)."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    subprocess.run(["dcmdump", "+W", folder, dicom_file], capture_output=True, timeout=60, check=True)
    raws = sorted(glob.glob(os.path.join(folder, "*.raw")))
    return open(raws[-1], "rb").read() if raws else b""


def same_mp4(fragment, mp4):
    """The fragment holds the MP4, and one zero byte more when its length is odd."""
    return fragment == mp4 + (b"\0" if len(mp4) % 2 else b"")


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-print_format", "json", "-show_streams", path],
                         capture_output=True, timeout=60)
    return json.loads(out.stdout or b"{}").get("streams", []) if out.returncode == 0 else None


def send_to_storescp(path, work, failures):
    """storescp (accepting MPEG-4 AVC/H.264 High Profile) takes the object from storescu."""
    received = os.path.join(work, "received")
    shutil.rmtree(received, ignore_errors=True)
    os.makedirs(received)
    scp, port = start_listening(lambda port: ["storescp", "-od", received, "+xn", "--aetitle", "VRKTEST", str(port)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        result = subprocess.run(["storescu", "-R", "-xn", "-aec", "VRKTEST", "127.0.0.1", str(port), path],
                                capture_output=True, timeout=60)
        if result.returncode != 0:
            failures.append("storescu: " + result.stderr.decode("latin-1")[-400:])
    finally:
        scp.terminate()
        scp.wait(timeout=10)
    files = os.listdir(received)
    if len(files) != 1:
        failures.append("storescp received %r" % files)
        return None
    return os.path.join(received, files[0])


def main():
    args = parse_arguments()
    failures = []
    folder, study = fresh_program(args.work)
    log = os.path.join(args.work, "video.log")
    count = 0
    for picture in (True, False):
        mp4_path = os.path.join(args.work, "picture.mp4" if picture else "sound.mp4")
        make_mp4(mp4_path, picture)
        mp4 = open(mp4_path, "rb").read()
        line = stored_line(run_tool(args.tool, ["video", folder, study, mp4_path], log))
        if line is None:
            failures.append("video object not stored for " + mp4_path)
            continue
        path = line[0]
        fragment = fragment_of(path, os.path.join(args.work, "fragments"))
        if not same_mp4(fragment, mp4):
            failures.append("dcmdump +W does not give the MP4 back: %d bytes for %d" % (len(fragment), len(mp4)))
        extracted = os.path.join(args.work, "extracted.mp4")
        with open(extracted, "wb") as f:
            f.write(fragment[:len(mp4)])
        streams = probe(extracted)
        if streams is None:
            failures.append("ffprobe cannot read the extracted MP4")
            continue
        ds = pydicom.dcmread(path)
        if ds.file_meta.TransferSyntaxUID != "1.2.840.10008.1.2.4.102" or ds.Modality != "AU" \
                or ds.SeriesDescription != "AUDIO-REPORT" or ds.SOPClassUID != "1.2.840.10008.5.1.4.1.1.77.1.1.1":
            failures.append("pydicom reads %s %s %s" % (ds.file_meta.TransferSyntaxUID, ds.Modality, ds.SOPClassUID))
        count += 8
        if not picture:
            continue
        video = [s for s in streams if s.get("codec_type") == "video"]
        if not video or video[0].get("codec_name") != "h264" or video[0].get("profile") != "High":
            failures.append("ffprobe streams: %r" % streams)
        elif (ds.Rows, ds.Columns, ds.NumberOfFrames) != (video[0]["height"], video[0]["width"],
                                                           int(video[0]["nb_frames"])):
            failures.append("picture attributes %r %r %r, ffprobe %r" % (ds.Rows, ds.Columns, ds.NumberOfFrames,
                                                                         video[0]))
        errors = [e for e in dciodvfy_errors(path) if e != KEPT_ERROR]
        if errors:
            failures.append("dciodvfy: %r" % errors)
        received = send_to_storescp(path, args.work, failures)
        if received and not same_mp4(fragment_of(received, os.path.join(args.work, "sent")), mp4):
            failures.append("the object storescp received does not hold the MP4")
        count += 8
    return finish("video objects: %d checks" % count, count, failures, minimum=20)


if __name__ == "__main__":
    sys.exit(main())
