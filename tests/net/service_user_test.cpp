// What our service user proposes and sends: only syntaxes it can then use, one
// presentation context per SOP class, and an object never sent in a syntax it is not in.
#include <gtest/gtest.h>

#include "archive_fixture.h"

namespace vrk::test {
namespace {

constexpr const char* kExplicit = "1.2.840.10008.1.2.1";
constexpr const char* kImplicit = "1.2.840.10008.1.2";
constexpr const char* kRLE = "1.2.840.10008.1.2.5";
constexpr const char* kJ2KLossless = "1.2.840.10008.1.2.4.90";
constexpr const char* kMPEG2 = "1.2.840.10008.1.2.4.100";
constexpr const char* kCT = "1.2.840.10008.5.1.4.1.1.2";
constexpr const char* kMR = "1.2.840.10008.5.1.4.1.1.4";

TEST(ServiceUser, CanSendAsOnlyWhatOurConversionMakes) {
  struct Case {
    const char* from;
    const char* to;
    bool can;
  };
  const Case cases[] = {
      {kExplicit, kExplicit, true},   {kExplicit, kImplicit, true},    {kJ2KLossless, kExplicit, true},
      {kExplicit, kJ2KLossless, true}, {kExplicit, kRLE, false},        {kRLE, kExplicit, true},
      {kMPEG2, kExplicit, false},      {kMPEG2, kMPEG2, true},          {"1.2.3.4", kExplicit, false},
  };
  for (const auto& c : cases) EXPECT_EQ(CanSendAs(c.from, c.to), c.can) << c.from << " -> " << c.to;
}

class SendingTest : public ArchiveNodeTest {};

// Three objects of two classes: two contexts; the video-like MPEG-2 object gets no
// implicit fallback that it could never be sent in.
TEST_F(SendingTest, OneContextPerClassProposingOnlyUsableSyntaxes) {
  PDU_Service pdu;
  ASSERT_TRUE(OpenStorageAssociation(&pdu, "SCU", "VRK", "127.0.0.1", port_,
                                     {{kCT, kExplicit}, {kMR, kMPEG2}, {kCT, kExplicit}}, 10));
  const auto& contexts = pdu.assocRQ.presentationContexts;
  ASSERT_EQ(contexts.size(), 2u);
  EXPECT_EQ(contexts[0].abstractSyntax.uid, kCT);
  EXPECT_TRUE(contexts[0].Proposes(kExplicit));
  EXPECT_TRUE(contexts[0].Proposes(kImplicit));
  EXPECT_EQ(contexts[1].abstractSyntax.uid, kMR);
  EXPECT_TRUE(contexts[1].Proposes(kMPEG2));
  EXPECT_FALSE(contexts[1].Proposes(kImplicit));
  pdu.Close();
}

// An image goes out in the syntax the context was accepted with; an object held in
// MPEG-2, which nothing converts, is refused with -3 before a byte of it goes out.
TEST_F(SendingTest, AnObjectGoesOutOnlyInTheAcceptedSyntax) {
  const ObjectSpec spec = Object(1, 1, 1);
  DcmObj image = MakeImage(spec);
  PDU_Service pdu;
  ASSERT_TRUE(OpenStorageAssociation(&pdu, "SCU", "VRK", "127.0.0.1", port_, {{kCT, kExplicit}}, 10));
  std::string accepted;
  ASSERT_TRUE(pdu.GetTransferSyntax(pdu.pdata.presentationContextID, accepted));
  EXPECT_EQ(WriteStoreRQ(&pdu, image, kCT), 0);
  EXPECT_EQ(ReadStoreRSP(&pdu), 0);
  EXPECT_EQ(image.transferSyntax, accepted);
  DcmObj video = MakeImage(Object(1, 1, 2));
  video.transferSyntax = kMPEG2;
  EXPECT_EQ(WriteStoreRQ(&pdu, video, kCT), -3);
  pdu.Close();
}

}  // namespace
}  // namespace vrk::test
