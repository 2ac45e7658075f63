#pragma once
// Move Study's work on the ticked studies without the window: retrieving a node's
// studies into our listener, sending listed local studies to a node, and the wait for
// what the network brings. All of it runs on the window's thread; the wait and the
// pacer of a send let the thread's event loop run, so that the window paints and takes
// Abort! meanwhile.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "studydb/study_tree.h"
#include "workstation/study_sender.h"

namespace vrk {

// Runs the thread's event loop in slices of at most 50 ms until `done` holds; false
// when `aborted` says so first or `bound` has passed.
bool WaitInEventLoop(std::chrono::milliseconds bound, const std::function<bool()>& done,
                     const std::function<bool()>& aborted);

// Starts one retrieval of each study (a STUDY-level C-MOVE of MoveThread, at most six at
// once) from the node into the target's calling AE title, our listener. Empty UIDs are
// passed over.
void RetrieveStudies(const std::vector<std::string>& studyInstanceUIDs, const SendTarget& node);

// Sends a listed study: a copy of its texts with the series and files the database
// lists now, paced by `pacer`. Logs "INFO, MvStudyBtnClick, <name> sent correctly" or
// the error with how many objects arrived, whatever the log level; returns the status
// text (SendReport).
std::string SendListedStudy(const DCMStudy& listed, const SendTarget& target, const SendPacer& pacer);

}  // namespace vrk
