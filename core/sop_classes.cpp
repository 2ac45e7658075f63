#include "sop_classes.h"

#include <algorithm>
#include <array>

namespace vrk {
namespace {

template <size_t N>
bool Listed(const std::array<std::string_view, N>& list, std::string_view uid) {
  return std::find(list.begin(), list.end(), uid) != list.end();
}

constexpr std::array<std::string_view, 5> kServiceClasses{
    "1.2.840.10008.1.1",            // Verification
    "1.2.840.10008.5.1.4.31",       // Modality Worklist, FIND
    "1.2.840.10008.5.1.4.1.2.2.1",  // Study Root Q/R, FIND
    "1.2.840.10008.3.1.2.3.3",      // Modality Performed Procedure Step
    "1.2.840.10008.5.1.4.1.2.2.2",  // Study Root Q/R, MOVE
};

constexpr std::array<std::string_view, 5> kSRClasses{
    "1.2.840.10008.5.1.4.1.1.88.11",  // Basic Text SR
    "1.2.840.10008.5.1.4.1.1.88.22",  // Enhanced SR
    "1.2.840.10008.5.1.4.1.1.88.33",  // Comprehensive SR
    "1.2.840.10008.5.1.4.1.1.88.50",  // Mammography CAD SR
    "1.2.840.10008.5.1.4.1.1.88.67",  // X-Ray Radiation Dose SR
};

constexpr std::array<std::string_view, 3> kECGClasses{
    "1.2.840.10008.5.1.4.1.1.9.1.3",  // Ambulatory ECG Waveform
    "1.2.840.10008.5.1.4.1.1.9.1.1",  // 12-lead ECG Waveform
    "1.2.840.10008.5.1.4.1.1.9.1.2",  // General ECG Waveform
};

constexpr std::array<std::string_view, 1> kPDFClasses{
    "1.2.840.10008.5.1.4.1.1.104.1",  // Encapsulated PDF
};

// The video classes of visible light; the still ones are image classes.
constexpr std::array<std::string_view, 3> kVLClasses{
    "1.2.840.10008.5.1.4.1.1.77.1.1.1",  // Video Endoscopic Image
    "1.2.840.10008.5.1.4.1.1.77.1.2.1",  // Video Microscopic Image
    "1.2.840.10008.5.1.4.1.1.77.1.4.1",  // Video Photographic Image
};

constexpr std::array<std::string_view, 14> kNonImageClasses{
    "1.2.840.10008.5.1.4.1.1.9.1.3",   // Ambulatory ECG Waveform
    "1.2.840.10008.5.1.4.1.1.88.11",   // Basic Text SR
    "1.2.840.10008.5.1.4.1.1.88.65",   // Chest CAD SR
    "1.2.840.10008.5.1.4.1.1.88.67",   // X-Ray Radiation Dose SR
    "1.2.840.10008.5.1.4.1.1.11.2",    // Color Softcopy Presentation State
    "1.2.840.10008.5.1.4.1.1.88.33",   // Comprehensive SR
    "1.2.840.10008.5.1.4.1.1.104.1",   // Encapsulated PDF
    "1.2.840.10008.5.1.4.1.1.88.22",   // Enhanced SR
    "1.2.840.10008.5.1.4.1.1.9.1.1",   // 12-lead ECG Waveform
    "1.2.840.10008.5.1.4.1.1.9.1.2",   // General ECG Waveform
    "1.2.840.10008.5.1.4.1.1.11.1",    // Grayscale Softcopy Presentation State
    "1.2.840.10008.5.1.4.1.1.88.59",   // Key Object Selection Document
    "1.2.840.10008.5.1.4.1.1.88.50",   // Mammography CAD SR
    "1.2.840.10008.5.1.4.1.1.11.3",    // Pseudo-Color Softcopy Presentation State
};

constexpr std::array<std::string_view, 40> kImageClasses{
    "1.2.840.10008.5.1.4.1.1.1",         // Computed Radiography
    "1.2.840.10008.5.1.4.1.1.2",         // CT
    "1.2.840.10008.5.1.4.1.1.1.2",       // Digital Mammography X-Ray, For Presentation
    "1.2.840.10008.5.1.4.1.1.1.2.1",     // Digital Mammography X-Ray, For Processing
    "1.2.840.10008.5.1.4.1.1.1.3",       // Digital Intra-Oral X-Ray, For Presentation
    "1.2.840.10008.5.1.4.1.1.1.3.1",     // Digital Intra-Oral X-Ray, For Processing
    "1.2.840.10008.5.1.4.1.1.1.1",       // Digital X-Ray, For Presentation
    "1.2.840.10008.5.1.4.1.1.1.1.1",     // Digital X-Ray, For Processing
    "1.2.840.10008.5.1.4.1.1.2.1",       // Enhanced CT
    "1.2.840.10008.5.1.4.1.1.4.1",       // Enhanced MR
    "1.2.840.10008.5.1.4.1.1.12.1.1",    // Enhanced XA
    "1.2.840.10008.5.1.4.1.1.12.2.1",    // Enhanced XRF
    "1.2.840.10008.5.1.1.30",            // Hardcopy Color (retired)
    "1.2.840.10008.5.1.1.29",            // Hardcopy Grayscale (retired)
    "1.2.840.10008.5.1.4.1.1.4",         // MR
    "1.2.840.10008.5.1.4.1.1.7.2",       // Multi-frame Grayscale Byte Secondary Capture
    "1.2.840.10008.5.1.4.1.1.7.3",       // Multi-frame Grayscale Word Secondary Capture
    "1.2.840.10008.5.1.4.1.1.7.1",       // Multi-frame Single Bit Secondary Capture
    "1.2.840.10008.5.1.4.1.1.7.4",       // Multi-frame True Color Secondary Capture
    "1.2.840.10008.5.1.4.1.1.20",        // Nuclear Medicine
    "1.2.840.10008.5.1.4.1.1.77.1.5.1",  // Ophthalmic Photography 8 Bit
    "1.2.840.10008.5.1.4.1.1.77.1.5.2",  // Ophthalmic Photography 16 Bit
    "1.2.840.10008.5.1.4.1.1.128",       // Positron Emission Tomography
    "1.2.840.10008.5.1.4.1.1.5",         // Nuclear Medicine (retired)
    "1.2.840.10008.5.1.4.1.1.6",         // Ultrasound (retired)
    "1.2.840.10008.5.1.4.1.1.3",         // Ultrasound Multi-frame (retired)
    "1.2.840.10008.5.1.4.1.1.77.1",      // VL Image (retired)
    "1.2.840.10008.5.1.4.1.1.77.2",      // VL Multi-frame Image (retired)
    "1.2.840.10008.5.1.4.1.1.12.3",      // X-Ray Angiographic Bi-Plane (retired)
    "1.2.840.10008.5.1.4.1.1.481.1",     // RT Image
    "1.2.840.10008.5.1.4.1.1.7",         // Secondary Capture
    "1.2.840.10008.5.1.4.1.1.6.1",       // Ultrasound
    "1.2.840.10008.5.1.4.1.1.3.1",       // Ultrasound Multi-frame
    "1.2.840.10008.5.1.4.1.1.77.1.1",    // VL Endoscopic
    "1.2.840.10008.5.1.4.1.1.77.1.2",    // VL Microscopic
    "1.2.840.10008.5.1.4.1.1.77.1.4",    // VL Photographic
    "1.2.840.10008.5.1.4.1.1.13.1.2",    // X-Ray 3D Craniofacial
    "1.2.840.10008.5.1.4.1.1.12.1",      // X-Ray Angiographic
    "1.2.840.10008.5.1.4.1.1.12.2",      // X-Ray Radiofluoroscopic
    "1.2.392.200036.9125.1.1.2",         // a private image class of another organisation
};

constexpr std::array<std::string_view, 11> kKnownTransferSyntaxes{
    "1.2.840.10008.1.2",        // Implicit VR Little Endian
    "1.2.840.10008.1.2.1",      // Explicit VR Little Endian
    "1.2.840.10008.1.2.2",      // Explicit VR Big Endian
    "1.2.840.10008.1.2.5",      // RLE Lossless
    "1.2.840.10008.1.2.4.70",   // JPEG Lossless, first-order prediction
    "1.2.840.10008.1.2.4.50",   // JPEG Baseline
    "1.2.840.10008.1.2.4.51",   // JPEG Extended
    "1.2.840.10008.1.2.4.57",   // JPEG Lossless, non-hierarchical
    "1.2.840.10008.1.2.4.90",   // JPEG 2000, lossless only
    "1.2.840.10008.1.2.4.91",   // JPEG 2000
    "1.2.840.10008.1.2.4.100",  // MPEG-2 Main Profile at Main Level
};

}  // namespace

bool IsServiceClass(std::string_view uid) { return Listed(kServiceClasses, uid); }
bool IsSRClass(std::string_view uid) { return Listed(kSRClasses, uid); }
bool IsECGClass(std::string_view uid) { return Listed(kECGClasses, uid); }
bool IsPDFClass(std::string_view uid) { return Listed(kPDFClasses, uid); }
bool IsVLClass(std::string_view uid) { return Listed(kVLClasses, uid); }
bool IsNonImageClass(std::string_view uid) { return Listed(kNonImageClasses, uid); }
bool IsImageClass(std::string_view uid) { return Listed(kImageClasses, uid); }
bool IsKnownTransferSyntax(std::string_view uid) { return Listed(kKnownTransferSyntaxes, uid); }

}  // namespace vrk
