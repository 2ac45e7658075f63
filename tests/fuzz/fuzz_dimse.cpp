// Fuzz target: DIMSE messages. Selector 0 reads the bytes as a command set and hands it
// to every request reader; the others feed them, as P-DATA-TF PDUs read in small
// pieces, to an established association that reads messages and answers them as our
// providers do.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/buf_data.h"
#include "net/dimse_c.h"
#include "net/dimse_n.h"
#include "net/pdu_service.h"

namespace {

using Bytes = std::vector<uint8_t>;

// No association stands behind the command here: each request reader gets a null service and,
// where it takes one, a null data set.
void CommandSet(const Bytes& bytes) {
  vrk::DcmObj command;
  vrk::BufData in;
  in.ms.bytes = bytes;
  if (!in.ReadDataSet(command)) return;
  vrk::CEcho::ReadRQ(nullptr, &command);
  vrk::CFind::ReadRQ(nullptr, &command, nullptr);
  vrk::CMove::ReadRQ(nullptr, &command, nullptr);
  vrk::CStore::ReadRQ(nullptr, &command, nullptr);
  std::vector<std::string> lines;
  command.Dump(lines, 0);
}

// The selector also sets the size of the pieces, from 1 to 37 bytes, so PDU and element headers
// are cut at varying places: selector 38 gives 1 + 38 % 37 = 2 bytes.
void Association(const Bytes& bytes, uint8_t selector) {
  vrk::PDU_Service pdu(std::make_unique<vrk::MemoryChannel>(bytes, 1 + selector % 37));
  pdu.pdata.maxDataSetBytes = 1 << 20;
  // The contexts are put in place as accepted (result 0) without any negotiation. The context ID
  // named in the input thus chooses between implicit VR (1) and explicit VR little endian (3).
  for (uint8_t id : {1, 3}) {
    vrk::PresentationContextAccept context;
    context.presentationContextID = id;
    context.result = 0;
    context.SetAbstractSyntax("1.2.840.10008.5.1.4.1.1.2");
    context.SetTransferSyntax(id == 1 ? "1.2.840.10008.1.2" : "1.2.840.10008.1.2.1");
    pdu.acceptedContexts.push_back(context);
  }
  for (int messages = 0; messages < 64; ++messages) {
    vrk::DcmObj command, dataSet;
    if (!pdu.Read(command)) return;
    switch (command.GetUS(0x0000, 0x0100)) {
      case vrk::kCEchoRQ: vrk::CEcho::WriteRSP(&pdu, &command); break;
      case vrk::kCFindRQ:
        if (vrk::CFind::ReadRQ(&pdu, &command, &dataSet)) vrk::CFind::WriteRSP(&pdu, &command, &dataSet, 0xFF00);
        break;
      case vrk::kCMoveRQ:
        if (vrk::CMove::ReadRQ(&pdu, &command, &dataSet)) vrk::CMove::WriteRSP(&pdu, &command, 0, {});
        break;
      case vrk::kCStoreRQ:
        if (vrk::CStore::ReadRQ(&pdu, &command, &dataSet)) vrk::CStore::WriteRSP(&pdu, &command, 0);
        break;
      // Any other command field, known or not, is read as an N-service response. 0x0101 is the
      // standard's value for a message without a data set.
      default: {
        vrk::NCommand n;
        n.CommandField = command.GetUS(0x0000, 0x0100);
        n.CommandDataSetType = 0x0101;
        std::string uid;
        vrk::ReadNRSP(n, &pdu, &dataSet, uid);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Bytes rest(data + 1, data + size);
  // The whole byte is passed on, not just its remainder: 6 gives 6 % 4 = 2, an association, read 7
  // bytes at a time.
  if (data[0] % 4 == 0) CommandSet(rest);
  else Association(rest, data[0]);
  return 0;
}
