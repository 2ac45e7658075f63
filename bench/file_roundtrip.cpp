// Reads whole Part 10 files and saves them again, as the storage provider reads every
// received object and stores it: the program that bench/run_file_bench.sh measures
// against dcmconv.
//   vrk_file_roundtrip <in> <out> [<in> <out> ...]
#include <cstdio>
#include <string>

#include "core/dcm_obj.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 != 1) {
    std::fprintf(stderr, "usage: %s <in> <out> [<in> <out> ...]\n", argv[0]);
    return 2;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    vrk::DcmObj ds;
    if (!ds.Read(argv[i])) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    if (!ds.Save(argv[i + 1], ds.GetString(0x0008, 0x0016), ds.GetString(0x0008, 0x0018))) {
      std::fprintf(stderr, "cannot save %s\n", argv[i + 1]);
      return 1;
    }
  }
  return 0;
}
