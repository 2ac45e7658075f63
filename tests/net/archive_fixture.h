#pragma once
// The archive node in-process: a private program folder with an empty study database,
// our listener on a loopback port, and our own service user to talk to it. A small
// storage acceptor stands in for the destination of a retrieve.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "net/command_set.h"
#include "net/dimse_c.h"
#include "net/pdu_service.h"
#include "net/server_thread.h"
#include "net/service_user.h"
#include "net/socket.h"
#include "net/unique_counter.h"
#include "net_fixture.h"
#include "studydb/database_keeper.h"
#include "studydb/image_store.h"
#include "studydb/received_objects.h"
#include "studydb/studydb_fixture.h"

namespace vrk::test {

// A small 16-bit CT image of the given identity, 12 bits stored.
inline DcmObj MakeImage(const ObjectSpec& spec, uint16_t rows = 8, uint16_t columns = 8) {
  DcmObj ds = MakeObject(spec);
  ds.InsertTag(std::make_unique<DcmTag>(DcmTag::FromUS(0x0028, 0x0002, 1)));
  ds.SetTag(0x0028, 0x0004, "MONOCHROME2");
  ds.InsertTag(std::make_unique<DcmTag>(DcmTag::FromUS(0x0028, 0x0010, rows)));
  ds.InsertTag(std::make_unique<DcmTag>(DcmTag::FromUS(0x0028, 0x0011, columns)));
  ds.InsertTag(std::make_unique<DcmTag>(DcmTag::FromUS(0x0028, 0x0100, 16)));
  ds.InsertTag(std::make_unique<DcmTag>(DcmTag::FromUS(0x0028, 0x0101, 12)));
  ds.InsertTag(std::make_unique<DcmTag>(DcmTag::FromUS(0x0028, 0x0102, 11)));
  ds.InsertTag(std::make_unique<DcmTag>(DcmTag::FromUS(0x0028, 0x0103, 0)));
  std::vector<uint8_t> pixels(size_t{rows} * columns * 2);
  for (size_t i = 0; i < pixels.size() / 2; ++i) {
    const uint16_t value = static_cast<uint16_t>((i * 37 + spec.sop.size()) % 4096);
    pixels[2 * i] = static_cast<uint8_t>(value);
    pixels[2 * i + 1] = static_cast<uint8_t>(value >> 8);
  }
  ds.InsertTag(std::make_unique<DcmTag>(0x7FE0, 0x0010, static_cast<uint32_t>(pixels.size()), pixels.data(), "OW"));
  ds.transferSyntax = "1.2.840.10008.1.2.1";
  ds.explicitVR = true;
  return ds;
}

// The pixel bytes of a data set in explicit VR little endian.
inline std::vector<uint8_t> NativePixels(DcmObj& ds) {
  if (!ds.ConvertTransferSyntax("1.2.840.10008.1.2.1")) return {};
  const DcmTag* pixels = ds.FindTag(0x7FE0, 0x0010);
  return pixels ? pixels->data : std::vector<uint8_t>();
}

// A storage acceptor on a loopback port that keeps what it receives and answers every
// object with `status`.
class StorageReceiver {
 public:
  explicit StorageReceiver(uint16_t status = 0) : listener_(LoopbackListener()), status_(status) {
    done_ = std::async(std::launch::async, [this] {
      while (listener_->Accept()) Serve(listener_->ReleaseConnection());
    });
  }
  ~StorageReceiver() {
    shutdown(listener_->ListeningHandle(), SHUT_RDWR);
    done_.wait();
  }
  std::string Port() const { return std::to_string(listener_->LocalPort()); }
  std::vector<std::string> Received() {
    const std::lock_guard<std::mutex> guard(lock_);
    return received_;
  }
  // The pixel bytes of a received object, by SOP Instance UID.
  std::vector<uint8_t> Pixels(const std::string& sop) {
    const std::lock_guard<std::mutex> guard(lock_);
    return pixels_[sop];
  }
  // The transfer syntax a received object came in.
  std::string Syntax(const std::string& sop) {
    const std::lock_guard<std::mutex> guard(lock_);
    return syntaxes_[sop];
  }
  int associations = 0;

 private:
  void Serve(int handle) {
    PDU_Service pdu;
    pdu.GetSocket()->SetTimeOut(20);
    if (!pdu.Multiplex(handle)) return;
    ++associations;
    DcmObj command;
    while (pdu.Read(command)) {
      if (command.GetUS(0x0000, 0x0100) != kCStoreRQ) return;
      DcmObj object;
      if (!CStore::ReadRQ(&pdu, &command, &object)) return;
      {
        const std::lock_guard<std::mutex> guard(lock_);
        const std::string sop = object.GetString(0x0008, 0x0018);
        received_.push_back(sop);
        syntaxes_[sop] = object.transferSyntax;
        pixels_[sop] = NativePixels(object);
      }
      if (!CStore::WriteRSP(&pdu, &command, status_)) return;
    }
  }

  std::unique_ptr<Socket> listener_;
  uint16_t status_;
  std::mutex lock_;
  std::vector<std::string> received_;
  std::map<std::string, std::vector<uint8_t>> pixels_;
  std::map<std::string, std::string> syntaxes_;
  std::future<void> done_;
};

// An association requested from a loopback address of its own choosing (a peer other
// than 127.0.0.1), with bytes of our own making: the connection stays open, sending
// nothing more, until the object goes.
class RawAssociation {
 public:
  RawAssociation(const std::string& source, const std::string& port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    const timeval limit{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
      return;
    AAssociateRQ rq;
    rq.calledApTitle = "VRK";
    rq.callingApTitle = "RAW";
    rq.SetApplicationContext(kApplicationContextUID);
    PresentationContext context;
    context.presentationContextID = 1;
    context.SetAbstractSyntax(kVerificationUID);
    context.AddTransferSyntax("1.2.840.10008.1.2");
    rq.AddPresentationContext(context);
    rq.userInformation.SetMaximumLength(16384);
    const std::vector<uint8_t> bytes = rq.Encode(nullptr);
    if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()))
      ::recv(fd_, &answer_, 1, 0);
  }
  ~RawAssociation() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawAssociation(const RawAssociation&) = delete;
  RawAssociation& operator=(const RawAssociation&) = delete;

  // The type of the PDU that answered the request: 2 accepted, 3 rejected, 0 none.
  uint8_t Answer() const { return answer_; }
  // Sends raw bytes on the association.
  bool Send(const std::vector<uint8_t>& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

 private:
  int fd_ = -1;
  uint8_t answer_ = 0;
};

// Sends `bytes` of data set fragments, none of them the last, on the association's
// current context (after a C-STORE command): a data set that never ends. False once a
// send fails.
inline bool SendUnfinishedDataSet(PDU_Service& pdu, size_t bytes) {
  constexpr size_t kPiece = 16000;
  std::vector<uint8_t> pdv(12 + kPiece, 0);
  const auto put32 = [&pdv](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) pdv[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  };
  pdv[0] = 0x04;
  put32(2, kPiece + 6);
  put32(6, kPiece + 2);
  pdv[10] = pdu.pdata.presentationContextID;
  pdv[11] = 0x00;  // a data set fragment, not the last
  for (size_t sent = 0; sent < bytes; sent += kPiece)
    if (!pdu.GetSocket()->SendBinary(pdv.data(), pdv.size())) return false;
  return true;
}

// A C-STORE command on a new storage association whose data set never ends.
inline std::unique_ptr<PDU_Service> StartEndlessStore(const std::string& port, const std::string& sop) {
  auto pdu = std::make_unique<PDU_Service>();
  if (!OpenStorageAssociation(pdu.get(), "HOSTILE", "VRK", "127.0.0.1", port,
                              {{kCTImageStorage, "1.2.840.10008.1.2.1"}}, 20))
    return nullptr;
  CommandSet set;
  set.UI(0x0002, kCTImageStorage);
  set.US(0x0100, kCStoreRQ);
  set.US(0x0110, UniqOdd());
  set.US(0x0700, 0);
  set.US(0x0800, kDataSetPresent);
  set.UI(0x1000, sop);
  DcmObj command = set.Finish();
  if (!pdu->Write(command, kCTImageStorage, 1)) return nullptr;
  return pdu;
}

class ArchiveNodeTest : public StudyDbTest {
 protected:
  void SetUp() override {
    StudyDbTest::SetUp();
    CreateDB();
    ReceivedObjects().Clear();
    listener_ = std::make_unique<ServerThread>("VRK", "0");
    std::string error;
    ASSERT_TRUE(listener_->StartOnLoopback(error)) << error;
    port_ = std::to_string(listener_->ListeningPort());
  }
  void TearDown() override {
    EXPECT_TRUE(listener_->Stop(std::chrono::seconds(5)));
    listener_.reset();
    ReleaseStudyDatabase();
    ReceivedObjects().Clear();
    StudyDbTest::TearDown();
  }

  // A listener with other limits in place of the default one.
  void Restart(const ServerThread::Limits& limits) {
    ASSERT_TRUE(listener_->Stop(std::chrono::seconds(5)));
    listener_ = std::make_unique<ServerThread>("VRK", "0", limits);
    std::string error;
    ASSERT_TRUE(listener_->StartOnLoopback(error)) << error;
    port_ = std::to_string(listener_->ListeningPort());
  }

  void SetCompression(int32_t compression) {
    ScpSetup setup = CurrentScpSetup();
    setup.compression = compression;
    SetScpSetup(setup);
  }

  void WriteRemotes(const std::string& lines) { std::ofstream(ProgramFolder() + "remotes.txt") << lines; }

  // Sends the objects on one association; the status of each (negative when it was
  // not sent or not answered).
  std::vector<int> Send(std::vector<DcmObj>& objects) {
    std::vector<StorageObjectKind> kinds;
    for (auto& ds : objects) kinds.push_back({ds.GetString(0x0008, 0x0016), ds.transferSyntax});
    PDU_Service pdu;
    std::vector<int> statuses;
    if (!OpenStorageAssociation(&pdu, "SCU", "VRK", "127.0.0.1", port_, kinds, 20)) return {-100};
    for (auto& ds : objects) {
      const int written = WriteStoreRQ(&pdu, ds, ds.GetString(0x0008, 0x0016));
      statuses.push_back(written == 0 ? ReadStoreRSP(&pdu) : written - 10);
    }
    pdu.Close();
    return statuses;
  }

  int SendOne(DcmObj ds) {
    std::vector<DcmObj> objects;
    objects.push_back(std::move(ds));
    return Send(objects).front();
  }

  // The stored file of an object, where the store's layout puts it.
  std::string StoredPath(const ObjectSpec& spec) const {
    return ProgramFolder() + "imagebox/" + spec.date + "/" + CRC32Key(spec.study) + "/" + CRC32Key(spec.series) +
           "/" + spec.sop + ".dcm";
  }

  static ObjectSpec Object(int study, int series, int object) {
    ObjectSpec spec;
    spec.study = "1.2.826.0.1.3680043.9.7." + std::to_string(study);
    spec.series = spec.study + "." + std::to_string(series);
    spec.sop = spec.series + "." + std::to_string(object);
    spec.patientID = "P" + std::to_string(study);
    spec.seriesNumber = std::to_string(series);
    spec.instanceNumber = std::to_string(object);
    return spec;
  }

  std::unique_ptr<ServerThread> listener_;
  std::string port_;
};

}  // namespace vrk::test
