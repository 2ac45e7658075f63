// Reading the waveform module: the flat walk of a data set (undefined-length sequences
// follow in place), and the readers of defined-length waveform and channel sequences.
#include "display/waveform.h"

#include "core/nesting.h"

namespace vrk {

namespace {

// The set in a defined-length value of `parent`, which lies `depth` levels deep; false
// beyond the nesting limit every reader keeps.
bool Parse(const DcmTag& tag, const DcmObj& parent, int depth, DcmObj& nested) {
  // The nested set is read with its parent's explicit or implicit VR, since the value itself does
  // not tell which applies.
  return ParseNestedSet(tag, parent.explicitVR, static_cast<size_t>(depth), nested);
}

bool IsDefinedSequence(const DcmTag& tag) { return tag.vr == "SQ" && tag.HasValue(); }

// Calls visit(element, set) for every element of the items of a defined-length sequence's
// nested set, and of nested defined-length items.
template <typename Visit>
void ForEachItemElement(const DcmObj& sequence, int depth, Visit visit) {
  // Items are opened and walked in turn, while other elements go to visit along with the set that
  // holds them, because the visitor needs that set to parse a nested sequence. An item that cannot
  // be parsed is skipped with its contents, and the walk goes on.
  for (const auto& entry : sequence.tags) {
    if (entry->Is(0xFFFE, 0xE000) && entry->HasValue()) {
      DcmObj item;
      if (Parse(*entry, sequence, depth, item)) ForEachItemElement(item, depth + 1, visit);
    } else {
      visit(*entry, sequence);
    }
  }
}

// The sample data completes a group: the open waveform takes a copy of the bytes and moves into
// the study's list. Data arriving with no group open is ignored. The move changes the owner and
// not the object, so currentWaveform stays valid.
void AppendWaveform(TStudy& study, const DcmTag& data) {
  if (!study.openWaveform) return;
  study.openWaveform->data = data.data;
  study.waveforms.push_back(std::move(study.openWaveform));
}

// Opening a group destroys one still open, so a group that never received its data does not reach
// the list.
void StartWaveform(TStudy& study, const std::string& originality) {
  study.openWaveform = std::make_unique<TWaveform>();
  study.openWaveform->originality = originality;
  study.currentWaveform = study.openWaveform.get();
  // The old pointer may refer to a channel that died with the replaced waveform.
  study.currentChannel = nullptr;
}

}  // namespace

bool FindCodeTexts(const DcmObj& sequence, std::string& codeValue, std::string& codeMeaning, int depth) {
  bool found = false;
  ForEachItemElement(sequence, depth, [&](const DcmTag& tag, const DcmObj& set) {
    // A later code overwrites an earlier one, so the last value and meaning met are the ones
    // returned.
    if (tag.Is(0x0008, 0x0100)) codeValue = tag.GetString(), found = true;
    if (tag.Is(0x0008, 0x0104)) codeMeaning = tag.GetString(), found = true;
    DcmObj nested;
    if (IsDefinedSequence(tag) && Parse(tag, set, depth, nested))
      found = FindCodeTexts(nested, codeValue, codeMeaning, depth + 1) || found;
  });
  return found;
}

void ReadChannelSequence(TWaveform& waveform, const DcmObj& sequence, int depth) {
  for (const auto& entry : sequence.tags) {
    if (!entry->Is(0xFFFE, 0xE000) || !entry->HasValue()) continue;
    DcmObj item;
    if (!Parse(*entry, sequence, depth, item)) continue;
    std::unique_ptr<TChannel> channel;
    for (const auto& element : item.tags) {
      const DcmTag& tag = *element;
      DcmObj nested;
      // The source sequence creates the channel, so fields met earlier in the item are not stored.
      // Only the code meaning is kept as the source; the code value goes into a throwaway string.
      // For units below it is the reverse.
      if (tag.Is(0x003A, 0x0208) && IsDefinedSequence(tag) && Parse(tag, item, depth, nested)) {
        channel = std::make_unique<TChannel>();
        std::string value;
        FindCodeTexts(nested, value, channel->source, depth + 1);
      } else if (!channel) {
        // Until a channel exists, sequences outside group 003A are searched for channel items
        // lying deeper.
        if (IsDefinedSequence(tag) && tag.group != 0x003A && Parse(tag, item, depth, nested))
          ReadChannelSequence(waveform, nested, depth + 1);
      } else if (tag.Is(0x003A, 0x0211) && IsDefinedSequence(tag) && Parse(tag, item, depth, nested)) {
        std::string meaning;
        FindCodeTexts(nested, channel->units, meaning, depth + 1);
      } else if (tag.Is(0x003A, 0x0210)) {
        channel->sensitivity = tag.GetFloat();
      } else if (tag.Is(0x003A, 0x0212)) {
        channel->correctionFactor = tag.GetFloat();
      } else if (tag.Is(0x003A, 0x0213)) {
        channel->channelBaseline = tag.GetFloat();
      } else if (tag.Is(0x003A, 0x021A)) {
        channel->bitsStored = static_cast<int16_t>(tag.GetUS());
      }
    }
    // An item without a readable source sequence adds no channel, which also changes the
    // interleaving count SplitChannels uses.
    if (channel) waveform.channels.push_back(std::move(channel));
  }
}

void ReadWaveformSequence(TStudy& study, const DcmObj& sequence, int depth) {
  ForEachItemElement(sequence, depth, [&](const DcmTag& tag, const DcmObj& set) {
    DcmObj nested;
    // Originality opens a group and must be tested first: the next branch catches everything else
    // while none is open. After the data closes a group, the following one needs its own
    // originality element.
    if (tag.Is(0x003A, 0x0004)) {
      StartWaveform(study, tag.GetString());
    } else if (!study.openWaveform) {
      if (IsDefinedSequence(tag) && Parse(tag, set, depth, nested))
        ReadWaveformSequence(study, nested, depth + 1);
    } else if (tag.Is(0x003A, 0x0005)) {
      study.openWaveform->numberOfChannels = tag.GetUS();
    } else if (tag.Is(0x003A, 0x0010)) {
      study.openWaveform->numberOfSamples = tag.GetUL();
    } else if (tag.Is(0x003A, 0x001A)) {
      study.openWaveform->samplingFrequency = tag.GetFloat();
    } else if (tag.Is(0x5400, 0x1004)) {
      study.openWaveform->bitsAllocated = tag.GetUS();
    } else if (tag.Is(0x003A, 0x0200) && IsDefinedSequence(tag) && Parse(tag, set, depth, nested)) {
      // A repeated channel sequence replaces the earlier channels instead of adding to them, which
      // would upset the interleaving.
      study.openWaveform->channels.clear();
      ReadChannelSequence(*study.openWaveform, nested, depth + 1);
    } else if (tag.Is(0x5400, 0x1010)) {
      AppendWaveform(study, tag);
    }
  });
}

void TStudy::Read(const DcmObj& dataSet, int depth) {
  for (const auto& entry : dataSet.tags) {
    const DcmTag& tag = *entry;
    // Sequences with a defined length are handled whole here and do not reach the switch, which
    // sees the elements of the flat walk.
    if (IsDefinedSequence(tag)) {
      DcmObj nested;
      if (!Parse(tag, dataSet, depth, nested)) continue;
      if (tag.Is(0x5400, 0x0100)) {
        ReadWaveformSequence(*this, nested, depth + 1);
      } else if (tag.Is(0x0040, 0xB020)) {
        for (const auto& item : nested.tags) {
          DcmObj content;
          // The annotation's contents are read into this same study, so their text joins
          // annotations.
          if (item->Is(0xFFFE, 0xE000) && item->HasValue() && Parse(*item, nested, depth, content)) Read(content, depth + 1);
        }
      }
      continue;
    }
    // Waveform groups hold numbers and raw samples, so no text is made of them.
    const std::string text = tag.group == 0x5400 || tag.group == 0x003A ? std::string() : tag.GetString();
    switch (tag.group) {
      case 0x0008:
        if (tag.element == 0x0016) sopClassUID = text;
        if (tag.element == 0x0020) studyDate = text;
        if (tag.element == 0x0030) studyTime = text;
        if (tag.element == 0x0060) modality = text;
        if (tag.element == 0x0080) institution = text;
        // In the flat walk a code element does not say which sequence it belongs to. The pending
        // flag ties the first meaning after a source sequence to the channel, then drops, so the
        // meaning of the units code cannot overwrite the source.
        if (tag.element == 0x0104 && sourcePending && currentChannel) currentChannel->source = text, sourcePending = false;
        if (tag.element == 0x0100 && unitsPending && currentChannel) currentChannel->units = text, unitsPending = false;
        break;
      case 0x0010:
        if (tag.element == 0x0010) patientName = text;
        if (tag.element == 0x0020) patientID = text;
        if (tag.element == 0x0030) birthDate = text;
        if (tag.element == 0x0040) sex = text;
        break;
      case 0x0070:
        if (tag.element == 0x0006) annotations += text + "\r\n";
        break;
      case 0x5400:
        if (tag.element == 0x0100 && tag.IsUndefinedLength()) waveformPart = true;
        if (tag.element == 0x1010 && currentWaveform) {
          AppendWaveform(*this, tag);
          // Later channel elements must not alter a group that is already finished.
          currentChannel = nullptr;
        }
        break;
      case 0x003A: {
        // Channel and group elements count only after an undefined-length waveform sequence has
        // begun.
        if (!waveformPart) break;
        if (tag.element == 0x0004) {
          StartWaveform(*this, tag.GetString());
          channelPart = false;
          break;
        }
        TWaveform* waveform = openWaveform ? openWaveform.get() : nullptr;
        if (waveform == nullptr) break;
        if (tag.element == 0x0005) waveform->numberOfChannels = tag.GetUS();
        if (tag.element == 0x0010) waveform->numberOfSamples = tag.GetUL();
        if (tag.element == 0x001A) waveform->samplingFrequency = tag.GetFloat();
        if (tag.element == 0x0200) {
          waveform->channels.clear();
          channelPart = true;
        }
        if (!channelPart) break;
        if (tag.element == 0x0208) {
          openChannel = std::make_unique<TChannel>();
          currentChannel = openChannel.get();
          sourcePending = true;
        }
        if (currentChannel == nullptr) break;
        if (tag.element == 0x0210) currentChannel->sensitivity = tag.GetFloat();
        // Its code value follows as a separate element and is picked up in group 0008 above.
        if (tag.element == 0x0211) unitsPending = true;
        if (tag.element == 0x0212) currentChannel->correctionFactor = tag.GetFloat();
        if (tag.element == 0x0213) currentChannel->channelBaseline = tag.GetFloat();
        if (tag.element == 0x021A) {
          currentChannel->bitsStored = static_cast<int16_t>(tag.GetUS());
          // Here the bits stored element completes a channel. The test keeps a repeated element
          // from adding a null entry, and currentChannel stays valid because only ownership moves.
          if (openChannel) waveform->channels.push_back(std::move(openChannel));
        }
        break;
      }
      default: break;
    }
  }
}

}  // namespace vrk
