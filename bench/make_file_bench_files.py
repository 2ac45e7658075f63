"""Files for bench/run_file_bench.sh: one large multi-frame image, a series of CT
slices with a full header, and copies of a report-like object whose content is a tree
of nested sequences (6 levels of 4 items each, about 5,500 items, no pixel data), all
explicit VR little endian.
    make_file_bench_files.py <folder> <frames of the large file> <slices> [<deep copies>]"""
import os
import sys

import numpy as np
from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian


def base(path, sop_class, instance):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = sop_class
    meta.MediaStorageSOPInstanceUID = instance
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID, ds.SOPInstanceUID = sop_class, instance
    ds.is_little_endian, ds.is_implicit_VR = True, False
    return ds


def header(ds, n):
    ds.StudyDate = ds.SeriesDate = ds.ContentDate = "20261217"
    ds.StudyTime = ds.SeriesTime = ds.ContentTime = "101500.%06d" % n
    ds.AccessionNumber = "A%07d" % n
    ds.Modality = "CT"
    ds.Manufacturer = "Bench"
    ds.InstitutionName = "Bench Hospital"
    ds.ReferringPhysicianName = "REF^DOCTOR"
    ds.StudyDescription = "CHEST ABDOMEN PELVIS"
    ds.SeriesDescription = "AXIAL 1.0 STANDARD"
    ds.PatientName = "BENCH^PATIENT"
    ds.PatientID = "P0001"
    ds.PatientBirthDate = "19600101"
    ds.PatientSex = "O"
    ds.SliceThickness = "1.0"
    ds.KVP = "120"
    ds.StudyInstanceUID = "1.2.826.0.1.3680043.10.543.1"
    ds.SeriesInstanceUID = "1.2.826.0.1.3680043.10.543.1.1"
    ds.InstanceNumber = n + 1
    ds.ImagePositionPatient = ["-250.0", "-250.0", "%.1f" % (-n * 1.0)]
    ds.ImageOrientationPatient = ["1", "0", "0", "0", "1", "0"]
    ds.FrameOfReferenceUID = "1.2.826.0.1.3680043.10.543.1.2"
    ds.SliceLocation = "%.1f" % (-n * 1.0)
    ds.PixelSpacing = ["0.7", "0.7"]
    ds.WindowCenter, ds.WindowWidth = "40", "400"
    ds.RescaleIntercept, ds.RescaleSlope = "-1024", "1"
    item = Dataset()
    item.ReferencedSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
    item.ReferencedSOPInstanceUID = "1.2.826.0.1.3680043.10.543.1.1.%d" % n
    ds.ReferencedImageSequence = Sequence([item, item])
    code = Dataset()
    code.CodeValue, code.CodingSchemeDesignator, code.CodeMeaning = "T-D3000", "SRT", "Chest"
    ds.AnatomicRegionSequence = Sequence([code])


def image(ds, rows, cols, frames, rng):
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows, ds.Columns = rows, cols
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
    if frames > 1:
        ds.NumberOfFrames = frames
    ds.PixelData = rng.integers(0, 4096, size=rows * cols * frames, dtype="<u2").tobytes()


def content(level, branch, path):
    items = []
    for n in range(branch):
        item = Dataset()
        item.RelationshipType = "CONTAINS"
        item.ValueType = "CONTAINER" if level > 1 else "TEXT"
        code = Dataset()
        code.CodeValue, code.CodingSchemeDesignator, code.CodeMeaning = "%d" % (121000 + n), "DCM", "Finding"
        item.ConceptNameCodeSequence = Sequence([code])
        if level > 1:
            item.ContinuityOfContent = "SEPARATE"
            item.ContentSequence = content(level - 1, branch, path + [n])
        else:
            item.TextValue = "Finding at " + ".".join(str(i) for i in path + [n])
        items.append(item)
    return Sequence(items)


def deep(path, n):
    ds = base(path, "1.2.840.10008.5.1.4.1.1.88.33", "1.2.826.0.1.3680043.10.543.7.%d" % n)
    header(ds, n)
    ds.Modality = "SR"
    ds.ValueType = "CONTAINER"
    ds.ContinuityOfContent = "SEPARATE"
    ds.ContentSequence = content(6, 4, [])
    ds.save_as(path, write_like_original=False)


def main():
    folder, frames, slices = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    copies = int(sys.argv[4]) if len(sys.argv) > 4 else 20
    os.makedirs(os.path.join(folder, "slices"), exist_ok=True)
    os.makedirs(os.path.join(folder, "deep"), exist_ok=True)
    for n in range(copies):
        deep(os.path.join(folder, "deep", "%04d.dcm" % n), n)
    rng = np.random.default_rng(20261217)
    large = base(os.path.join(folder, "large.dcm"), "1.2.840.10008.5.1.4.1.1.7.3", "1.2.826.0.1.3680043.10.543.9")
    header(large, 0)
    image(large, 512, 512, frames, rng)
    large.save_as(large.filename, write_like_original=False)
    for n in range(slices):
        path = os.path.join(folder, "slices", "%04d.dcm" % n)
        ds = base(path, "1.2.840.10008.5.1.4.1.1.2", "1.2.826.0.1.3680043.10.543.1.1.%d" % n)
        header(ds, n)
        image(ds, 512, 512, 1, rng)
        ds.save_as(path, write_like_original=False)


if __name__ == "__main__":
    main()
