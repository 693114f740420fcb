// The special runs over the video list: counting colours, averaging all
// frames into one picture, and picture matrices (contact sheets) of
// consecutive frames or of several files side by side. The matrix dialog is
// reached through a hook the window layer sets.
#pragma once

#include <cstdint>
#include <functional>

#include "app/MainUnit.h"
#include "app/wMatrixRules.h"

namespace ts {

extern QMatrixParams gMatrixParams;
extern Qimg gMatrixImg;
// The one-frame blocks that feed a parallel matrix run; only during the run.
extern QMMBlockList gMatrixList;

// DlgMatrix; true for Start.
using QMatrixDialogHook = std::function<bool(QMatrixParams& params)>;
void SetMatrixDialogHook(QMatrixDialogHook hook);

void ProcessingCountColors();
void ProcessingTemporalAverage();
void ProcessingMatrix();

void VideoFuncCBF_CountColors(QConVideoFunc& rec);
void VideoFuncCBF_TemporalAverage(QConVideoFunc& rec);
void VideoFuncCBF_MatrixFunc(QConVideoFunc& rec);
void VideoSourceCBF_Matrix(QConSource& request);

// The matrix keys of section "Matrix" (counts clamped to 1 .. 32).
void MatrixReadParams(QMatrixParams& params);
void MatrixPrepare(int32_t& frameTotal, int32_t& framesToWrite);
void MatrixDone();
// The distinct colours of the latest Count Colors run.
uint32_t LastColorCount();

}  // namespace ts
