// The application tests' fixture: a clean core state, a private
// configuration home and program folder, the options at their defaults, an
// empty project and default output settings; boxes are recorded, questions
// answered from a queue.
#ifndef TS_TESTS_APP_APPTESTUTIL_H
#define TS_TESTS_APP_APPTESTUTIL_H

#include <sys/stat.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/CommonProcs.h"
#include "app/MainUnit.h"
#include "tests/common/CleanState.h"

namespace ts::testing {

// Gives a test its own folders and a freshly initialised project, and replaces the user interface
// with callbacks that record into members. Tests describe inputs with AddFile, place them on a
// track with AddBlock, queue replies in answers and then read errors, questions and refreshes. The
// callbacks hold a pointer to the fixture, so TearDown takes them away before the object dies.
// CodecJson and JsonStr stand apart from the fixture and turn a codec record into text for the
// Python scripts.
class AppState : public CleanState {
 protected:
  void SetUp() override {
    // Must come first, since the paths below are built from dir_.
    CleanState::SetUp();
    config_ = dir_ + "config/";
    appDir_ = dir_ + "prog/";
    ::mkdir(config_.c_str(), 0700);
    ::mkdir(appDir_.c_str(), 0700);
    ::setenv("XDG_CONFIG_HOME", RemoveTrailing(config_).c_str(), 1);
    gAppDir = appDir_;
    gAppPath = appDir_ + "tslom";
    gInteractive = -1;
    // Read once the environment names the new configuration folder, so that settings saved by the
    // user running the tests stay out.
    ReadPrefs();
    // The project is a global, so whatever an earlier test put into it is released before it is
    // set up again.
    MMDone(gProject);
    MMInit(gProject);
    gOpticList.clear();
    gVideoPos = QListPos{};
    SetOutputDefaults(gOutput, true, true);
    SetAppUi(QAppUi{[this](const std::string& t) { errors.push_back(t); },
                    [this](const std::string& t, int32_t) {
                      questions.push_back(t);
                      // An unexpected question gets 'N' instead of blocking; it is still recorded,
                      // so a test can count it.
                      if (answers.empty()) return 'N';
                      char a = answers.front();
                      answers.pop_front();
                      return a;
                    },
                    [this] { ++refreshes; }});
  }
  void TearDown() override {
    SetAppUi(QAppUi{});
    MMDone(gProject);
    MMInit(gProject);
    CleanState::TearDown();
  }
  // A file of the project described without opening anything.
  static int32_t AddFile(const std::string& name, int32_t width, int32_t height, int32_t bits, double rate,
                         int32_t frames) {
    auto f = std::make_unique<QMMFileInfo>();
    f->shortName = name;
    f->info.fileName = name;
    // The frame count decides the kind: one frame or none makes a still, more make a movie.
    f->info.kind = frames > 1 ? ukMovie : ukSingle;
    f->info.pic.has = f->info.pic.usable = true;
    f->info.pic.width = width;
    f->info.pic.height = height;
    f->info.pic.bitsPP = bits;
    f->info.pic.frameRate = rate;
    f->info.pic.frames = frames;
    gProject.files.push_back(std::move(f));
    // The index of the new entry, which is what AddBlock expects as fileIndex.
    return int32_t(gProject.files.size()) - 1;
  }
  static void AddBlock(QMMBlockList& list, int32_t fileIndex, int32_t quants, double freq) {
    auto b = MMBlock_New();
    b->fileIndex = fileIndex;
    b->inQuant = 0;
    // The last quant is inclusive, so 25 quants run from 0 to 24.
    b->outQuant = quants - 1;
    b->fileQuants = quants;
    b->freq = freq;
    // A silence block has no file to take a length from, so it is given in seconds: 16000 quants
    // at 8000 per second are 2.0.
    if (fileIndex == kMMSilence) b->silenceLen = quants / freq;
    MMBlock_Insert(list, int32_t(list.blocks.size()), std::move(b));
  }
  static std::string RemoveTrailing(std::string s) {
    if (!s.empty() && s.back() == '/') s.pop_back();
    return s;
  }
  std::string config_, appDir_;
  std::vector<std::string> errors, questions;
  std::deque<char> answers;
  int refreshes = 0;
};

// A JSON string for the Python record models (tests/app/*.py).
inline std::string JsonStr(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // Quotes and backslashes get a backslash in front; other characters are copied unchanged.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// An AVI codec record as the Python models read it.
inline std::string CodecJson(const QAviCodec& c) {
  std::string j = "{\"number\":" + std::to_string(c.number) + ",\"fourCC\":" + std::to_string(c.fourCC) +
                  ",\"name\":" + JsonStr(c.name) + ",\"description\":" + JsonStr(c.description);
  // These are integers and are written as numbers, flags included, so a flag stored as -1 reaches
  // the script as -1 and not as true. The handle and the state itself are left out; the state is
  // represented by its size.
  const std::pair<const char*, int32_t> fields[] = {{"hasAbout", c.hasAbout},
                                                    {"hasConfigure", c.hasConfigure},
                                                    {"qualitySupported", c.qualitySupported},
                                                    {"keyFramesSupported", c.keyFramesSupported},
                                                    {"dataRateSupported", c.dataRateSupported},
                                                    {"encoder", c.encoder},
                                                    {"usable", c.usable},
                                                    {"outWidth", c.outWidth},
                                                    {"outHeight", c.outHeight},
                                                    {"outDepth", c.outDepth},
                                                    {"keyFrames", c.keyFrames},
                                                    {"dataRate", c.dataRate},
                                                    {"quality", c.quality},
                                                    {"stateSize", c.stateSize}};
  for (const auto& [k, v] : fields) j += ",\"" + std::string(k) + "\":" + std::to_string(v);
  return j + "}";
}

}  // namespace ts::testing

#endif
