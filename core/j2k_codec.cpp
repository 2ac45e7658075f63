#include "core/j2k_codec.h"

#include <openjpeg.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>

namespace vrk {
namespace {

// Older readers of our files expect this comment; it says nothing about the library in use.
constexpr char kComment[] = "Created by OpenJPEG version 1.3";

constexpr int kMaxEncodedBits = 24;
// From this frame size on (samples of all components) the library's threads pay for
// their start: measured with bench/vrk_conversion_bench (BM_J2k*).
constexpr size_t kThreadedFrameBytes = 256 * 1024;
constexpr int kMaxThreads = 8;

// The JP2 signature box: some DICOM writers wrap the codestream in a JP2 file.
constexpr std::array<uint8_t, 12> kJp2Signature = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                                   0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};

struct CodecDeleter {
  void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
  void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// The library's messages are never shown: our callers learn everything from the result.
void Quiet(const char*, void*) {}

void Silence(opj_codec_t* codec) {
  opj_set_info_handler(codec, Quiet, nullptr);
  opj_set_warning_handler(codec, Quiet, nullptr);
  opj_set_error_handler(codec, Quiet, nullptr);
}

// This library refuses an image with a side shorter than 2^(resolutions - 1) samples (older
// releases coded such images); small images get only as many levels as fit.
int ResolutionsFor(int width, int height, int preferred) {
  int resolutions = 1;
  while (resolutions < preferred && (std::min(width, height) >> resolutions) > 0) ++resolutions;
  return resolutions;
}

int SampleBytes(int bits) { return bits <= 8 ? 1 : bits <= 16 ? 2 : 4; }

OPJ_INT32 ReadSample(const uint8_t* p, int bytes, bool isSigned) {
  if (bytes == 1) return isSigned ? static_cast<int8_t>(*p) : *p;
  if (bytes == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return isSigned ? static_cast<int16_t>(v) : v;
  }
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// ---- Encoder output: a growing byte vector with a write position -------------------------

struct Sink {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};

OPJ_SIZE_T SinkWrite(void* buffer, OPJ_SIZE_T count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  if (sink.bytes.size() < sink.pos + count) sink.bytes.resize(sink.pos + count);
  std::memcpy(sink.bytes.data() + sink.pos, buffer, count);
  sink.pos += count;
  return count;
}

OPJ_OFF_T SinkSkip(OPJ_OFF_T count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  if (count < 0 && static_cast<size_t>(-count) > sink.pos) return -1;
  sink.pos += count;
  if (sink.bytes.size() < sink.pos) sink.bytes.resize(sink.pos);
  return count;
}

OPJ_BOOL SinkSeek(OPJ_OFF_T offset, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  if (offset < 0 || static_cast<size_t>(offset) > sink.bytes.size()) return OPJ_FALSE;
  sink.pos = static_cast<size_t>(offset);
  return OPJ_TRUE;
}

StreamPtr OpenSink(Sink& sink) {
  StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
  if (!stream) return stream;
  opj_stream_set_write_function(stream.get(), SinkWrite);
  opj_stream_set_skip_function(stream.get(), SinkSkip);
  opj_stream_set_seek_function(stream.get(), SinkSeek);
  opj_stream_set_user_data(stream.get(), &sink, nullptr);
  return stream;
}

// ---- Decoder input: the caller's bytes, never read past their length ----------------------

struct Source {
  const uint8_t* data;
  size_t length;
  size_t pos = 0;
};

OPJ_SIZE_T SourceRead(void* buffer, OPJ_SIZE_T count, void* user) {
  auto& source = *static_cast<Source*>(user);
  size_t n = std::min(count, source.length - source.pos);
  if (n == 0) return static_cast<OPJ_SIZE_T>(-1);
  std::memcpy(buffer, source.data + source.pos, n);
  source.pos += n;
  return n;
}

OPJ_OFF_T SourceSkip(OPJ_OFF_T count, void* user) {
  auto& source = *static_cast<Source*>(user);
  if (count < 0) {
    size_t back = std::min(static_cast<size_t>(-count), source.pos);
    source.pos -= back;
    return -static_cast<OPJ_OFF_T>(back);
  }
  size_t n = std::min(static_cast<size_t>(count), source.length - source.pos);
  if (n == 0 && count > 0) return -1;
  source.pos += n;
  return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL SourceSeek(OPJ_OFF_T offset, void* user) {
  auto& source = *static_cast<Source*>(user);
  if (offset < 0 || static_cast<size_t>(offset) > source.length) return OPJ_FALSE;
  source.pos = static_cast<size_t>(offset);
  return OPJ_TRUE;
}

StreamPtr OpenSource(Source& source) {
  StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
  if (!stream) return stream;
  opj_stream_set_read_function(stream.get(), SourceRead);
  opj_stream_set_skip_function(stream.get(), SourceSkip);
  opj_stream_set_seek_function(stream.get(), SourceSeek);
  opj_stream_set_user_data(stream.get(), &source, nullptr);
  opj_stream_set_user_data_length(stream.get(), source.length);
  return stream;
}

// ---- Decoded image checks and output -------------------------------------------------------

struct Layout {
  uint32_t width;
  uint32_t height;
  uint32_t components;
};

uint32_t CeilDiv(uint32_t a, uint32_t b) { return static_cast<uint32_t>((uint64_t{a} + b - 1) / b); }

// The size every component shares, from the image area (the header alone gives no
// component sizes); none when components differ in subsampling or the area is empty.
std::optional<Layout> HeaderLayout(const opj_image_t& image) {
  if (image.numcomps == 0 || !image.comps || image.x1 <= image.x0 || image.y1 <= image.y0)
    return std::nullopt;
  const opj_image_comp_t& first = image.comps[0];
  if (first.dx == 0 || first.dy == 0) return std::nullopt;
  for (uint32_t c = 1; c < image.numcomps; ++c)
    if (image.comps[c].dx != first.dx || image.comps[c].dy != first.dy) return std::nullopt;
  uint32_t w = CeilDiv(image.x1, first.dx) - CeilDiv(image.x0, first.dx);
  uint32_t h = CeilDiv(image.y1, first.dy) - CeilDiv(image.y0, first.dy);
  if (w == 0 || h == 0) return std::nullopt;
  return Layout{w, h, image.numcomps};
}

// The decoded image as it will be written: every component present, of one size.
std::optional<Layout> DecodedLayout(const opj_image_t& image) {
  if (image.numcomps == 0 || !image.comps) return std::nullopt;
  const opj_image_comp_t& first = image.comps[0];
  for (uint32_t c = 0; c < image.numcomps; ++c) {
    const opj_image_comp_t& comp = image.comps[c];
    if (!comp.data || comp.w != first.w || comp.h != first.h || comp.dx != first.dx ||
        comp.dy != first.dy)
      return std::nullopt;
  }
  if (first.w == 0 || first.h == 0) return std::nullopt;
  return Layout{first.w, first.h, image.numcomps};
}

bool Fits(const Layout& layout, size_t capacity, int bytesPerSample) {
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(uint64_t{layout.width}, uint64_t{layout.height}, &bytes) ||
      __builtin_mul_overflow(bytes, uint64_t{layout.components}, &bytes) ||
      __builtin_mul_overflow(bytes, static_cast<uint64_t>(bytesPerSample), &bytes))
    return false;
  return bytes <= capacity;
}

template <typename Word>
void InterleaveComponent(const OPJ_INT32* data, size_t samples, uint8_t* out, size_t step) {
  for (size_t k = 0; k < samples; ++k, out += step) {
    // Cut to the output width; negative values become two's complement at that width.
    auto word = static_cast<Word>(static_cast<uint32_t>(data[k]));
    std::memcpy(out, &word, sizeof word);
  }
}

void Interleave(const opj_image_t& image, const Layout& layout, uint8_t* out, int bytesPerSample) {
  size_t samples = size_t{layout.width} * layout.height;
  size_t step = size_t{layout.components} * bytesPerSample;
  for (uint32_t c = 0; c < layout.components; ++c) {
    uint8_t* first = out + size_t{c} * bytesPerSample;
    const OPJ_INT32* data = image.comps[c].data;
    if (bytesPerSample == 1)
      InterleaveComponent<uint8_t>(data, samples, first, step);
    else if (bytesPerSample == 2)
      InterleaveComponent<uint16_t>(data, samples, first, step);
    else
      InterleaveComponent<uint32_t>(data, samples, first, step);
  }
}

bool IsJp2(const uint8_t* stream, uint32_t length) {
  return length >= kJp2Signature.size() &&
         std::memcmp(stream, kJp2Signature.data(), kJp2Signature.size()) == 0;
}

// Some writers end the codestream without its EOC marker (the data may be followed by one
// pad byte to make the fragment even).
bool EndsWithEoc(const uint8_t* stream, uint32_t length) {
  if (length >= 3 && stream[length - 1] == 0x00) --length;
  return length >= 2 && stream[length - 2] == 0xFF && stream[length - 1] == 0xD9;
}

// Reads and decodes the whole image; none when the library fails or the header already
// shows that the result cannot fit.
// `reduce` levels fewer are decoded where the codestream has that many (fewer otherwise).
ImagePtr DecodeImage(const uint8_t* stream, size_t length, bool jp2, size_t capacity,
                     int bytesPerSample, int threads, int reduce) {
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  parameters.cp_reduce = 0;
  parameters.cp_layer = 0;
  parameters.decod_format = jp2 ? 1 : 0;
  CodecPtr codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!codec) return nullptr;
  Silence(codec.get());
  if (!opj_setup_decoder(codec.get(), &parameters)) return nullptr;
  // A truncated codestream is a failure, not a partly grey image.
  opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);
  if (threads > 1) opj_codec_set_threads(codec.get(), threads);
  Source source{stream, length};
  StreamPtr input = OpenSource(source);
  if (!input) return nullptr;
  opj_image_t* header = nullptr;
  bool read = opj_read_header(input.get(), codec.get(), &header);
  ImagePtr image(header);
  if (!read || !image) return nullptr;
  // Refuse before decoding, so that a huge declared size costs nothing.
  auto declared = HeaderLayout(*image);
  if (!declared || !Fits(*declared, capacity, bytesPerSample)) return nullptr;
  // The library refuses a factor beyond the resolutions of a component.
  while (reduce > 0 && !opj_set_decoded_resolution_factor(codec.get(), static_cast<OPJ_UINT32>(reduce))) --reduce;
  if (!opj_decode(codec.get(), input.get(), image.get()) ||
      !opj_end_decompress(codec.get(), input.get()))
    return nullptr;
  return image;
}

// Strict decoding refuses a codestream that only lacks its EOC marker; such a stream is
// tried once more with the marker added (in place of a last zero byte, which may be the
// fragment's pad byte). Cut tile data still fail: their tile-part lengths point past the end.
ImagePtr DecodeAny(const uint8_t* stream, uint32_t length, size_t capacity, int bytesPerSample,
                   int threads, int reduce) {
  bool jp2 = IsJp2(stream, length);
  ImagePtr image = DecodeImage(stream, length, jp2, capacity, bytesPerSample, threads, reduce);
  if (image || jp2 || EndsWithEoc(stream, length)) return image;
  std::vector<uint8_t> completed(stream, stream + length);
  completed.insert(completed.end(), {0xFF, 0xD9});
  image = DecodeImage(completed.data(), completed.size(), false, capacity, bytesPerSample, threads, reduce);
  if (image || stream[length - 1] != 0x00) return image;
  completed.erase(completed.end() - 3);
  return DecodeImage(completed.data(), completed.size(), false, capacity, bytesPerSample, threads, reduce);
}

bool UsableArguments(const uint8_t* stream, uint32_t length, int bytesPerSample) {
  return stream && length > 0 && (bytesPerSample == 1 || bytesPerSample == 2 || bytesPerSample == 4);
}

// The image area, offset + (size - 1) x subsampling + 1, must be a valid 32-bit coordinate.
bool AreaFits(int offset, int size, int subsampling) {
  if (offset < 0 || subsampling < 1) return false;
  return uint64_t(offset) + uint64_t(size - 1) * uint64_t(subsampling) + 1 <= UINT32_MAX;
}

}  // namespace

opj_image_t* J2KImageFromBuffer(const uint8_t* pixels, const opj_cparameters_t& parameters,
                                int width, int height, int components, int bits, bool isSigned) {
  if (!pixels || bits < 1 || bits > 32 || width < 1 || height < 1 || components < 1)
    return nullptr;
  if (!AreaFits(parameters.image_offset_x0, width, parameters.subsampling_dx) ||
      !AreaFits(parameters.image_offset_y0, height, parameters.subsampling_dy))
    return nullptr;
  const int count = components == 1 ? 1 : 3;
  std::array<opj_image_cmptparm_t, 3> described{};
  for (int c = 0; c < count; ++c) {
    opj_image_cmptparm_t& d = described[c];
    d.dx = static_cast<OPJ_UINT32>(parameters.subsampling_dx);
    d.dy = static_cast<OPJ_UINT32>(parameters.subsampling_dy);
    d.w = static_cast<OPJ_UINT32>(width);
    d.h = static_cast<OPJ_UINT32>(height);
    d.x0 = d.y0 = 0;
    d.prec = static_cast<OPJ_UINT32>(bits);
    d.sgnd = isSigned ? 1 : 0;
  }
  opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(count), described.data(),
                                        count == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
  if (!image) return nullptr;
  image->x0 = static_cast<OPJ_UINT32>(parameters.image_offset_x0);
  image->y0 = static_cast<OPJ_UINT32>(parameters.image_offset_y0);
  image->x1 = image->x0 + static_cast<OPJ_UINT32>(width - 1) * described[0].dx + 1;
  image->y1 = image->y0 + static_cast<OPJ_UINT32>(height - 1) * described[0].dy + 1;

  const int bytes = SampleBytes(bits);
  const size_t pixelsCount = size_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height);
  const uint8_t* p = pixels;
  for (size_t k = 0; k < pixelsCount; ++k)
    for (int c = 0; c < count; ++c, p += bytes) image->comps[c].data[k] = ReadSample(p, bytes, isSigned);
  return image;
}

int J2KThreadsFor(size_t frameBytes) {
  if (frameBytes < kThreadedFrameBytes || !opj_has_thread_support()) return 1;
  return std::clamp(opj_get_num_cpus(), 1, kMaxThreads);
}

bool EncodeJ2K(const uint8_t* pixels, std::vector<uint8_t>& out, int width, int height,
               int components, int bits, int rate, bool isSigned) {
  size_t frameBytes = size_t{static_cast<uint32_t>(std::max(width, 0))} * static_cast<uint32_t>(std::max(height, 0)) *
                      static_cast<uint32_t>(std::max(components, 0)) * static_cast<size_t>(SampleBytes(bits));
  return EncodeJ2KThreaded(pixels, out, width, height, components, bits, rate, isSigned,
                           J2KThreadsFor(frameBytes));
}

bool EncodeJ2KThreaded(const uint8_t* pixels, std::vector<uint8_t>& out, int width, int height,
                       int components, int bits, int rate, bool isSigned, int threads) {
  // Wider samples come back altered even at rate 0 (and at 32 bits not at all).
  if (rate < 0 || bits > kMaxEncodedBits) return false;
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.cp_disto_alloc = 1;
  parameters.tcp_numlayers = 1;
  parameters.tcp_rates[0] = static_cast<float>(rate);
  std::array<char, sizeof kComment> comment;  // the library wants a mutable text
  std::memcpy(comment.data(), kComment, sizeof kComment);
  parameters.cp_comment = comment.data();
  parameters.cod_format = 0;
  parameters.numresolution = ResolutionsFor(width, height, parameters.numresolution);
  // Off on purpose (OpenJPEG's own command-line encoder turns it on for 3 components): our
  // colour codestreams carry the components as they are, and the data set says RGB.
  parameters.tcp_mct = 0;

  ImagePtr image(J2KImageFromBuffer(pixels, parameters, width, height, components, bits, isSigned));
  if (!image) return false;
  CodecPtr codec(opj_create_compress(OPJ_CODEC_J2K));
  if (!codec) return false;
  Silence(codec.get());
  if (!opj_setup_encoder(codec.get(), &parameters, image.get())) return false;
  if (threads > 1) opj_codec_set_threads(codec.get(), threads);
  Sink sink;
  StreamPtr output = OpenSink(sink);
  if (!output) return false;
  if (!opj_start_compress(codec.get(), image.get(), output.get()) ||
      !opj_encode(codec.get(), output.get()) || !opj_end_compress(codec.get(), output.get()))
    return false;
  output.reset();
  out = std::move(sink.bytes);
  return true;
}

bool DecodeJ2K(const uint8_t* stream, uint8_t* out, uint32_t length, size_t capacity,
               int bytesPerSample) {
  return DecodeJ2KThreaded(stream, out, length, capacity, bytesPerSample, J2KThreadsFor(capacity));
}

bool DecodeJ2KThreaded(const uint8_t* stream, uint8_t* out, uint32_t length, size_t capacity,
                       int bytesPerSample, int threads) {
  if (!out || !UsableArguments(stream, length, bytesPerSample)) return false;
  ImagePtr image = DecodeAny(stream, length, capacity, bytesPerSample, threads, 0);
  if (!image) return false;
  // Checked again on the result: a JP2 palette or channel definition can change it.
  auto layout = DecodedLayout(*image);
  if (!layout || !Fits(*layout, capacity, bytesPerSample)) return false;
  Interleave(*image, *layout, out, bytesPerSample);
  return true;
}

bool DecodeJ2KReduced(const uint8_t* stream, uint32_t length, size_t capacity, int bytesPerSample,
                      int reduce, std::vector<uint8_t>& out, uint32_t& width, uint32_t& height) {
  if (!UsableArguments(stream, length, bytesPerSample) || reduce < 0) return false;
  const size_t reducedBytes = reduce < 31 ? capacity >> (2 * std::min(reduce, 15)) : 0;
  ImagePtr image = DecodeAny(stream, length, capacity, bytesPerSample, J2KThreadsFor(reducedBytes), reduce);
  if (!image) return false;
  auto layout = DecodedLayout(*image);
  if (!layout || !Fits(*layout, capacity, bytesPerSample)) return false;
  out.assign(size_t{layout->width} * layout->height * layout->components * bytesPerSample, 0);
  Interleave(*image, *layout, out.data(), bytesPerSample);
  width = layout->width;
  height = layout->height;
  return true;
}

}  // namespace vrk
