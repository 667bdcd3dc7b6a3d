// Whole folders: the media files under a folder, found by what they hold, each with the
// folder it lies in relative to the one added (its output goes into the same subfolder
// of the output folder, so equal names from different folders never meet).
#pragma once

#include <string>
#include <vector>

#include "engine/job_record.h"

namespace tovanta {

struct FoundFile {
  std::string path;       // the folder as given, then the path below it ("Music/x/a.mp3")
  std::string subfolder;  // its folder relative to the added one: "" at the top, "x" or "x/y" below
  ProbeResult probe;      // what the probe found in it (always kProbeOk here)
};

// The files under 'folder' that the probe takes as media (their names do not matter: a
// song named .txt is found, a text named .mp4 is not), in name order (byte order of each
// folder's names, a folder's files and subfolders sorted together, depth first).
// Skipped: names that begin with a dot (hidden files and folders), anything that is not
// a regular file (FIFOs, devices, sockets are never opened), folders that cannot be
// read, and links to folders (never entered, so no loop of links can arise; what they
// point to inside the tree is found where it really lies). A link to a file is found
// only when the file lies inside the folder (a link planted in a shared folder cannot
// make us read a file outside it), and a file reached twice is listed once. At most
// 'limit' files are listed. The probe runs on up to 'probeThreads' threads.
std::vector<FoundFile> ScanMediaFolder(const std::string& folder, int probeThreads,
                                       const ProbePathFunction& probe = ProbeMediaPath, size_t limit = kMaxFiles + 1);

// True when the path names a folder (following a link).
bool IsFolder(const std::string& path);

}  // namespace tovanta
