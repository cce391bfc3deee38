/*
 * Implements the file helpers on POSIX calls, each returning false on any failed step. Writers
 * loop on write() until every byte is out. The helpers that create private files and folders use
 * mode 0600 or 0700 and refuse a symbolic link at the final path component.
 */
#include "os/files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::os {

namespace fs = std::filesystem;

bool CreateDirectoryOnce(const fs::path& path) {
  // Fails when the folder already exists, so true means this call created it.
  return ::mkdir(path.c_str(), 0755) == 0;
}

bool QueryFileSize(const fs::path& path, uint64_t* size) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  *size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  return true;
}

bool DeleteFileAt(const fs::path& path) {
  return ::unlink(path.c_str()) == 0;
}

bool MoveFileTo(const fs::path& from, const fs::path& to) {
  // RENAME_NOREPLACE makes the move fail when the target exists instead of overwriting it.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool AppendToSharedFile(const fs::path& path, std::string_view bytes) {
  // O_APPEND puts each write at the current end even while other processes append to the same
  // file.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A zero-byte write counts as failure, so the loop cannot spin.
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return ok;
}

bool EnsurePrivateDirectory(const fs::path& path) {
  // An existing folder is accepted here and checked through the descriptor below.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // O_NOFOLLOW: a planted link to a folder is refused, not followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok =
      ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return ok;
}

bool CreateAdminOnlyDirectory(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  struct stat st {};
  // An existing entry is accepted only when lstat shows a real folder; its owner and mode are not
  // checked.
  return errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReplaceFileContents(const fs::path& path, std::string_view bytes) {
  // The temporary file sits beside the target, so rename replaces the target in one step on the
  // same file system.
  const fs::path temp = path.string() + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // fsync and close run even after a failed write; the new contents reach the disk before rename,
  // and any failure falls through to unlink.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

NewFileResult WritePrivateFile(const fs::path& path, std::string_view bytes) {
  // O_EXCL makes an existing file report kExists and leaves it untouched.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? NewFileResult::kExists : NewFileResult::kFailed;
  bool ok = ::fchmod(fd, 0600) == 0;  // whatever the umask left
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  // A partly written file is removed on failure.
  if (!ok) ::unlink(path.c_str());
  return ok ? NewFileResult::kWritten : NewFileResult::kFailed;
}

}  // namespace tavrel::os
