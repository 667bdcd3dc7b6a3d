#include "engine/output/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "engine/output/output_name.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace tovanta {

namespace {
// The muxer's write buffer, written out whole: what the library's own file output uses
// (without the minimum the muxer would write out every packet on its own).
constexpr int kBufferSize = 262144;
// Names tried before the file fails: taken ones are skipped (a planted link or FIFO).
constexpr int kNameAttempts = 100;

std::string ProcFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Linking an unnamed file goes through /proc/self/fd, which must show this very file.
bool ProcShowsFile(int fd) {
  struct stat viaProc, direct;
  return stat(ProcFdPath(fd).c_str(), &viaProc) == 0 && fstat(fd, &direct) == 0 && viaProc.st_dev == direct.st_dev &&
         viaProc.st_ino == direct.st_ino;
}

// The file name part of path.
std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

mode_t NewFileMode() {
  // The kernel shows the umask without changing it; umask() itself can only be read by
  // setting it, for a moment, for every thread of the process.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) == 0) return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  const mode_t mask = umask(022);
  umask(mask);
  return 0666 & ~mask;
}

OutputFile::~OutputFile() {
  if (m_io) {
    av_freep(&m_io->buffer);
    avio_context_free(&m_io);
  }
  if (!m_published) RemoveTemporaryName();
  if (m_fd >= 0) close(m_fd);
  if (m_dirFd >= 0) close(m_dirFd);
}

int OutputFile::Create(const std::string& folder, const NamedTemporaryChoice& choice) {
  m_folder = folder;
  m_dirFd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (m_dirFd < 0) return errno;
  if (!choice.force) {
    // An unnamed file has no name to plant anything at, and a crash leaves nothing.
    m_fd = openat(m_dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (m_fd >= 0 && !ProcShowsFile(m_fd)) {
      close(m_fd);  // it could never be given a name
      m_fd = -1;
    } else if (m_fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return errno;  // the folder's own fault (rights, a read-only mount, no space)
    }
  }
  for (int attempt = 0; m_fd < 0; ++attempt) {
    if (attempt == kNameAttempts) return EEXIST;
    std::string name = choice.names ? choice.names(attempt) : UnguessableTemporaryName();
    // Never through a link, never into anything that exists (a planted FIFO or file).
    m_fd = openat(m_dirFd, name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
    if (m_fd >= 0) {
      m_temporaryName = std::move(name);
    } else if (errno != EEXIST) {
      return errno;
    }
  }
  struct stat st;
  if (fstat(m_fd, &st) != 0) return errno;
  m_dev = st.st_dev;
  m_ino = st.st_ino;

  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  if (!buffer) return ENOMEM;
  m_io = avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &OutputFile::WritePacket, &OutputFile::Seek);
  if (!m_io) {
    av_free(buffer);
    return ENOMEM;
  }
  m_io->min_packet_size = kBufferSize;
  return 0;
}

int OutputFile::WritePacket(void* opaque, uint8_t* data, int size) {
  auto* self = static_cast<OutputFile*>(opaque);
  int done = 0;
  while (done < size) {
    const ssize_t n = write(self->m_fd, data + done, static_cast<size_t>(size - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return AVERROR(errno);  // a full disk, a file-size limit, an I/O error
    }
    done += static_cast<int>(n);
  }
  return size;
}

int64_t OutputFile::Seek(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<OutputFile*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat st;
    return fstat(self->m_fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
  }
  const off_t at = lseek(self->m_fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

int OutputFile::FinishWriting() {
  if (!m_io) return 0;
  avio_flush(m_io);
  const int err = m_io->error;
  av_freep(&m_io->buffer);
  avio_context_free(&m_io);
  return err < 0 ? err : 0;
}

bool OutputFile::NamesOurFile(const std::string& name) const {
  struct stat st;
  return fstatat(m_dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == m_dev && st.st_ino == m_ino;
}

void OutputFile::RemoveTemporaryName() {
  // In a folder others may write to, the name may have been replaced meanwhile: only
  // our own file goes.
  if (m_dirFd >= 0 && !m_temporaryName.empty() && NamesOurFile(m_temporaryName))
    unlinkat(m_dirFd, m_temporaryName.c_str(), 0);
  m_temporaryName.clear();
}

int OutputFile::LinkAs(const std::string& name) {
  // The descriptor's own file gets the name, whatever its temporary name now holds; a
  // link never replaces a name.
  if (linkat(AT_FDCWD, ProcFdPath(m_fd).c_str(), m_dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  int err = errno;
  if (err == EEXIST || m_temporaryName.empty()) return err;
  if (err != EPERM && err != EOPNOTSUPP && err != EMLINK && err != ENOENT && err != EXDEV) return err;
  // A file system without hard links: the temporary is renamed, never onto a name.
  if (!NamesOurFile(m_temporaryName)) return ENOENT;
  if (renameat2(m_dirFd, m_temporaryName.c_str(), m_dirFd, name.c_str(), RENAME_NOREPLACE) != 0) return errno;
  m_temporaryName.clear();
  return 0;
}

int OutputFile::Publish(const std::string& requested, std::string* published, const NameTest& alsoTaken) {
  if (m_fd < 0) return EBADF;
  // Another program may take the chosen name at any moment: try the next free one then.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string name = ChooseFreeOutputName(requested, alsoTaken);
    const int err = PublishAs(name);
    if (err == EEXIST) continue;
    if (err != 0) return err;
    *published = name;
    return 0;
  }
  return EEXIST;
}

int OutputFile::PublishExactly(const std::string& name) {
  if (m_fd < 0) return EBADF;
  return PublishAs(name);
}

int OutputFile::PublishAs(const std::string& name) {
  // Private until it is whole; then the mode any new file of the user gets.
  if (fchmod(m_fd, NewFileMode()) != 0) return errno;
  const int err = LinkAs(NameOf(name));
  if (err != 0) return err;
  m_published = true;
  RemoveTemporaryName();
  const int closed = close(m_fd);
  m_fd = -1;
  if (closed != 0) {
    // What the system could not write out after all: the file is not whole.
    const int closeErr = errno;
    m_published = false;
    m_temporaryName = NameOf(name);
    RemoveTemporaryName();
    return closeErr;
  }
  return 0;
}

}  // namespace tovanta
