#pragma once
// `ChildThread`: the worker of one association. It negotiates the association on the
// connection the listener accepted, then reads DIMSE commands one after another and
// hands each to its provider: verification it answers itself, C-STORE, C-FIND and
// C-MOVE go to the storage, query and retrieve providers (providers.h).
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/data_set_budget.h"
#include "net/thread_group.h"

namespace vrk {

// What bounds an association of the listener.
struct AssociationLimits {
  // No PDU for this long aborts the association (and no data for this long inside one
  // ends it).
  std::chrono::milliseconds idle{std::chrono::seconds(60)};
  // The memory that the data sets being received may take, shared by the listener's
  // associations; none: no bound but a data set's own.
  std::shared_ptr<DataSetBudget> budget;
};

class ChildThread {
 public:
  // The retrieve provider's sub-associations wait at most this long for data.
  static constexpr int kMoveTimeoutSeconds = 600;

  // `handle` is the accepted connection, which the worker owns from now on;
  // `firstBytes` what the listener already read of it (the start of the association
  // request); `aeTitle` the listener's, the calling AE title of its sub-associations.
  ChildThread(int handle, std::vector<uint8_t> firstBytes, std::string aeTitle, AssociationLimits limits = {});
  ChildThread(ChildThread&& other) noexcept;
  ~ChildThread();
  ChildThread(const ChildThread&) = delete;
  ChildThread& operator=(const ChildThread&) = delete;

  void Execute(ThreadGroup::Member* member);

 private:
  int handle_;
  std::vector<uint8_t> firstBytes_;
  std::string aeTitle_;
  AssociationLimits limits_;
};

// The number of workers between their start and their end (only logged).
int ConnectedClients();

}  // namespace vrk
