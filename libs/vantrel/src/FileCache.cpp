/*
 * Turns a file's status into a comparable record, so that a stored index can be tied to one state
 * of one file. identity_fill takes the record and identity_match takes a fresh one to compare
 * field by field.
 */
#include "FileCache.h"

#include <sys/stat.h>

namespace ts {

namespace {

bool Status(const char* name, FileIdentity& out) {
  if (!name) return false;
  struct stat st {};
  if (::stat(name, &st) != 0) return false;
  out.device = static_cast<uint64_t>(st.st_dev);
  out.inode = static_cast<uint64_t>(st.st_ino);
  out.size = static_cast<int64_t>(st.st_size);
  out.mtimeSec = static_cast<int64_t>(st.st_mtim.tv_sec);
  out.mtimeNsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
  return true;
}

}  // namespace

bool identity_fill(FileIdentity& id, const char* name) {
  FileIdentity now;
  if (!Status(name, now)) return false;
  now.name = name;
  now.valid = true;
  id = std::move(now);
  return true;
}

bool identity_match(const FileIdentity& id, const char* name) {
  // Comparing names first spares a stat call for slots that hold other files.
  if (!id.valid || !name || id.name != name) return false;
  FileIdentity now;
  if (!Status(name, now)) return false;
  return now.device == id.device && now.inode == id.inode && now.size == id.size && now.mtimeSec == id.mtimeSec &&
         now.mtimeNsec == id.mtimeNsec;
}

}  // namespace ts
