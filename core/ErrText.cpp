#include "core/ErrText.h"

#include <string_view>

#include "core/Basic.h"
#include "core/ErrMon.h"

namespace ts {
namespace {

std::string U32(int32_t v) { return std::to_string(static_cast<uint32_t>(v)); }

struct Row {
  int32_t code;
  std::string_view text;
};

template <size_t N>
std::string Pick(const Row (&rows)[N], int32_t code, std::string_view other) {
  for (const Row& r : rows)
    if (r.code == code) return std::string(r.text);
  return std::string(other);
}

constexpr Row kGeneral[] = {{1, "Out of range."}, {2, "Not supported."}, {3, "Invalid variable type."}};
constexpr Row kMemory[] = {{1, "Memory allocation fault."},   {2, "Memory manager fault."},
                           {3, "Memory reallocation fault."}, {4, "Memory could not be deallocated."},
                           {5, "Invalid memory request."},    {6, "Fatal memory manager error."}};
constexpr Row kFile[] = {{3, "Cannot read from file."},    {4, "Cannot write to file."},
                         {5, "Cannot seek in file."},      {8, "Cannot close file."},
                         {9, "File not exist."},           {10, "File name change failed."},
                         {11, "Fatal file manager fault."}};
constexpr Row kImage[] = {{1, "Image format not supported."},
                          {2, "Invalid image format."},
                          {3, "Cannot decompress image data."},
                          {4, "Image header invalid."},
                          {5, "Cannot compress image data."},
                          {6, "Cannot initialize image function."},
                          {7, "Cannot initialize image compression data."},
                          {8, "Cannot open image file."},
                          {9, "Image data corrupted."},
                          {10, "Cannot realize palette."},
                          {11, "Cannot create image file."}};
constexpr Row kSound[] = {{1, "Audio conversion error."},
                          {2, "Audio conversion error (ACM)."},
                          {3, "Audio conversion error (WAVE)."},
                          {4, "Invalid audio format."}};
constexpr Row kAvi[] = {{1, "Cannot read from AVI file."},
                        {2, "Cannot write to AVI file."},
                        {3, "Cannot read audio data from AVI file."},
                        {4, "Cannot write audio data to AVI file."},
                        {5, "Cannot open AVI file."},
                        {6, "Cannot create AVI file."},
                        {7, "Cannot initialize AVI codec."},
                        {8, "AVI audio stream not valid (decompressor not found?), ignoring audio"}};
constexpr Row kMovie[] = {{1, "Invalid movie format."},
                          {2, "Cannot write to movie file."},
                          {3, "Cannot decompress movie image data."},
                          {4, "Cannot compress movie image data."},
                          {5, "Movie format not supported."},
                          {6, "Cannot open movie file."},
                          {7, "End of movie reached."},
                          {8, "Cannot create movie file."}};
constexpr Row kWav[] = {{1, "Cannot open WAV file."},
                        {2, "Cannot create WAV file."},
                        {3, "Cannot read from WAV file."},
                        {4, "Cannot write to WAV file."},
                        {5, "Cannot seek in WAV file."}};

}  // namespace

std::string ErrTextStored(int32_t category, int32_t code, const std::string& stored) {
  if (category == 0 || code == 0) return "No errors.";
  switch (category) {
    case 1:
    case 2:
    case 3: return stored;
    case 4: return Pick(kGeneral, code, "General \"GEN\" error.");
    case 5: return Pick(kMemory, code, "General memory fault.");
    case 6:
      switch (code) {
        case 1: return "Cannot open file: " + FLastName();
        case 2: return "Cannot create file: " + FLastName();
        case 6: return "Cannot delete file: " + FLastName();
        case 7: return "Cannot append to file: " + FLastName();
        default: return Pick(kFile, code, "General file handling fault.");
      }
    case 7: return Pick(kImage, code, "General image handling fault.");
    case 8: return Pick(kSound, code, "General audio handling fault.");
    case 9: return Pick(kAvi, code, "General AVI handling fault.");
    case 10: return "AVI subsystem malfunction: " + U32(code);
    case 11: return "Video For Windows malfunction: " + U32(code);
    case 12:
    case 14: return Pick(kMovie, code, "General \"MVI\" handling fault.");
    case 13: return Pick(kWav, code, "general \"WAV\" handling fault.");
    case 15: return code == 1 ? "End of HAV movie reached." : "General \"HAV\" handling fault.";
    case 16: return code == 1 ? "UNI protocol fault." : "General \"UNI\" handling fault.";
    case 17: return code == 1 ? "End of FLIC movie reached." : "General \"FLIC\" handling fault.";
    case 19: return "Fatal error in Audio Compression Manager: " + U32(code);
    case 20: return "Fatal error in Win-MM: " + U32(code);
    default: return "Undefined error: " + U32(category) + ":" + U32(code);
  }
}

std::string ErrText(int32_t category, int32_t code) { return ErrTextStored(category, code, ErrStoredText()); }
void ErrText(int32_t category, int32_t code, std::string& text) { text = ErrText(category, code); }

}  // namespace ts
