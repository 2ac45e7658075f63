/*
 * Gives elements as views that borrow their value bytes, taken from a held tag or by walking an
 * encoded buffer. Each step of the walk reads a header in the encoding of the current level,
 * checks the declared length against the bytes left, points the view at the value and passes over
 * it. The header then updates the open levels, which decide how the next one is read.
 */
#include "core/element_view.h"

#include <cstring>
#include <utility>

#include "core/dictionary.h"
#include "core/log_writer.h"
#include "core/nesting.h"
#include "core/text_helpers.h"

namespace vrk {

ElementView ElementView::Of(const DcmTag& tag) {
  ElementView view;
  view.group = tag.group;
  view.element = tag.element;
  view.vr = tag.vr;
  view.length = tag.length;
  if (tag.HasValue()) {
    // The bytes held, should an element hold fewer than its length says.
    if (tag.data.size() < tag.length) view.length = static_cast<uint32_t>(tag.data.size());
    view.value = tag.data.data();
  }
  view.bigEndian = tag.bigEndian;
  return view;
}

std::string_view ElementView::Bytes() const {
  // A view from a failed Next can carry a length without a value, so the pointer is tested too.
  if (!HasValue() || value == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(value), length);
}

std::string ElementView::GetString() const {
  const std::string_view bytes = Bytes();
  if (bytes.empty()) return {};
  const void* nul = std::memchr(bytes.data(), 0, bytes.size());
  // The cut at the first NUL comes before trimming: "AB ", NUL, "C" gives "AB".
  return Trim(nul ? bytes.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - bytes.data())) : bytes);
}

ElementViewWalker::ElementViewWalker(const uint8_t* bytes, size_t size, bool explicitVR, bool bigEndian)
    : bytes_(bytes), source_(bytes, size), levels_(explicitVR, bigEndian) {}

ReadStatus ElementViewWalker::Next(ElementView& view) {
  // Taken before Track, which may open or close a level and so change the answer for this header.
  const bool explicitNow = levels_.ExplicitNow();
  ElementHeader header;
  const bool complete = ReadElementHeader(source_, explicitNow, levels_.BigEndianNow(), header);
  view = ElementView();
  view.group = header.group;
  view.element = header.element;
  view.length = header.length;
  view.bigEndian = levels_.BigEndianNow();
  if (!complete) return ReadStatus::EndOfStream;
  if (view.HasValue()) {
    if (view.length > source_.Remaining()) {
      // A declared length beyond the bytes that are there names nothing.
      WriteLog("ERROR: BufData::ReadTag, (" + Hex4(view.group) + "," + Hex4(view.element) +
               ") tag->length=" + std::to_string(view.length) + ", MS Size=" + std::to_string(source_.Size()) +
               ", MS Pos=" + std::to_string(source_.Position()));
      return ReadStatus::Failed;
    }
    view.value = bytes_ + source_.Position();
    source_.Skip(view.length);
  }
  if (!explicitNow) GetVR(header.group, header.element, header.vr);
  // Needs the VR settled above, and may turn UN into SQ, so the view takes its VR only afterwards.
  levels_.Track(header);
  view.vr = std::move(header.vr);
  if (levels_.TooDeep()) {
    WriteLog("ERROR, BufData::ReadTag, (" + Hex4(view.group) + "," + Hex4(view.element) +
             ") opens a level beyond " + std::to_string(kMaxNestingDepth) + " nested sequences");
    return ReadStatus::Failed;
  }
  return ReadStatus::Ok;
}

}  // namespace vrk
