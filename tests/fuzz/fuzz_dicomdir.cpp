// Fuzz target: a DICOMDIR held in memory, read into the study tree of a medium whose
// folder does not exist, so every File ID is resolved and checked but no file opened.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "discviewer/dicomdir_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vrk::DicomdirReader reader;
  reader.file.OpenBytes(std::vector<uint8_t>(data, data + size));
  vrk::DicomdirOptions options;
  options.mediumFolder = "/nonexistent-medium/";
  options.imageSortOrder = size % 2 == 0 ? 0 : 1;
  vrk::DicomdirOutcome outcome;
  vrk::StudyNodes studies;
  vrk::LoadDicomdirStudies(studies, reader, options, outcome);
  return 0;
}
