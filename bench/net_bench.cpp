// The hot paths of the network layer: a data set sent as P-DATA-TF PDUs and collected
// again, through channels in memory; and one C-ECHO round trip between our requestor
// and our acceptor on loopback (with Nagle's algorithm or delayed acknowledgements in
// the way, this takes about 40 ms instead of tens of microseconds).
#include <benchmark/benchmark.h>

#include <future>

#include "net/dimse_c.h"
#include "net/pdu_service.h"
#include "net/socket.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::unique_ptr<vrk::PDU_Service> Established(Bytes input = {}) {
  auto pdu = std::make_unique<vrk::PDU_Service>(std::make_unique<vrk::MemoryChannel>(std::move(input), 65536));
  vrk::PresentationContextAccept context;
  context.presentationContextID = 1;
  context.result = 0;
  context.SetTransferSyntax("1.2.840.10008.1.2.1");
  pdu->acceptedContexts.push_back(context);
  pdu->pdata.presentationContextID = 1;
  return pdu;
}

vrk::DcmObj DataSet(size_t bytes) {
  vrk::DcmObj data;
  data.explicitVR = true;
  data.transferSyntax = "1.2.840.10008.1.2.1";
  Bytes pixels(bytes, 0x5A);
  data.Append(vrk::DcmTag(0x7FE0, 0x0010, static_cast<uint32_t>(bytes), pixels.data(), "OW"));
  return data;
}

void BM_SendDataSet(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  vrk::DcmObj data = DataSet(bytes);
  for (auto _ : state) {
    auto pdu = Established();
    pdu->Write(data, "", 0);
    benchmark::DoNotOptimize(pdu->Link().Channel());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SendDataSet)->Arg(512 * 1024)->Arg(32 << 20);

void BM_ReceiveDataSet(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  vrk::DcmObj data = DataSet(bytes);
  auto writer = Established();
  writer->Write(data, "", 0);
  const Bytes wire = static_cast<vrk::MemoryChannel*>(writer->Link().Channel())->Sent();
  for (auto _ : state) {
    auto reader = Established(wire);
    vrk::DcmObj received;
    if (!reader->Read(received)) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReceiveDataSet)->Arg(512 * 1024)->Arg(32 << 20);

// The baseline of this machine: one copy of the data set into memory just allocated
// (fresh pages cost a fault each; on some virtual machines that dominates).
void BM_CopyIntoFreshMemory(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  const Bytes source(bytes, 0x5A);
  for (auto _ : state) {
    Bytes copy(source.begin(), source.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_CopyIntoFreshMemory)->Arg(512 * 1024)->Arg(32 << 20);

void BM_EchoRoundTripOnLoopback(benchmark::State& state) {
  vrk::Socket listener;
  listener.ListenEphemeral("127.0.0.1");
  auto server = std::async(std::launch::async, [&] {
    if (!listener.Accept()) return;
    vrk::PDU_Service acceptor;
    if (!acceptor.Multiplex(listener.ReleaseConnection())) return;
    vrk::DcmObj command;
    while (acceptor.Read(command) && vrk::CEcho::WriteRSP(&acceptor, &command)) {
    }
  });
  vrk::PDU_Service requestor;
  vrk::PresentationContext context;
  context.SetAbstractSyntax("1.2.840.10008.1.1");
  context.AddTransferSyntax("1.2.840.10008.1.2");
  requestor.assocRQ.AddPresentationContext(context);
  if (!requestor.Connect("127.0.0.1", std::to_string(listener.LocalPort()))) state.SkipWithError("no association");
  for (auto _ : state) {
    if (!vrk::CEcho::WriteRQ(&requestor, "1.2.840.10008.1.1") || !vrk::CEcho::ReadRSP(&requestor))
      state.SkipWithError("echo failed");
  }
  requestor.Close();
  server.get();
}
BENCHMARK(BM_EchoRoundTripOnLoopback)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
