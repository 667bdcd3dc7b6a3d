// The file one output is written into until it is complete, made so that nothing another
// user plants in the output folder can redirect it: an unnamed file in the folder
// (O_TMPFILE) where the file system allows it, else a hidden name nobody can guess,
// created with O_EXCL|O_NOFOLLOW. The muxer writes through an I/O context of our own on
// that descriptor, never through a URL. Publishing gives the written file its name
// without ever replacing one; a file never published leaves nothing behind.
#pragma once

#include <sys/types.h>

#include <string>

#include "engine/output/output_name.h"

extern "C" {
#include <libavformat/avio.h>
}

namespace tovanta {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the file in folder (mode 0600 until it is published). 0, or the errno of
  // the failed step.
  int Create(const std::string& folder, const NamedTemporaryChoice& choice = {});
  // The muxer's I/O context (null before Create and after FinishWriting).
  AVIOContext* Io() const { return m_io; }
  // Writes out what the context still buffers and frees it. 0, or the library's error
  // of the first write that failed.
  int FinishWriting();
  // Gives the file the first free name by the free-name rule from requested (past the
  // names alsoTaken tells), with the mode a new file gets under the process's umask.
  // *published gets the name. 0, or the errno of the failed step (the file is then still
  // unpublished).
  int Publish(const std::string& requested, std::string* published, const NameTest& alsoTaken = nullptr);
  // Gives the file exactly that name, never another: EEXIST (the file still unpublished)
  // when something is there already, as another converter's output of the same source.
  int PublishExactly(const std::string& name);
  // The descriptor the file is written through (-1 before Create and once published).
  int Descriptor() const { return m_fd; }
  // The hidden name the file is written under ("" for an unnamed file).
  const std::string& TemporaryName() const { return m_temporaryName; }
  bool Unnamed() const { return m_fd >= 0 && m_temporaryName.empty(); }

 private:
  // Removes the temporary's name where it still names our file.
  void RemoveTemporaryName();
  // True when name in the folder is our file (not whatever someone put in its place).
  bool NamesOurFile(const std::string& name) const;
  // Links the file under name, never replacing one: 0, EEXIST when taken, else the errno.
  int LinkAs(const std::string& name);
  // Publishes under name (with the new file's mode): 0, EEXIST when taken, else the errno.
  int PublishAs(const std::string& name);
  static int WritePacket(void* opaque, uint8_t* data, int size);
  static int64_t Seek(void* opaque, int64_t offset, int whence);

  int m_dirFd = -1;
  int m_fd = -1;
  dev_t m_dev = 0;
  ino_t m_ino = 0;
  std::string m_folder;
  std::string m_temporaryName;  // bare name in the folder; "" for an unnamed file
  AVIOContext* m_io = nullptr;
  bool m_published = false;
};

// The mode a new file gets under the process's umask (0666 less the umask).
mode_t NewFileMode();

}  // namespace tovanta
