/*
 * Holds the storage and start values of variables shared across the program.
 */
#include "app/MainUnit.h"

namespace ts {

int32_t gInteractive = -1;
int32_t gAbortFlag = 0;
std::string gAppDir;
std::string gAppPath;
QMMEdit gProject;
QoutputData gOutput;
std::vector<QFunData> gOpticList;
QListPos gVideoPos, gAudioPos;

}  // namespace ts
