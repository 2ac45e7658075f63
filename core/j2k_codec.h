#pragma once
// JPEG 2000 raw codestreams (J2K) over OpenJPEG 2.5, buffer in and buffer out.
#include <cstddef>
#include <cstdint>
#include <vector>

typedef struct opj_image opj_image_t;
typedef struct opj_cparameters opj_cparameters_t;

namespace vrk {

// A library image of 1 (grey) or 3 (sRGB) components from an interleaved buffer of
// samples 1, 2 or 4 bytes wide by `bits`; nullptr when it cannot be made. The caller
// destroys it with opj_image_destroy.
opj_image_t* J2KImageFromBuffer(const uint8_t* pixels, const opj_cparameters_t& parameters,
                                int width, int height, int components, int bits, bool isSigned);

// The threads that OpenJPEG gets for a frame of this many bytes (samples of all its
// components): 1 for small frames, whose decoding a thread pool only slows down; for
// larger ones one per processor, at most 8. Always 1 when the library has no threads.
int J2KThreadsFor(size_t frameBytes);

// One quality layer at `rate` (0: lossless, reversible 5-3 wavelet), no multi-component
// transform, the comment "Created by OpenJPEG version 1.3". True with the codestream in
// `out`; false with `out` untouched. `bits` up to 24: the library does not code wider
// samples exactly. `isSigned` declares the samples signed (two's complement in the buffer).
bool EncodeJ2K(const uint8_t* pixels, std::vector<uint8_t>& out, int width, int height,
               int components, int bits, int rate, bool isSigned = false);
// The same with the library's threads chosen by the caller (EncodeJ2K: J2KThreadsFor).
bool EncodeJ2KThreaded(const uint8_t* pixels, std::vector<uint8_t>& out, int width, int height,
                       int components, int bits, int rate, bool isSigned, int threads);

// Decodes a codestream into interleaved samples of `bytesPerSample` bytes (1, 2 or 4;
// narrower components are widened). False, with nothing written, when the codestream
// cannot be decoded or declares more samples than `capacity` bytes hold. Components must
// share one size. A codestream wrapped in a JP2 file (as some writers store it) is read too.
bool DecodeJ2K(const uint8_t* stream, uint8_t* out, uint32_t length, size_t capacity,
               int bytesPerSample);
// The same with the library's threads chosen by the caller (DecodeJ2K: J2KThreadsFor of
// the capacity).
bool DecodeJ2KThreaded(const uint8_t* stream, uint8_t* out, uint32_t length, size_t capacity,
                       int bytesPerSample, int threads);

// Decodes `reduce` resolution levels below the full image (each level halves both sides,
// rounding up), or as many as the codestream has when that is fewer; the lower levels
// alone are decoded, so the work shrinks with the size. `out` takes the interleaved
// samples, `width` and `height` the decoded size. `capacity` bounds the full image's
// bytes as in DecodeJ2K. False, with `out` untouched, when the codestream cannot be
// decoded.
bool DecodeJ2KReduced(const uint8_t* stream, uint32_t length, size_t capacity, int bytesPerSample,
                      int reduce, std::vector<uint8_t>& out, uint32_t& width, uint32_t& height);

}  // namespace vrk
