// The controller's globals that the shared application routines read. The
// controller itself (start-up, commands) joins this unit later; until then
// these are the program's one copy of each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/CommonProcs.h"
#include "effects/Impress.h"
#include "effects/mmedit.h"

namespace ts {

// The current position in one block list; every field NOT_FOUND (time
// NOT_GIVEN) when there is none.
struct QListPos {
  int32_t quant = NOT_FOUND;
  double time = NOT_GIVEN;
  int32_t block = NOT_FOUND;
};

// -1 while a user command runs; 0 from the first command-line switch on.
extern int32_t gInteractive;
extern int32_t gAbortFlag;
extern std::string gAppDir;   // program folder, with trailing "/"
extern std::string gAppPath;  // full path of the running program
extern QMMEdit gProject;
extern QoutputData gOutput;
extern std::vector<QFunData> gOpticList;
extern QListPos gVideoPos, gAudioPos;

}  // namespace ts
