#pragma once
// Patient data stays with the account that runs the program: the database folder is
// 0700 and its files 0600, whatever the umask or an older installation left.
#include <string>

namespace vrk {

// Makes the folder and its missing parents (0700), and takes the group's and others'
// rights off it when it belongs to us. True when the folder exists afterwards.
bool PrepareOwnerOnlyFolder(const std::string& folder);

// Creates an empty file with mode 0600 when nothing stands at the path, without ever
// holding a descriptor on the path itself. A symbolic link at the path is never
// followed. True when a regular file stands there afterwards.
bool CreateOwnerOnlyFile(const std::string& path);

// Takes the group's and others' rights off a regular file of ours, when there is one;
// a symbolic link is left alone. Works by name and never opens the file, so it is safe
// on a database or a companion that a connection holds locks on.
void RestrictToOwner(const std::string& path);

}  // namespace vrk
