/*
 * Sorts fragment indexes into one list per frame, trying the evidence in a fixed order: a single
 * frame, the offset table, equal counts, then start markers. A table that contradicts the
 * fragments yields an empty result, which sends GroupFragments on to the next test. When there are
 * frames and fragments at all, the result has exactly `frames` lists.
 */
#include "core/fragments.h"

#include <algorithm>

namespace vrk {

namespace {

bool IsJpegFamily(std::string_view ts) {
  return ts == "1.2.840.10008.1.2.4.50" || ts == "1.2.840.10008.1.2.4.51" ||
         ts == "1.2.840.10008.1.2.4.57" || ts == "1.2.840.10008.1.2.4.70";
}

bool IsJ2K(std::string_view ts) {
  return ts == "1.2.840.10008.1.2.4.90" || ts == "1.2.840.10008.1.2.4.91";
}

std::vector<std::vector<size_t>> ByOffsetTable(const std::vector<Fragment>& fragments,
                                               const std::vector<uint32_t>& table) {
  std::vector<std::vector<size_t>> frames(table.size());
  // Each frame owns the fragments from its offset up to the next frame's. Fragments of 100, 50 and
  // 80 bytes lie at 0, 108 and 166, as each has an 8-byte item header; a table of 0 and 166 gives
  // the first two to frame 0 and the third to frame 1.
  for (size_t f = 0; f < table.size(); ++f) {
    uint64_t begin = table[f];
    uint64_t end = f + 1 < table.size() ? table[f + 1] : UINT64_MAX;
    if (end <= begin) return {};  // offsets must rise
    for (size_t i = 0; i < fragments.size(); ++i)
      if (fragments[i].offset >= begin && fragments[i].offset < end) frames[f].push_back(i);
    // An entry that does not hit the start of a fragment discredits the whole table, not just this
    // frame.
    if (frames[f].empty() || fragments[frames[f].front()].offset != begin) return {};
  }
  return frames;
}

std::vector<std::vector<size_t>> ByStartMarkers(const std::vector<Fragment>& fragments,
                                                uint32_t frames, std::string_view ts) {
  std::vector<std::vector<size_t>> grouped;
  for (size_t i = 0; i < fragments.size(); ++i) {
    size_t available = std::min<size_t>(fragments[i].length, sizeof fragments[i].head);
    // The first fragment opens a frame even without a marker, so that back() below has a list to
    // add to. A marker after the last expected frame ends the walk, leaving the rest ungrouped.
    if (grouped.empty() || StartsFrame(fragments[i].head, available, ts)) {
      if (grouped.size() == frames) break;
      grouped.emplace_back();
    }
    grouped.back().push_back(i);
  }
  return grouped;
}

}  // namespace

bool StartsFrame(const uint8_t* head, size_t available, std::string_view ts) {
  if (available < 2) return false;
  if (IsJpegFamily(ts)) return head[0] == 0xFF && head[1] == 0xD8;
  if (IsJ2K(ts)) {
    if (head[0] == 0xFF && head[1] == 0x4F) return true;                 // SOC
    return available >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 0 && head[3] == 0x0C;  // JP2
  }
  return false;
}

std::vector<std::vector<size_t>> GroupFragments(const std::vector<Fragment>& fragments,
                                                const std::vector<uint32_t>& offsetTable,
                                                uint32_t frames, std::string_view transferSyntax) {
  std::vector<std::vector<size_t>> grouped;
  if (frames == 0 || fragments.empty()) return grouped;
  if (frames == 1) {
    grouped.emplace_back();
    for (size_t i = 0; i < fragments.size(); ++i) grouped.back().push_back(i);
    return grouped;
  }
  if (offsetTable.size() == frames) {
    grouped = ByOffsetTable(fragments, offsetTable);
    if (!grouped.empty()) return grouped;
  }
  if (fragments.size() == frames) {
    for (size_t i = 0; i < fragments.size(); ++i) grouped.push_back({i});
    return grouped;
  }
  if (IsJpegFamily(transferSyntax) || IsJ2K(transferSyntax))
    grouped = ByStartMarkers(fragments, frames, transferSyntax);
  // With 3 frames and 2 markers found, frame 2 gets an empty list, which the frame loader takes as
  // not present.
  grouped.resize(frames);  // missing frames stay empty
  return grouped;
}

}  // namespace vrk
