// Whole-file XPM calls: libXpm parses and writes the text and its colour-table
// form; the conversion to and from 24-bit pictures is ours.
#include "pictoll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/xpm.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "PictLimits.h"
#include "XpmColor.h"
#include "XpmHeader.h"

namespace ts::pictoll {
namespace {

constexpr uint64_t kMaxXpmFileBytes = uint64_t{1} << 30;

// libXpm's pixel characters, 92 of them.
constexpr char kPixelChars[] =
    " .XoO+@#$%&*=-;:>,<1234567890qwertyuipasdfghjklzxcvbnmMNBVCZASDFGHJKLPIUYTREWQ!~^/()_`'][{}|";
static_assert(sizeof(kPixelChars) - 1 == 92);

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

struct ImageGuard {
  XpmImage* image;
  ~ImageGuard() { XpmFreeXpmImage(image); }
};

int ReadWhole(int fd, std::string& data) {
  struct stat st;
  if (fstat(fd, &st) != 0) return XpmOpenFailed;
  if (S_ISREG(st.st_mode) && uint64_t(st.st_size) > kMaxXpmFileBytes) return XpmNoMemory;
  char buf[65536];
  off_t at = 0;
  for (;;) {
    const ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return XpmOpenFailed;
    if (n == 0) return XpmSuccess;
    if (data.size() + size_t(n) > kMaxXpmFileBytes) return XpmNoMemory;
    data.append(buf, size_t(n));
    at += n;
  }
}

// The keys tried for a colour, in order; the first one whose text parses wins.
bool ResolveColor(const XpmColor& entry, uint32_t& rgb) {
  for (const char* text : {entry.c_color, entry.g_color, entry.g4_color, entry.m_color})
    if (text && ParseXpmColor(text, rgb)) return true;
  return false;
}

// A C identifier for the array in the written file, from the file's base name as
// libXpm's own file writer makes it ("icon.xpm" -> "icon_xpm").
std::string ArrayName(const char* fileName) {
  const char* base = std::strrchr(fileName, '/');
  base = base ? base + 1 : fileName;
  std::string name;
  if (*base == '\0' || (*base >= '0' && *base <= '9')) name.push_back('_');
  for (const char* p = base; *p; ++p) {
    const char c = *p;
    const bool ident = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name.push_back(ident ? c : '_');
  }
  return name;
}

int WriteFile(const char* fileName, const std::string& text) {
  FILE* f = std::fopen(fileName, "wb");
  if (!f) return XpmOpenFailed;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const bool closed = std::fclose(f) == 0;
  return written && closed ? XpmSuccess : XpmOpenFailed;
}

int Read(const char* fileName, XpmPicture* pic, size_t capacity) {
  if (!fileName) return XpmOpenFailed;
  if (!pic) return XpmFileInvalid;
  Fd file;
  file.fd = open(fileName, O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) return XpmOpenFailed;
  std::string data;
  if (int st = ReadWhole(file.fd, data); st != XpmSuccess) return st;
  if (int st = CheckXpmValues(data); st != XpmSuccess) return st;

  // libXpm reads the file we checked, through our descriptor: the name cannot
  // change under us, and libXpm's decompression by file suffix never applies.
  const std::string viaFd = "/proc/self/fd/" + std::to_string(file.fd);
  XpmImage image{};
  const int status = XpmReadFileToXpmImage(viaFd.c_str(), &image, nullptr);
  if (status != XpmSuccess) return status;
  ImageGuard guard{&image};
  if (image.width > INT32_MAX || image.height > INT32_MAX || image.ncolors > INT32_MAX) return XpmNoMemory;

  if (!pic->pixels) {
    pic->width = int32_t(image.width);
    pic->height = int32_t(image.height);
    pic->ncolors = int32_t(image.ncolors);
    return XpmSuccess;
  }

  const uint64_t count = uint64_t{image.width} * image.height;
  if (count * 3 > kMaxPictureBytes || count * 3 > capacity) return XpmNoMemory;
  std::vector<uint32_t> rgb(image.ncolors);
  for (unsigned i = 0; i < image.ncolors; ++i)
    if (!ResolveColor(image.colorTable[i], rgb[i])) return XpmColorFailed;

  uint8_t* out = pic->pixels;
  for (uint64_t i = 0; i < count; ++i) {
    const unsigned index = image.data[i];
    if (index >= image.ncolors) return XpmFileInvalid;
    const uint32_t c = rgb[index];
    *out++ = uint8_t(c);
    *out++ = uint8_t(c >> 8);
    *out++ = uint8_t(c >> 16);
  }
  pic->width = int32_t(image.width);
  pic->height = int32_t(image.height);
  pic->ncolors = int32_t(image.ncolors);
  return XpmSuccess;
}

int Write(const char* fileName, const XpmPicture* pic) {
  if (!fileName || !pic || !pic->pixels || pic->width <= 0 || pic->height <= 0) return 1;
  const uint64_t count = uint64_t(pic->width) * uint64_t(pic->height);
  if (count * 3 > kMaxPictureBytes) return XpmNoMemory;

  // Colours in order of first appearance, found through a hash map.
  std::vector<unsigned> indexes(count);
  std::vector<uint32_t> colors;
  std::unordered_map<uint32_t, unsigned> known;
  const uint8_t* px = pic->pixels;
  for (uint64_t i = 0; i < count; ++i, px += 3) {
    const uint32_t value = uint32_t(px[2]) | uint32_t(px[1]) << 8 | uint32_t(px[0]) << 16;
    auto [it, added] = known.try_emplace(value, unsigned(colors.size()));
    if (added) colors.push_back(value);
    indexes[i] = it->second;
  }

  unsigned cpp = 1;
  for (uint64_t reach = 92; reach < colors.size(); reach *= 92) ++cpp;

  std::vector<std::string> codes(colors.size()), texts(colors.size());
  std::vector<XpmColor> table(colors.size());
  for (size_t i = 0; i < colors.size(); ++i) {
    size_t v = i;
    for (unsigned d = 0; d < cpp; ++d, v /= 92) codes[i].push_back(kPixelChars[v % 92]);
    char hex[16];
    const uint32_t c = colors[i];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, c >> 16);
    texts[i] = hex;
    table[i] = XpmColor{};
    table[i].string = codes[i].data();
    table[i].c_color = texts[i].data();
  }

  XpmImage image{};
  image.width = unsigned(pic->width);
  image.height = unsigned(pic->height);
  image.cpp = cpp;
  image.ncolors = unsigned(colors.size());
  image.colorTable = table.data();
  image.data = indexes.data();

  // libXpm builds the lines; we frame and write them as its file writer does, so
  // that a full disk is noticed and a ".gz" name is never piped through a compressor.
  char** lines = nullptr;
  const int status = XpmCreateDataFromXpmImage(&lines, &image, nullptr);
  if (status != XpmSuccess) return status;
  std::unique_ptr<char*, void (*)(char**)> owned(lines, [](char** l) { XpmFree(l); });
  const size_t lineCount = 1 + size_t(image.ncolors) + image.height;
  std::string text = "/* XPM */\nstatic char * " + ArrayName(fileName) + "[] = {\n";
  for (size_t i = 0; i < lineCount; ++i) {
    text += '"';
    text += lines[i];
    text += i + 1 < lineCount ? "\",\n" : "\"};\n";
  }
  return WriteFile(fileName, text);
}

}  // namespace
}  // namespace ts::pictoll

extern "C" {

int32_t ReadXpm(const char* fileName, XpmPicture* picture, size_t capacity) {
  try {
    return ts::pictoll::Read(fileName, picture, capacity);
  } catch (...) {
    return XpmNoMemory;
  }
}

int32_t WriteXpm(const char* fileName, const XpmPicture* picture) {
  try {
    return ts::pictoll::Write(fileName, picture);
  } catch (...) {
    return XpmNoMemory;
  }
}

}  // extern "C"
