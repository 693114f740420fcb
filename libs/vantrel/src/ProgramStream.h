// Stream type detection and the program-stream demultiplexer: one scan per
// file records where the payload of every packet of video stream 0xE0 and
// audio stream 0xC0 lies; each stream is then offered as a contiguous
// elementary stream through BitReadFn/BitSeekFn-shaped procedures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "BitReader.h"
#include "FileCache.h"
#include "Progress.h"
#include "vantrel.h"

namespace ts {

// One packet payload: where it lies in the file and where it starts in the
// elementary stream. Its length is the next entry's start minus this one's.
struct PacketEntry {
  uint64_t offset;  // payload byte offset in the file
  uint64_t start;   // bytes of the stream before this payload
};

struct PacketList {
  std::vector<PacketEntry> entries;
  uint64_t total = 0;  // payload bytes of the whole stream

  void append(uint64_t offset, uint64_t length) {
    entries.push_back({offset, total});
    total += length;
  }
  uint64_t length(size_t i) const { return (i + 1 < entries.size() ? entries[i + 1].start : total) - entries[i].start; }
};

// What the packet cache keeps per file.
struct ProgramIndex {
  PacketList video;
  PacketList audio;
};

// Read position of one elementary-stream view.
struct PacketView {
  const PacketList* list = nullptr;
  size_t current = 0;     // current entry
  uint64_t within = 0;    // offset within the current entry
  uint64_t position = 0;  // bytes delivered or sought to
  bool end = false;
};

struct ProgramStream {
  FILE* file = nullptr;
  BitReader* reader = nullptr;  // over the file, end value 0x1B9
  ProgramIndex index;
  PacketView video;
  PacketView audio;
  int64_t fileSize = 0;
};

// Examines the first bytes of a file (see MPEGStreamType).
MPEGStreamType StreamTypeOf(const char* fileName);

// Null when the file is no program stream, cannot be opened, the scan was
// cancelled or refused (nested inside another scan's progress), or memory is short.
ProgramStream* ps_open(const char* fileName, OpenProgressProc progress, int32_t userValue);
void ps_close(ProgramStream* ps);

// BitReadFn / BitSeekFn shapes; `ps` is the ProgramStream.
size_t ps_video_read(void* ps, void* dst, size_t size);
int ps_video_seek(void* ps, int64_t offset, int whence);
size_t ps_audio_read(void* ps, void* dst, size_t size);
int ps_audio_seek(void* ps, int64_t offset, int whence);
int64_t ps_video_size(const ProgramStream* ps);
int64_t ps_audio_size(const ProgramStream* ps);

// The scan over any byte source (the fuzz target drives it directly).
// False when cancelled.
bool ps_scan_reader(BitReader* reader, ProgramIndex& out, ScanProgress* progress);

// Drops the packet cache (tests).
void ps_cache_clear();

}  // namespace ts
