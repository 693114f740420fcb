// The application's shared routines: the program options and where they are
// stored, the output settings record with its automatic values, and the small
// services the main window and the dialogs share (preview frame, positions,
// preset lists, texts). Headless; the routines that need a window (colour
// dialog, combo boxes, edit fields, popup menus) are in app/ui/CommonProcsQt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/ImgBasic.h"
#include "core/SndBasic.h"
#include "effects/ValueList.h"
#include "formats/ConFormSave.h"
#include "formats/ConFormUni.h"

namespace ts {

class ByteWriter;

// ======================= program options =======================

// The option file that is read, and the program's own one that every write
// goes to (see ReadPrefs).
extern std::string gIniFile, gIniFileOwn;

// Section "Local"; folders end in "/" after ReadPrefs.
extern std::string FileOpenDir, VideoSaveDir, AudioSaveDir, SessionDir, ListImportDir, ListExportDir;
extern int32_t ImgSeqMode;  // 1 frame numbers positive, 2 they can be negative
extern std::string DefaultSession;
extern std::string LastVideoExt, LastAudioExt;
extern bool SignalEnd;
extern int32_t SignalMin;
extern std::string SignalSound;
extern int32_t InputDClick;  // 0 play, 1 In/Out Points dialog, 2 Frame Rate dialog
extern bool PlayOutput, ResamplePV;
extern double DefaultFPS;
extern int32_t VideoUnit, AudioUnit;  // 0 frames / samples, 1 time
extern int32_t PreviewBackColor;
extern int32_t PVRenderMode;  // row of kPstPreview
extern std::string TempFolder;
extern bool WarningOverwrite, WarningDisplay, ProcessingPreview;
extern int32_t CriticalDiskSpaceMB;
extern bool WarningFPS;
// Filter last chosen in the add-input, video output and sound output file
// dialogs; never stored, 0 after every ReadPrefs.
extern int32_t gFilterIndexInput, gFilterIndexVideo, gFilterIndexAudio;

constexpr double kDefaultFPSMin = 0.001, kDefaultFPSMax = 1000000.0;

// Reads "Tessaloom-Path" from the shared section first, chooses the option
// file and reads every option. The own file is tslom.ini in the program
// folder when that one exists and may be written (a portable install), else
// $XDG_CONFIG_HOME/tessaloom/tslom.ini. Options found in another file (a
// read-only one in the program folder, or beside the recorded program path)
// are copied to the own file once and read from there; the found file is
// never written.
void ReadPrefs();
// Stores all of "Local" in one write to the own file, then the shared
// section. A failed write keeps the old file and leaves "Cannot write to
// file." pending.
void WritePrefs();
// "" or "." -> def; a text without a leading "." gets one.
void ExtNormalize(const std::string& text, const std::string& def, std::string& result);

// The options file of the program folder (the portable one) and the
// configuration one; gAppDir (or the running program's folder) decides.
std::string PrefsPortableFile();
std::string PrefsConfigFile();

// ======================= output settings =======================

// What the last preparation of a settings block was for; format id
// NOT_FOUND marks it invalid.
struct QoutPrepared {
  int32_t formatId = NOT_FOUND;
  int32_t width = 0, height = 0, depth = 0;
  WAVEFORMATEX sound{};
};

// The output settings: what a run writes. Flags are 0 or -1.
struct QoutputData {
  int32_t outputMode = 0;  // 0 one file, 1 two files, 2 video only, 3 audio only
  QffSaveInfo videoSettings;
  QoutPrepared videoPrepared;
  int32_t autoSize = -1, autoFrameRate = -1, autoDepth = -1;
  int32_t videoOn = 0;
  std::string videoFile, videoFileRun;
  int32_t videoFrames = 0;
  double frameRate = 30.0;
  int32_t keepDuration = -1;
  double videoDuration = 0;
  int32_t depth = 32;
  int32_t videoFormat = NOT_FOUND;
  int32_t srcWidth = 0, srcHeight = 0;
  int32_t scaleMethod = 1;  // 1 resample, 0 resize
  int32_t smallMode = 0, largeMode = 0;
  uint32_t borderColor = 0;
  int32_t divisor = 1;
  int32_t resizedWidth = 0, resizedHeight = 0;
  int32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
  int32_t resizeBack = 0;
  int32_t rotation = 0;  // 0 none, 1 90, 2 180, 3 -90 degrees
  int32_t finalWidth = 0, finalHeight = 0;
  int32_t frameOrder = 1;  // 1 forward, -1 backwards
  int32_t singlePalette = -1;
  int32_t dithering = 2;  // 0 none, 1 lite, 2 heavy
  int32_t grayscale = 0;
  QffSaveInfo audioSettings;
  QoutPrepared audioPrepared;
  int32_t autoSampleRate = -1, autoChannels = -1, autoBits = -1, autoInterleave = -1;
  int32_t audioOn = 0;
  std::string audioFile, audioFileRun;
  int32_t audioFormat = NOT_FOUND;
  int32_t audioSamples = 0;
  double audioDuration = 0;
  WAVEFORMATEX soundFormat{};
  int32_t interleave = 30;
  int32_t autoDataRate = -1;  // memory only
};

// Bytes of the stored form (a session file's output chunk).
constexpr size_t kOutputDataStoredBytes = 13874;
constexpr int32_t kOutputMaxSize = 16000;

// The stored form, little-endian at fixed offsets. False when a file name
// does not fit its 255 bytes (that name is then written empty).
bool QoutputDataStore(ByteWriter& w, const QoutputData& out);
// Decodes a stored record; false (record unchanged) for any other length.
// Nothing is trusted: every field out of its range gets its default or is
// clamped, both settings blocks are marked unprepared and the data-rate flag
// is off, as after loading a session.
bool QoutputDataLoad(std::span<const uint8_t> bytes, QoutputData& out);

void SetOutputDefaults(QoutputData& out, bool resetVideo, bool resetAudio);
void CalcOptimalOutput(QoutputData& out);
void OutputFinalSize(QoutputData& out);
bool OutputVideoFormatFromName(QoutputData& out);
bool OutputAudioFormatFromName(QoutputData& out);
bool OutputPrepareSave(QffSaveInfo& picture, QoutPrepared& picturePrepared, int32_t width, int32_t height,
                       WAVEFORMATEX& soundFormat, QffSaveInfo& sound, QoutPrepared& soundPrepared, int32_t depth);
void OutputInvalidatePrepared(QoutPrepared& prepared);
void OutputSaveInfoInit(QffSaveInfo& settings, QoutPrepared& prepared, int32_t capability);
void OutputFiles_OnChange(QoutputData& out, bool refresh);

// ======================= shared routines =======================

// What the headless routines show or ask. The window layer installs boxes
// through the message helpers; without them an error goes to standard error,
// a question gets its default answer and there is nothing to refresh.
struct QAppUi {
  std::function<void(const std::string& text)> error;
  // 'Y' or 'N'; defaultButton 1 is Yes, 2 No
  std::function<char(const std::string& text, int32_t defaultButton)> yesNo;
  std::function<void()> refreshOutput;  // menus and output preview
};
void SetAppUi(QAppUi ui);
const QAppUi& AppUi();

void ShowPendingError();
bool AskOverwrite(const std::string& fileName);

// What the List_ routines need of a list control (its items, current item and
// range selection); the main window's list controls provide it.
class QListSelection {
 public:
  virtual ~QListSelection() = default;
  virtual int32_t ItemCount() const = 0;
  virtual int32_t ItemIndex() const = 0;  // -1 without a current item
  virtual void SetItemIndex(int32_t index) = 0;
  virtual int32_t SelStart() const = 0;
  virtual int32_t SelCount() const = 0;
  virtual void SetSelection(int32_t start, int32_t count) = 0;
};
// The video list control (none until the main window made it).
extern QListSelection* gVideoListControl;

void List_SetItem(QListSelection& list, int32_t index);
void List_GetSelection(const QListSelection& list, int32_t& first, int32_t& count);
void List_SelectAll(QListSelection& list);

bool VideoBlockCount();
bool AudioBlockCount();
bool OpticCount();

// Field ids of the builders' lists.
constexpr int32_t vlText = 0, vlValue = 1, vlValue2 = 2, vlValue3 = 3;

void VListPopulateFPS(QVList& list);  // text, rate
// label, first extension, format id
void VListPopulateFormats(QVList& list, int side, int32_t capabilityMask);
void VListPopulateResolutions(QVList& list);  // name, width, height
void VListPopulateSmallModes(QVList& list);
void VListPopulateLargeModes(QVList& list);
void VListPopulateSampleRates(QVList& list);
void VListPopulateAudioPresets(QVList& list);  // text, rate, channels, bits
void _GetFirstExtension(const std::string& extensions, std::string& extension);

void ResolutionToText(int32_t width, int32_t height, std::string& text);
void UnitText(int32_t unit, bool video, std::string& text);
void GetAudioFormatStr(const WAVEFORMATEX& format, std::string& text);
void OpenProgressText(const OpenProgressInfo& info, std::string& text);

double QuantToUnitValue(int32_t quant);
int32_t UnitValueToQuant(int32_t def, double value);
void SelectedQuantRange(int32_t& first, int32_t& last);
// The text rules under PosToEdit / PosFromEdit: `handled` false where the
// unit leaves the field as it is.
std::string PosToText(int32_t unit, bool oneBased, double value, bool& handled);
double PosFromText(const std::string& text, int32_t unit, bool oneBased, double def);

bool GetPreviewFrameInfo(QUniInfo& description, int32_t& frame);
bool PreviewFrameChanged();
bool GetPreviewImage(Qimg& picture);
bool ImgUsable(const Qimg& picture);
// The logo shown where there is no picture (297 x 94, 8 bits).
void GetLogoImage(Qimg& picture);

// ======================= players and the open verb =======================
// (CommonProcsAssoc.cpp)

struct QFasTable;
// The program-wide player association table (none before FileAssocInit).
extern std::unique_ptr<QFasTable> gFileAssoc;
// Builds it from the input formats: AVI, MPEG, GIF, WAV and MPEG audio play
// with the system's program, the others with Drenmot; then section
// "FileFmtAssoc" of the option file read overrides them.
void FileAssocInit();
void FileAssocDone();
// The player of the file's extension (any case); kPlayerNone when no row
// matches.
int32_t PlayerOfExtension(const std::string& fileName);

// The verb's command: the program, then "/OpenFile=" with the file.
std::vector<std::string> ShellVerbCommand(const std::string& program);
// "Open with Tessaloom" for every readable extension, starting this program.
void ShellVerbAdd();
void ShellVerbRemove();

}  // namespace ts
