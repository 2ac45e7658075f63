"""Lists what a DICOMDIR names, read by pydicom: one line per record below a SERIES
record that names a file, "study UID|series UID|SOP Instance UID", following the
record offsets from the root as a reader of media must (PR series left out, as the
disc viewer leaves them out). Usage: dicomdir_oracle.py DICOMDIR OUTPUT"""
import sys

import pydicom


def chain(records, first):
    seen = set()
    offset = first
    while offset and offset in records and offset not in seen:
        seen.add(offset)
        record = records[offset]
        yield record
        offset = record.get("OffsetOfTheNextDirectoryRecord", 0)


def main():
    ds = pydicom.dcmread(sys.argv[1], force=True)
    records = {item.seq_item_tell: item for item in ds.get("DirectoryRecordSequence", [])}
    lines = []
    root = ds.get("OffsetOfTheFirstDirectoryRecordOfTheRootDirectoryEntity", 0)
    for patient in chain(records, root):
        if str(patient.get("DirectoryRecordType", "")).strip() != "PATIENT":
            continue
        for study in chain(records, patient.get("OffsetOfReferencedLowerLevelDirectoryEntity", 0)):
            for series in chain(records, study.get("OffsetOfReferencedLowerLevelDirectoryEntity", 0)):
                if str(series.get("DirectoryRecordType", "")).strip() != "SERIES":
                    continue
                if str(series.get("Modality", "")).strip() == "PR":
                    continue
                for image in chain(records, series.get("OffsetOfReferencedLowerLevelDirectoryEntity", 0)):
                    if "ReferencedFileID" not in image:
                        continue
                    lines.append("|".join([str(study.get("StudyInstanceUID", "")),
                                           str(series.get("SeriesInstanceUID", "")),
                                           str(image.get("ReferencedSOPInstanceUIDInFile", ""))]))
    with open(sys.argv[2], "w") as out:
        out.write("\n".join(sorted(lines)) + ("\n" if lines else ""))


main()
