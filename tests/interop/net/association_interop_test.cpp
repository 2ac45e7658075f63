// Our associations and command sets against dcmtk on loopback: dcmtk's echoscu,
// storescu and findscu against our acceptor, our requestor against storescp, and the
// DIMSE-N print requests against dcmprscp. Every peer logs at debug level into a file
// that the test searches for complaints about what we sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <future>
#include <thread>
#include <sys/socket.h>

#include "core/dcm_obj.h"
#include "core/log_writer.h"
#include "dcmtk_peer.h"
#include "net/dimse_c.h"
#include "net/dimse_n.h"
#include "net/dimse_status.h"
#include "net/pdu_service.h"
#include "net/unique_counter.h"
#include "net_fixture.h"
#include "support/log_capture.h"

namespace vrk {
namespace {

using test::DcmtkPeer;
using test::LogCapture;

const std::string kCorpus = VRK_PYDICOM_CORPUS;
// CT Image Storage, the SOP Class of CT_small.dcm. It is the key the tests look up in
// Served::accepted and the one abstract syntax our requestor proposes.
constexpr const char* kCTImage = "1.2.840.10008.5.1.4.1.1.2";

// What our acceptor saw.
struct Served {
  // associations counts every connection taken, the refused ones too. echoes, stores and finds go
  // up only after the last response of their exchange was written.
  int associations = 0, refused = 0, echoes = 0, stores = 0, finds = 0;
  // A set, because a peer may offer one abstract syntax in several presentation contexts, each
  // accepted with its own transfer syntax.
  std::map<std::string, std::set<std::string>> accepted;  // abstract syntax -> transfer syntaxes
  std::vector<uint16_t> messageIDs;
};

// Our acceptor on a loopback port, serving `count` associations with echo, store and
// a find that answers one match.
class OurAcceptor {
 public:
  // The listener exists before the thread starts, so Port() is valid at once and a peer may
  // connect before Accept() is reached.
  explicit OurAcceptor(int count) : listener_(test::LoopbackListener()) {
    // Started in the constructor's body, when all the members exist. This one thread serves the
    // associations one after the other and alone writes served_, which needs no lock because
    // Wait() reads it after the thread has ended.
    done_ = std::async(std::launch::async, [this, count] {
      for (int i = 0; i < count && listener_->Accept(); ++i) Serve(listener_->ReleaseConnection());
    });
  }
  // The thread uses this object, so it must have ended before the members go, also when a failed
  // ASSERT leaves a test before Wait().
  ~OurAcceptor() { Finish(); }
  std::string Port() const { return std::to_string(listener_->LocalPort()); }
  // Called once the peer has ended: a peer that never came does not hold the test.
  Served Wait() {
    Finish();
    return served_;
  }

 private:
  void Serve(int handle) {
    PDU_Service pdu;
    pdu.jpeg2000Preference = true;
    pdu.GetSocket()->SetTimeOut(20);
    ++served_.associations;
    // No common presentation context ends here: the patient root query is counted in both
    // associations and refused.
    if (!pdu.Multiplex(handle)) {
      ++served_.refused;
      return;
    }
    // Recorded before any command is read, so a test can check the negotiation even when the peer
    // then sends no object.
    for (const auto& item : pdu.acceptedContexts) served_.accepted[item.abstractSyntax.uid].insert(item.transferSyntax.uid);
    DcmObj command;
    while (pdu.Read(command)) {
      // (0000,0110) is the Message ID and (0000,0100) the Command Field, which selects the branch
      // below.
      served_.messageIDs.push_back(command.GetUS(0x0000, 0x0110));
      const uint16_t field = command.GetUS(0x0000, 0x0100);
      if (field == kCEchoRQ) {
        if (!CEcho::WriteRSP(&pdu, &command)) return;
        ++served_.echoes;
      } else if (field == kCStoreRQ) {
        DcmObj object;
        // The data set follows its command on the association, so it has to be read before the
        // response is written and the next command awaited.
        if (!CStore::ReadRQ(&pdu, &command, &object) || !CStore::WriteRSP(&pdu, &command, 0)) return;
        ++served_.stores;
      } else if (field == kCFindRQ) {
        DcmObj identifier;
        if (!CFind::ReadRQ(&pdu, &command, &identifier)) return;
        // The match is the query's own identifier with Patient's Name overwritten: the other keys
        // go back as they came.
        identifier.SetTag(0x0010, 0x0010, "TEST^FOUND");
        // A find takes two responses: 0xFF00 (pending) carries the match, then 0 (success) without
        // an identifier tells the peer that no more follow.
        if (!CFind::WriteRSP(&pdu, &command, &identifier, 0xFF00) ||
            !CFind::WriteRSP(&pdu, &command, nullptr, 0))
          return;
        ++served_.finds;
      } else {
        return;
      }
    }
  }

  // May be called twice: get() leaves done_ invalid, so the destructor's call after Wait() returns
  // at once.
  void Finish() {
    if (!done_.valid()) return;
    // If the thread is still busy after 20 seconds, shutting down the listening socket wakes a
    // blocked Accept(), whose failure ends the loop. Without it get() would wait forever for a
    // peer that never connects.
    if (done_.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
      shutdown(listener_->ListeningHandle(), SHUT_RDWR);
    done_.get();
  }

  std::unique_ptr<Socket> listener_;
  std::future<void> done_;
  Served served_;
};

class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing tool skips the test instead of failing it; the skip in SetUp() also keeps the
    // test's body from running.
    for (const char* tool : {"echoscu", "storescu", "findscu", "storescp", "dcmprscp"})
      if (!test::HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  void ExpectNoComplaints(const DcmtkPeer& peer) {
    std::cout << peer.Log();  // the peer's debug output, in the test's log
    for (const auto& line : peer.Complaints()) ADD_FAILURE() << line;
  }
  test::TempDir dir_;
};

TEST_F(Interop, EchoscuAgainstOurAcceptor) {
  OurAcceptor acceptor(1);
  DcmtkPeer echoscu(dir_, "echoscu");
  const auto result = echoscu.Run({"echoscu", "-to", "20", "-aet", "TESTSCU", "-aec", "ANYTHING", "127.0.0.1",
                                   acceptor.Port()});
  const Served served = acceptor.Wait();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(served.echoes, 1);
  EXPECT_TRUE(echoscu.Logged("ZelvaniSoft"));
  ExpectNoComplaints(echoscu);
}

TEST_F(Interop, StorescuSeesTheTransferSyntaxWeAccept) {
  struct Case {
    std::vector<std::string> options;
    const char* accepted;
    bool stores;
  };
  // Each option makes storescu prefer one transfer syntax, and the acceptor must choose just that
  // one. Where stores is false only the negotiation is checked, not how the transfer ends.
  const Case cases[] = {{{"-xw"}, "1.2.840.10008.1.2.4.91", false},
                        {{"-xv"}, "1.2.840.10008.1.2.4.90", false},
                        {{"-xs"}, "1.2.840.10008.1.2.4.70", false},
                        {{"-xr"}, "1.2.840.10008.1.2.5", false},
                        {{"-xi"}, "1.2.840.10008.1.2", true},
                        {{}, "1.2.840.10008.1.2.1", true}};
  for (const auto& c : cases) {
    const std::string name = c.options.empty() ? "default" : c.options[0];
    // A new acceptor for each case starts the counts at zero, so stores == 1 speaks of this case
    // alone.
    OurAcceptor acceptor(1);
    DcmtkPeer storescu(dir_, "storescu" + name);
    std::vector<std::string> argv = {"storescu", "-to", "20", "-aec", "VRK"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.insert(argv.end(), {"127.0.0.1", acceptor.Port(), kCorpus + "/CT_small.dcm"});
    const auto result = storescu.Run(argv);
    const Served served = acceptor.Wait();
    // An ASSERT, since at() on the next line throws when the key is absent.
    ASSERT_EQ(served.accepted.count(kCTImage), 1u) << name;
    EXPECT_EQ(served.accepted.at(kCTImage).count(c.accepted), 1u) << name;
    EXPECT_TRUE(storescu.Logged("Accepted Transfer Syntax")) << name;
    if (c.stores) {
      EXPECT_EQ(result.exitStatus, 0) << name;
      EXPECT_EQ(served.stores, 1) << name;
      ExpectNoComplaints(storescu);
    }
  }
}

TEST_F(Interop, StorescuSendsManyObjectsOnOneAssociationInSmallPDUs) {
  OurAcceptor acceptor(1);
  DcmtkPeer storescu(dir_, "storescu");
  const auto result = storescu.Run({"storescu", "-to", "20", "-aec", "VRK", "--max-send-pdu", "4096", "127.0.0.1",
                                    acceptor.Port(), kCorpus + "/CT_small.dcm", kCorpus + "/MR_small.dcm",
                                    kCorpus + "/SC_rgb_small_odd.dcm", kCorpus + "/MR_small_implicit.dcm"});
  const Served served = acceptor.Wait();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(served.associations, 1);
  EXPECT_EQ(served.stores, 4);
  ExpectNoComplaints(storescu);
}

TEST_F(Interop, FindscuStudyRootIsAnsweredAndPatientRootRefused) {
  // Two associations served in turn: the study root query has ended before the patient root one
  // starts, so finds and refused are 1 each.
  OurAcceptor acceptor(2);
  DcmtkPeer study(dir_, "findscu-study"), patient(dir_, "findscu-patient");
  const auto found = study.Run({"findscu", "-to", "20", "-S", "-aec", "VRK", "-k", "QueryRetrieveLevel=STUDY", "-k",
                                "PatientName=", "-k", "StudyInstanceUID=", "127.0.0.1", acceptor.Port()});
  const auto refused = patient.Run({"findscu", "-to", "20", "-P", "-aec", "VRK", "-k", "QueryRetrieveLevel=PATIENT",
                                    "-k", "PatientName=", "127.0.0.1", acceptor.Port()});
  const Served served = acceptor.Wait();
  EXPECT_EQ(found.exitStatus, 0);
  EXPECT_EQ(served.finds, 1);
  EXPECT_TRUE(study.Logged("TEST^FOUND"));
  ExpectNoComplaints(study);
  EXPECT_NE(refused.exitStatus, 0);
  EXPECT_EQ(served.refused, 1);
  EXPECT_TRUE(patient.Logged("No Acceptable Presentation Contexts"));
}

// Our requestor storing CT_small to storescp started with `options`: the response's
// status, or a negative value when the association or a message failed.
class StoreToStorescp : public Interop {
 protected:
  // Each step that fails has its own code from -10 to -15, so a failed test shows how far it came.
  // Any other value is what CStore::ReadRSP returned.
  int Store(const std::vector<std::string>& options, PDU_Service& pdu) {
    const auto argvFor = [&](const std::string& port) {
      std::vector<std::string> argv = {"storescp", "-aet", "STORESCP", "-od", dir_.path().string()};
      argv.insert(argv.end(), options.begin(), options.end());
      argv.push_back(port);
      return argv;
    };
    if (!storescp_.StartListening(argvFor, port_)) return -10;
    DcmObj object;
    if (!object.Read(kCorpus + "/CT_small.dcm")) return -11;
    UniqReset();
    // AE titles are fixed fields of 16 characters in the A-ASSOCIATE-RQ, hence the padding with
    // spaces.
    pdu.assocRQ.calledApTitle = "STORESCP        ";
    pdu.assocRQ.callingApTitle = "VRK             ";
    PresentationContext context;
    context.SetAbstractSyntax(kCTImage);
    context.AddTransferSyntax("1.2.840.10008.1.2.1");
    context.AddTransferSyntax("1.2.840.10008.1.2");
    pdu.assocRQ.AddPresentationContext(context);
    pdu.GetSocket()->SetTimeOut(20);
    bool connected = false;
    // storescp may not be listening yet, so a failed connection is tried again, up to 50 times
    // with pauses of 100 ms, about 5 seconds.
    for (int attempt = 0; attempt < 50 && !connected; ++attempt) {
      connected = pdu.Connect("127.0.0.1", port_);
      // A filled assocRJ means that the peer answered and refused, which tells a rejection (-12)
      // from a peer that is not up yet.
      if (!connected && pdu.assocRJ.length != 0) return -12;  // rejected: no retry
      if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!connected) return -13;
    std::string syntax;
    pdu.GetTransferSyntax(pdu.pdata.presentationContextID, syntax);
    // The data set must be sent in the syntax accepted for its context. With "+xi" that is
    // Implicit VR Little Endian, whatever the file was read in.
    if (syntax != object.transferSyntax && !object.ConvertTransferSyntax(syntax)) return -14;
    if (!CStore::WriteRQ(&pdu, &object, kCTImage)) return -15;
    const int status = CStore::ReadRSP(&pdu);
    pdu.Close();
    return status;
  }

  // Built from dir_, which is a member of the base class and so already exists.
  DcmtkPeer storescp_{dir_, "storescp"};
  std::string port_;
};

TEST_F(StoreToStorescp, Accepting) {
  LogCapture log;
  PDU_Service pdu;
  EXPECT_EQ(Store({}, pdu), 0);
  // The peer is stopped before its log is searched, so that the log is complete.
  storescp_.Stop();
  ExpectNoComplaints(storescp_);
  EXPECT_TRUE(storescp_.Logged("Received Store Request"));
}

TEST_F(StoreToStorescp, Refusing) {
  LogCapture log;
  PDU_Service pdu;
  // -12 and not -13: the rejection was recognised as such and ended the attempts.
  EXPECT_EQ(Store({"--refuse"}, pdu), -12);
  EXPECT_TRUE(log.Contains("ERROR, Association Rejected..."));
  EXPECT_TRUE(log.Contains("ERROR, PDU_Service::Connect, Result: "));
}

TEST_F(StoreToStorescp, SmallMaximumLength) {
  LogCapture log;
  PDU_Service pdu;
  EXPECT_EQ(Store({"-pdu", "4096"}, pdu), 0);
  // The limit storescp announced with "-pdu 4096" was taken over, and the object still arrived
  // whole in the smaller PDUs.
  EXPECT_EQ(pdu.PeerLimit(), 4096u);
  storescp_.Stop();
  ExpectNoComplaints(storescp_);
}

TEST_F(StoreToStorescp, ImplicitOnly) {
  LogCapture log;
  PDU_Service pdu;
  EXPECT_EQ(Store({"+xi"}, pdu), 0);
  std::string syntax;
  // The request holds a single presentation context, whose ID is 1.
  pdu.GetTransferSyntax(1, syntax);
  EXPECT_EQ(syntax, "1.2.840.10008.1.2");
  storescp_.Stop();
  ExpectNoComplaints(storescp_);
}

TEST_F(StoreToStorescp, AbortAfterTheObject) {
  LogCapture log;
  PDU_Service pdu;
  // -1 comes from ReadRSP: the object was written in full, otherwise Store() would give -15, and
  // the abort came in place of the response.
  EXPECT_EQ(Store({"--abort-after"}, pdu), -1);
  EXPECT_TRUE(log.Contains("WARNING, PDU_Service::Read Abort-RQ"));
  EXPECT_TRUE(log.Contains("ERROR, CStore::ReadRSP, PDU->Read DCO failed"));
}

}  // namespace
}  // namespace vrk
