#pragma once
// The archive node in-process: a private program folder with an empty study database,
// our listener on a loopback port, and our own service user to talk to it. A small
// storage acceptor stands in for the destination of a retrieve.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "net/dimse_c.h"
#include "net/pdu_service.h"
#include "net/server_thread.h"
#include "net/service_user.h"
#include "net/socket.h"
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
