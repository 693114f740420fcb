// File table and text files: every file is opened through here and gets a small id, so error
// scopes can close what they opened and error messages can name the last file handled.
// Sizes and positions are 64-bit.
#pragma once

#include <cstdint>
#include <string>

#include "core/ErrMon.h"

namespace ts {

constexpr int32_t F_MAX_FILES = 64;
// FSize / FPos of an id that is not open (never a size or position).
constexpr int64_t F_UNKNOWN_ID = -1;

// Open flags (bits); F_CREATE wins over F_APPEND.
constexpr int32_t F_READONLY = 1;
constexpr int32_t F_WRITEONLY = 2;
constexpr int32_t F_CREATE = 4;
constexpr int32_t F_APPEND = 8;

int32_t FOpen(int32_t& id, const std::string& name,
              int32_t flags);                            // open a binary file; status, error (6, 1/2/5/7/11)
int32_t FRead(int32_t id, void* buffer, int64_t count);  // read exactly count bytes; error (6, 3) when short
bool FReadPart(int32_t id, void* buffer, int64_t count,
               int64_t& done);                                  // read up to count; true when all came; no error set
int32_t FWrite(int32_t id, const void* buffer, int64_t count);  // write count bytes; error (6, 4)
int32_t FSeek(int32_t id, int64_t position);                    // move to a byte position from the start; error (6, 5)
int64_t FSize(int32_t id);                 // size in bytes, F_UNKNOWN_ID for an id that is not open
int64_t FPos(int32_t id);                  // current position, F_UNKNOWN_ID for an id that is not open
void FClose(int32_t id);                   // close and drop the entry; warning (6, 8) when the close fails
int32_t FDelete(const std::string& name);  // delete a file (a missing file is no error); error (6, 6)
int32_t FRename(const std::string& oldName, const std::string& newName);  // rename, never replacing; error (6, 10)
double FSizeByName(const std::string& name);  // size of a file by name, 0 when it is not a readable regular file
int32_t TXTOpen(int32_t& id, const std::string& name,
                int32_t flags);                         // open a text file (read, or F_CREATE / F_APPEND to write)
int32_t TXTWrite(int32_t id, const std::string& text);  // write the text and CR LF; error (6, 4)
bool TXTReadLn(int32_t id, std::string& line);  // next line without its LF / CR LF; false at the end or on failure
void TXTClose(int32_t id);                      // close a text file; warning (6, 8) when the close fails
int32_t FOpenCount();                           // number of open files
int32_t FFind(int32_t id);                      // table index of the id, or NOT_FOUND
int32_t FFileId(int32_t index);                 // id at a table index, or NOT_FOUND
std::string FFileName(int32_t index);           // name at a table index
bool FIsText(int32_t index);                    // entry at that index is a text file
// Id the next open will get; ids only grow, so an error scope keeps it as its file mark.
int32_t FMark();
void FCloseAbove(int32_t mark);  // close every open file whose id is at or above the mark, last first
const std::string& FLastName();  // name given to the last open, create, append, delete or rename
void FSetLastName(const std::string& name);
// Total and free space (for the caller) of the file system holding `root`, in kilobytes.
void DiskSpace(const std::string& root, int64_t& total, int64_t& free);

}  // namespace ts
