#pragma once
// One connection to the study database that stays open while the program runs. In
// write-ahead logging SQLite checkpoints and removes the log when the last connection
// to a file closes, so a program whose operations each open and close a connection of
// their own would rebuild the log for every one of them; with this connection open,
// the log stays in place between operations and opening a connection costs little.
namespace vrk {

// Opens the keeping connection on the study database of the current program folder,
// when it is not open there already, and switches a database made before write-ahead
// logging to it. Cheap when nothing changed; callable from any thread. False when the
// database cannot be opened (the operations then open their own as before).
bool KeepStudyDatabaseOpen();

// Closes the keeping connection (at shutdown, once the workers have ended).
void ReleaseStudyDatabase();

}  // namespace vrk
