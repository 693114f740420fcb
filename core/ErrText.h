// Error message catalogue: the one table of error categories and codes, with their names and fixed
// English texts. Code raises by these names (ErrSet(kErrImage, kImgInvalid, __LINE__)), never by numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ts {

// How a category turns a code into text.
enum class ErrKind : uint8_t {
  // The code plays no part in the message beyond having to be nonzero, and the empty default text
  // in these rows is never used. What comes back is exactly the stored string, so an error of this
  // kind set without a text reads as an empty message. Setting the same pair again without a text
  // keeps the earlier one, while setting a different pair without a text clears it.
  // ErrSetMsg(kErrCaller, "Disk full", line) stores "Disk full" under ERR_TEXT_CODE, and ErrText
  // then returns "Disk full".
  kStored,  // the text stored with the error (library hooks, caller text, foreign exceptions)
  // The row is searched under the category named in the last column of the category list, which
  // differs from the category itself only for 14. Pair (7, 2) gives "Invalid image format.", while
  // (7, 99) has no row and gives "General image handling fault." A text stored with an error of
  // this kind does not reach the message: ErrSetMsg with kErrImage uses ERR_TEXT_CODE, which has
  // no row, so the default text appears instead.
  kTable,   // the code's row below, else the category's default text
  // No code row is searched, so a code needs no entry in the list below to be reported, and
  // ErrCodeName returns an empty name for these categories. A negative code is printed as its
  // unsigned bit pattern: (10, -1) reads "AVI subsystem malfunction: 4294967295". Code 0 still
  // means no error and never gets as far as this kind.
  kNumber,  // the default text followed by the code as an unsigned 32-bit decimal
};

// X(name, number, kind, default text, category whose code rows it uses)
#define TS_ERR_CATEGORIES(X)                                                \
  X(kErrLibrary, 1, kStored, "", 1)                                         \
  X(kErrCaller, 2, kStored, "", 2)                                          \
  X(kErrException, 3, kStored, "", 3)                                       \
  X(kErrGeneral, 4, kTable, "General \"GEN\" error.", 4)                    \
  X(kErrMemory, 5, kTable, "General memory fault.", 5)                      \
  X(kErrFile, 6, kTable, "General file handling fault.", 6)                 \
  X(kErrImage, 7, kTable, "General image handling fault.", 7)               \
  X(kErrSound, 8, kTable, "General audio handling fault.", 8)               \
  X(kErrAvi, 9, kTable, "General AVI handling fault.", 9)                   \
  X(kErrAviFile, 10, kNumber, "AVI subsystem malfunction: ", 10)            \
  X(kErrVfw, 11, kNumber, "Video For Windows malfunction: ", 11)            \
  X(kErrMovie, 12, kTable, "General \"MVI\" handling fault.", 12)           \
  X(kErrWav, 13, kTable, "general \"WAV\" handling fault.", 13)             \
  X(kErrInfo, 14, kTable, "General \"MVI\" handling fault.", 12)            \
  X(kErrHav, 15, kTable, "General \"HAV\" handling fault.", 15)             \
  X(kErrUni, 16, kTable, "General \"UNI\" handling fault.", 16)             \
  X(kErrFlic, 17, kTable, "General \"FLIC\" handling fault.", 17)           \
  X(kErrAcm, 19, kNumber, "Fatal error in Audio Compression Manager: ", 19) \
  X(kErrWinMM, 20, kNumber, "Fatal error in Win-MM: ", 20)

// X(category, name, code, text, the last file name follows the text)
// Category 14 (format information and save preparation) uses the movie rows (kMovie...).
#define TS_ERR_CODES(X)                                                                                          \
  X(kErrGeneral, kGenOutOfRange, 1, "Out of range.", false)                                                      \
  X(kErrGeneral, kGenNotSupported, 2, "Not supported.", false)                                                   \
  X(kErrGeneral, kGenInvalidType, 3, "Invalid variable type.", false)                                            \
  X(kErrMemory, kMemAlloc, 1, "Memory allocation fault.", false)                                                 \
  X(kErrMemory, kMemManager, 2, "Memory manager fault.", false)                                                  \
  X(kErrMemory, kMemRealloc, 3, "Memory reallocation fault.", false)                                             \
  X(kErrMemory, kMemFree, 4, "Memory could not be deallocated.", false)                                          \
  X(kErrMemory, kMemInvalidRequest, 5, "Invalid memory request.", false)                                         \
  X(kErrMemory, kMemFatal, 6, "Fatal memory manager error.", false)                                              \
  X(kErrFile, kFileOpen, 1, "Cannot open file: ", true)                                                          \
  X(kErrFile, kFileCreate, 2, "Cannot create file: ", true)                                                      \
  X(kErrFile, kFileRead, 3, "Cannot read from file.", false)                                                     \
  X(kErrFile, kFileWrite, 4, "Cannot write to file.", false)                                                     \
  X(kErrFile, kFileSeek, 5, "Cannot seek in file.", false)                                                       \
  X(kErrFile, kFileDelete, 6, "Cannot delete file: ", true)                                                      \
  X(kErrFile, kFileAppend, 7, "Cannot append to file: ", true)                                                   \
  X(kErrFile, kFileClose, 8, "Cannot close file.", false)                                                        \
  X(kErrFile, kFileNotExist, 9, "File not exist.", false)                                                        \
  X(kErrFile, kFileRename, 10, "File name change failed.", false)                                                \
  X(kErrFile, kFileFatal, 11, "Fatal file manager fault.", false)                                                \
  X(kErrImage, kImgNotSupported, 1, "Image format not supported.", false)                                        \
  X(kErrImage, kImgInvalid, 2, "Invalid image format.", false)                                                   \
  X(kErrImage, kImgDecompress, 3, "Cannot decompress image data.", false)                                        \
  X(kErrImage, kImgHeader, 4, "Image header invalid.", false)                                                    \
  X(kErrImage, kImgCompress, 5, "Cannot compress image data.", false)                                            \
  X(kErrImage, kImgFuncInit, 6, "Cannot initialize image function.", false)                                      \
  X(kErrImage, kImgCompressInit, 7, "Cannot initialize image compression data.", false)                          \
  X(kErrImage, kImgOpen, 8, "Cannot open image file.", false)                                                    \
  X(kErrImage, kImgCorrupted, 9, "Image data corrupted.", false)                                                 \
  X(kErrImage, kImgPalette, 10, "Cannot realize palette.", false)                                                \
  X(kErrImage, kImgCreate, 11, "Cannot create image file.", false)                                               \
  X(kErrSound, kSndConvert, 1, "Audio conversion error.", false)                                                 \
  X(kErrSound, kSndConvertAcm, 2, "Audio conversion error (ACM).", false)                                        \
  X(kErrSound, kSndConvertWave, 3, "Audio conversion error (WAVE).", false)                                      \
  X(kErrSound, kSndInvalid, 4, "Invalid audio format.", false)                                                   \
  X(kErrAvi, kAviRead, 1, "Cannot read from AVI file.", false)                                                   \
  X(kErrAvi, kAviWrite, 2, "Cannot write to AVI file.", false)                                                   \
  X(kErrAvi, kAviReadAudio, 3, "Cannot read audio data from AVI file.", false)                                   \
  X(kErrAvi, kAviWriteAudio, 4, "Cannot write audio data to AVI file.", false)                                   \
  X(kErrAvi, kAviOpen, 5, "Cannot open AVI file.", false)                                                        \
  X(kErrAvi, kAviCreate, 6, "Cannot create AVI file.", false)                                                    \
  X(kErrAvi, kAviCodecInit, 7, "Cannot initialize AVI codec.", false)                                            \
  X(kErrAvi, kAviAudioInvalid, 8, "AVI audio stream not valid (decompressor not found?), ignoring audio", false) \
  X(kErrMovie, kMovieInvalid, 1, "Invalid movie format.", false)                                                 \
  X(kErrMovie, kMovieWrite, 2, "Cannot write to movie file.", false)                                             \
  X(kErrMovie, kMovieDecompress, 3, "Cannot decompress movie image data.", false)                                \
  X(kErrMovie, kMovieCompress, 4, "Cannot compress movie image data.", false)                                    \
  X(kErrMovie, kMovieNotSupported, 5, "Movie format not supported.", false)                                      \
  X(kErrMovie, kMovieOpen, 6, "Cannot open movie file.", false)                                                  \
  X(kErrMovie, kMovieEnd, 7, "End of movie reached.", false)                                                     \
  X(kErrMovie, kMovieCreate, 8, "Cannot create movie file.", false)                                              \
  X(kErrWav, kWavOpen, 1, "Cannot open WAV file.", false)                                                        \
  X(kErrWav, kWavCreate, 2, "Cannot create WAV file.", false)                                                    \
  X(kErrWav, kWavRead, 3, "Cannot read from WAV file.", false)                                                   \
  X(kErrWav, kWavWrite, 4, "Cannot write to WAV file.", false)                                                   \
  X(kErrWav, kWavSeek, 5, "Cannot seek in WAV file.", false)                                                     \
  X(kErrHav, kHavEnd, 1, "End of HAV movie reached.", false)                                                     \
  X(kErrUni, kUniProtocol, 1, "UNI protocol fault.", false)                                                      \
  X(kErrFlic, kFlicEnd, 1, "End of FLIC movie reached.", false)

// Makes one constant from each category row, so the name used in calls and the row searched by
// ErrText come from the same line and cannot drift apart. The constants are inline because this
// header is included by several source files and they must share one definition. Category numbers
// have to stay nonzero, since 0 means no error, and unique, since the lookup stops at the first
// match. Gaps are allowed: 18 has no row, so (18, 5) reads "Undefined error: 18:5".
#define TS_ERR_CATEGORY_CONST(name, number, kind, text, rows) inline constexpr int32_t name = number;
// Here the row for kErrImage becomes a constant equal to 7, and the second expansion below does
// the same for the codes. Code numbers start again at 1 in each category, so kGenOutOfRange,
// kMemAlloc and kFileOpen are all 1 and mean something only next to their own category. The
// compiler does not check the pairing: kMemAlloc passed with kErrFile would read "Cannot open
// file: ". The names, in contrast, all share this namespace, so each must be unique across
// categories, which is why they carry a category prefix.
TS_ERR_CATEGORIES(TS_ERR_CATEGORY_CONST)
#undef TS_ERR_CATEGORY_CONST
#define TS_ERR_CODE_CONST(category, name, code, text, withFile) inline constexpr int32_t name = code;
TS_ERR_CODES(TS_ERR_CODE_CONST)
#undef TS_ERR_CODE_CONST

// Text of (category, code); categories 1-3 give the current error's stored text.
std::string ErrText(int32_t category, int32_t code);
// Replaces the whole content of the variable and does not append. It is also written when there is
// no error, and then holds "No errors.", so an empty string is no test for success; use ErrNone
// for that. The result is a copy, so a stored text taken this way stays as it was when a later
// error replaces the original.
void ErrText(int32_t category, int32_t code, std::string& text);  // same, into a variable
// Text of (category, code) where categories 1-3 give `stored` (used for warnings).
std::string ErrTextStored(int32_t category, int32_t code, const std::string& stored);
// Name of the constant for (category, code), e.g. "kImgInvalid"; empty when the pair has no row.
std::string_view ErrCodeName(int32_t category, int32_t code);
// Gives the constant's name for a category, such as "kErrImage" for 7, and an empty view for a
// number without a row, such as 0 or 18. It does not follow the borrowed rows: category 14 is
// named "kErrInfo" here, although ErrCodeName(14, 1) returns the movie name "kMovieInvalid". The
// view points at a string literal, so it may be kept for the life of the program.
std::string_view ErrCategoryName(int32_t category);

}  // namespace ts
