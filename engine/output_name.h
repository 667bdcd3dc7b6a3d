// Output names: the free-name rule (an existing file is never overwritten) and the
// hidden temporary each output is written under until it is finished.
#pragma once

#include <string>

namespace tovanta {

// path itself when nothing exists under that name; else stem(n).ext for the first
// n = 0, 1, 2, ... that is free, each built from path (never stem(0)(0).ext).
std::string ChooseFreeOutputName(const std::string& path);

// A free hidden name in the folder of finalPath: ".tovanta-<pid>-<n>.part", n counting
// up within this process. The container is still chosen from finalPath.
std::string MakeTemporaryOutputName(const std::string& finalPath);

// True when name (a bare file name) is exactly ".tovanta-<pid>-<n>.part" as
// MakeTemporaryOutputName writes it; *pid gets the process id.
bool IsTemporaryOutputName(const std::string& name, long* pid);

// Removes the temporaries in folder whose process no longer runs (a process killed
// while it wrote them). Files of running processes and other names are left alone.
void RemoveStaleTemporaries(const std::string& folder);

// The folder part of path ("." for a bare name).
std::string FolderOf(const std::string& path);

// Gives the finished temporary its final name without ever replacing a file: the first
// free name by the free-name rule from requested. *published gets the name. Returns 0,
// or the errno of the failed step (the temporary is then left where it is).
int PublishOutput(const std::string& temporary, const std::string& requested, std::string* published);

}  // namespace tovanta
