// The DIMSE-N requests of a DICOM print session against dcmtk's print server dcmprscp,
// configured by the test from a copy of dcmtk's own configuration file.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include "core/dcm_obj.h"
#include "dcmtk_peer.h"
#include "net/dimse_n.h"
#include "net/pdu_service.h"
#include "net/unique_counter.h"
#include "net_fixture.h"
#include "support/log_capture.h"

namespace vrk {
namespace {

using test::DcmtkPeer;
using test::LogCapture;

// Only this class is proposed as an abstract syntax, in Open; the three below are passed with the
// single requests, which all run on that one presentation context.
constexpr const char* kPrintMeta = "1.2.840.10008.5.1.1.9";
constexpr const char* kFilmSession = "1.2.840.10008.5.1.1.1";
constexpr const char* kFilmBox = "1.2.840.10008.5.1.1.2";
constexpr const char* kImageBox = "1.2.840.10008.5.1.1.4";

// A sequence of one item holding `item`, implicit VR little endian.
DcmTag Sequence(uint16_t group, uint16_t element, const DcmObj& item) {
  // EncodeItem runs twice: first it wraps the data set in an item tag (FFFE,E000), then it wraps
  // the list holding that item in the sequence's own tag.
  DcmTag itemTag, sequence;
  DcmObj::EncodeItem(itemTag, 0xFFFE, 0xE000, item);
  DcmObj items;
  items.Append(std::move(itemTag));
  DcmObj::EncodeItem(sequence, group, element, items);
  return sequence;
}

// The (0008,1155) of the first item of a sequence in a data set.
std::string FirstReferencedUID(const DcmObj& dataSet, uint16_t group, uint16_t element) {
  // A missing sequence, one that does not parse and one without items all give "", so a caller has
  // a single value to test for.
  const DcmTag* sequence = dataSet.FindTag(group, element);
  DcmObj items, item;
  if (!sequence || !DcmObj::ParseItem(*sequence, items) || items.Count() == 0) return "";
  // The parsed list can have two shapes. Either the item tag carries its content as data, which is
  // parsed once more, or the item tag is empty and its elements follow it in the same list. Then
  // they are copied up to the item delimiter (FFFE,E00D): from item, 1150, 1155, delimiter,
  // entries 1 and 2 are taken.
  if (items.At(0).Is(0xFFFE, 0xE000) && !items.At(0).data.empty()) DcmObj::ParseItem(items.At(0), item);
  else
    for (size_t i = 1; i < items.Count() && !items.At(i).Is(0xFFFE, 0xE00D); ++i)
      item.Append(DcmTag(items.At(i).group, items.At(i).element, items.At(i).length, items.At(i).data.data(),
                         items.At(i).vr));
  return item.GetString(0x0008, 0x1155);
}

class Print : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("dcmprscp")) GTEST_SKIP() << "dcmprscp is not installed";
    std::ifstream in("/etc/dcmtk/dcmpstat.cfg");
    std::stringstream text;
    text << in.rdbuf();
    std::string config = text.str();
    const std::string root = dir_.path().string();
    // The folders must exist before the server starts, and the replacements below make their paths
    // absolute, so they do not depend on the directory the server runs in.
    for (const char* folder : {"log", "database", "spool"}) std::filesystem::create_directory(dir_.file(folder));
    config = std::regex_replace(config, std::regex("LogDirectory = log"), "LogDirectory = " + root + "/log");
    config = std::regex_replace(config, std::regex("\nDirectory = database"), "\nDirectory = " + root + "/database");
    config = std::regex_replace(config, std::regex("\nDirectory = spool"), "\nDirectory = " + root + "/spool");
    // These offsets are taken after the path replacements, which change the length of the text.
    // Searching from the section's start skips the same port text in an earlier section. A
    // configuration file that could not be read leaves `config` empty, and the assertion below
    // then ends the set-up.
    const size_t section = config.find("[IHEFULL]");
    const size_t port = config.find("Port = 10005", section);
    ASSERT_NE(port, std::string::npos);
    ASSERT_TRUE(server_.StartListening(
        [&](const std::string& chosen) {
          // Runs once for each port tried. It edits a fresh copy of `config`, so `port` and the 12
          // characters of "Port = 10005" stay right whatever the length of the port written
          // before. The temporary stream closes at the end of the statement, so the file is
          // complete before the tool starts.
          std::ofstream(dir_.file("dcmpstat.cfg")) << std::string(config).replace(port, 12, "Port = " + chosen);
          return std::vector<std::string>{"dcmprscp", "-c", dir_.file("dcmpstat.cfg"), "-p", "IHEFULL"};
        },
        port_));
  }

  // The titles are padded with spaces to the 16 characters of the PDU field; the called one names
  // the configuration section the server was started with.
  bool Open(PDU_Service& pdu) {
    UniqReset();
    pdu.assocRQ.calledApTitle = "IHEFULL         ";
    pdu.assocRQ.callingApTitle = "VRK             ";
    PresentationContext context;
    context.SetAbstractSyntax(kPrintMeta);
    context.AddTransferSyntax("1.2.840.10008.1.2");
    pdu.assocRQ.AddPresentationContext(context);
    pdu.GetSocket()->SetTimeOut(20);
    // At most 50 tries with 100 ms after each failure: about five seconds, plus the time the tries
    // themselves take.
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (pdu.Connect("127.0.0.1", port_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Must stay before `server_`, whose constructor writes its log configuration here. Members are
  // destroyed in reverse order, so the server is stopped before its directory goes.
  test::TempDir dir_;
  DcmtkPeer server_{dir_, "dcmprscp"};
  std::string port_;
};

TEST_F(Print, AFilmSessionFilmBoxImageBoxPrintAndDelete) {
  LogCapture log;
  PDU_Service pdu;
  ASSERT_TRUE(Open(pdu));
  NCommand command;

  DcmObj session;
  session.Append(DcmTag(0x2000, 0x0010, "1"));
  session.Append(DcmTag(0x2000, 0x0030, "PAPER"));
  DcmObj sessionAnswer;
  std::string sessionUID;
  // The empty instance UID leaves the choice to the server; the answer brings it back in
  // `sessionUID`, which the film box and the final delete need.
  ASSERT_TRUE(WriteNCreateRQ(command, &pdu, &session, "", kFilmSession));
  ASSERT_TRUE(ReadNCreateRSP(command, &pdu, &sessionAnswer, sessionUID));
  ASSERT_FALSE(sessionUID.empty());

  DcmObj reference;
  reference.Append(DcmTag(0x0008, 0x1150, kFilmSession));
  reference.Append(DcmTag(0x0008, 0x1155, sessionUID));
  DcmObj film;
  // One column by one row, so the film has exactly one image box. The server creates that box
  // along with the film and names it in (2010,0510) of its answer, the only source of its UID.
  film.Append(DcmTag(0x2010, 0x0010, "STANDARD\\1,1"));
  film.Append(Sequence(0x2010, 0x0500, reference));
  DcmObj filmAnswer;
  std::string filmUID;
  ASSERT_TRUE(WriteNCreateRQ(command, &pdu, &film, "", kFilmBox));
  ASSERT_TRUE(ReadNCreateRSP(command, &pdu, &filmAnswer, filmUID));
  const std::string imageBoxUID = FirstReferencedUID(filmAnswer, 0x2010, 0x0510);
  ASSERT_FALSE(imageBoxUID.empty());

  DcmObj image;
  image.Append(DcmTag::FromUS(0x0028, 0x0002, 1));
  image.Append(DcmTag(0x0028, 0x0004, "MONOCHROME2"));
  image.Append(DcmTag::FromUS(0x0028, 0x0010, 64));
  image.Append(DcmTag::FromUS(0x0028, 0x0011, 64));
  image.Append(DcmTag(0x0028, 0x0034, "1\\1"));
  image.Append(DcmTag::FromUS(0x0028, 0x0100, 8));
  image.Append(DcmTag::FromUS(0x0028, 0x0101, 8));
  image.Append(DcmTag::FromUS(0x0028, 0x0102, 7));
  image.Append(DcmTag::FromUS(0x0028, 0x0103, 0));
  std::vector<uint8_t> pixels(64 * 64);
  // The cast wraps at 256, which gives a ramp from 0 to 255 repeated 16 times over the 4096
  // pixels. The array's size must match the rows, columns and 8 bits stated above.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
  image.Append(DcmTag(0x7FE0, 0x0010, static_cast<uint32_t>(pixels.size()), pixels.data(), "OB"));
  DcmObj box;
  box.Append(DcmTag::FromUS(0x2020, 0x0010, 1));
  box.Append(Sequence(0x2020, 0x0110, image));
  ASSERT_TRUE(WriteNSetRQ(command, &pdu, &box, imageBoxUID, kImageBox));
  ASSERT_TRUE(ReadNSetRSP(command, &pdu, nullptr));

  DcmObj none;
  // Action type 1 on a film box is Print.
  ASSERT_TRUE(WriteNActionRQ(command, &pdu, &none, filmUID, kFilmBox, 1));
  ASSERT_TRUE(ReadNActionRSP(command, &pdu, nullptr));
  ASSERT_TRUE(WriteNDeleteRQ(command, &pdu, sessionUID, kFilmSession));
  ASSERT_TRUE(ReadNDeleteRSP(command, &pdu));
  // Closing comes before Stop so that the server can still log the end of the association, which
  // is searched for below.
  pdu.Close();
  server_.Stop();
  std::cout << server_.Log();  // the peer's debug output, in the test's log
  // dcmprscp announces its own start as warnings; anything else is about what we sent.
  for (const auto& line : server_.Complaints())
    if (line.find("$dcmtk") == std::string::npos && line.find("started") == std::string::npos &&
        !std::regex_search(line, std::regex("WARN: \\d{4}-\\d\\d-\\d\\d")))
      ADD_FAILURE() << line;
  // A log without complaints could also come from a server that received nothing, so each request
  // must be found in it too.
  for (const char* message : {"N-CREATE RQ", "N-SET RQ", "N-ACTION RQ", "N-DELETE RQ", "Association Release"})
    EXPECT_TRUE(server_.Logged(message)) << message;
}

}  // namespace
}  // namespace vrk
