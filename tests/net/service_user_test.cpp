// What our service user proposes and sends: only syntaxes it can then use, a context
// for each syntax the objects of a class are held in besides the uncompressed one, at
// most 128 contexts, and an object never sent in a syntax it is not in.
#include <gtest/gtest.h>

#include <algorithm>

#include "archive_fixture.h"
#include "support/log_capture.h"

namespace vrk::test {
namespace {

constexpr const char* kExplicit = "1.2.840.10008.1.2.1";
constexpr const char* kImplicit = "1.2.840.10008.1.2";
constexpr const char* kRLE = "1.2.840.10008.1.2.5";
constexpr const char* kJ2KLossless = "1.2.840.10008.1.2.4.90";
constexpr const char* kJPEGLossless = "1.2.840.10008.1.2.4.70";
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

using Contexts = std::vector<std::pair<std::string, std::vector<std::string>>>;

Contexts Flat(const std::vector<ProposedContext>& contexts) {
  Contexts flat;
  for (const auto& context : contexts) flat.emplace_back(context.abstractSyntax, context.transferSyntaxes);
  return flat;
}

// Each syntax a class's objects are held in gets a context of its own, and the class
// one with explicit and implicit VR little endian into which the others can be decoded.
TEST(ServiceUser, StorageContextsHoldEverySyntaxTheObjectsAreHeldIn) {
  const std::vector<std::string> native = {kExplicit, kImplicit};
  EXPECT_EQ(Flat(StorageContexts({{kCT, kExplicit}, {kCT, kRLE}, {kMR, kImplicit}, {kCT, kJ2KLossless}, {kCT, kRLE}})),
            (Contexts{{kCT, {kRLE}}, {kCT, {kJ2KLossless}}, {kCT, native}, {kMR, {kImplicit}}, {kMR, native}}));
  EXPECT_EQ(Flat(StorageContexts({{kMR, kMPEG2}})), (Contexts{{kMR, {kMPEG2}}}));
  EXPECT_TRUE(StorageContexts({}).empty());
}

// Beyond 128 contexts each class keeps its uncompressed one first, so that every
// object can still be sent, decoded where its own syntax was left out.
TEST(ServiceUser, StorageContextsStayWithin128) {
  LogCapture log;
  std::vector<StorageObjectKind> objects;
  for (int c = 1; c <= 50; ++c)
    for (const char* syntax : {kRLE, kJ2KLossless, kJPEGLossless}) objects.push_back({"1.2.3." + std::to_string(c), syntax});
  const std::vector<ProposedContext> contexts = StorageContexts(objects);
  ASSERT_EQ(contexts.size(), kMaxPresentationContexts);
  for (int c = 1; c <= 50; ++c) {
    const std::string sopClass = "1.2.3." + std::to_string(c);
    EXPECT_EQ(std::count_if(contexts.begin(), contexts.end(),
                            [&](const ProposedContext& p) {
                              return p.abstractSyntax == sopClass && p.transferSyntaxes.size() == 2;
                            }),
              1)
        << sopClass;
  }
  EXPECT_TRUE(log.Contains("WARNING, OpenStorageAssociation, 72 presentation contexts beyond 128 are not proposed"));
  objects.clear();
  for (int c = 1; c <= 200; ++c) objects.push_back({"1.2.4." + std::to_string(c), kExplicit});
  EXPECT_EQ(StorageContexts(objects).size(), kMaxPresentationContexts);
}

class SendingTest : public ArchiveNodeTest {};

// Objects of one class held in four syntaxes go on one association, each in its own
// syntax, and arrive with their samples.
TEST_F(SendingTest, EachObjectGoesInTheSyntaxItIsHeldIn) {
  StorageReceiver receiver;
  std::vector<DcmObj> objects;
  const char* syntaxes[] = {kExplicit, kJPEGLossless, kJ2KLossless, kImplicit};
  std::vector<StorageObjectKind> kinds;
  for (int i = 0; i < 4; ++i) {
    objects.push_back(MakeImage(Object(1, 1, i + 1)));
    ASSERT_TRUE(objects.back().ConvertTransferSyntax(syntaxes[i])) << syntaxes[i];
    kinds.push_back({kCT, objects.back().transferSyntax});
  }
  PDU_Service pdu;
  ASSERT_TRUE(OpenStorageAssociation(&pdu, "SCU", "RECEIVER", "127.0.0.1", receiver.Port(), kinds, 10));
  for (auto& object : objects) {
    ASSERT_EQ(WriteStoreRQ(&pdu, object, kCT), 0);
    EXPECT_EQ(ReadStoreRSP(&pdu), 0);
  }
  pdu.Close();
  for (int i = 0; i < 4; ++i) {
    const std::string sop = Object(1, 1, i + 1).sop;
    EXPECT_EQ(receiver.Syntax(sop), syntaxes[i]);
    DcmObj original = MakeImage(Object(1, 1, i + 1));
    EXPECT_EQ(receiver.Pixels(sop), NativePixels(original)) << syntaxes[i];
  }
}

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
