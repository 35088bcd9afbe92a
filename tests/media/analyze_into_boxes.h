#pragma once

// The analysis as the window once ran it in its own process, kept for the tests, the fuzzer and
// the sandbox probe: read the file named in VideoFileEdit and put the value into the state and the
// boxes. The programs themselves run AnalyzeMedia in a worker and apply its answer.

#include "analysis/apply_analysis.h"
#include "core/media_state.h"
#include "core/named_texts.h"
#include "media/analyze_file.h"
#include "media/media_library.h"

namespace framefit {

// ApplyAnalysis(AnalyzeMedia(library, the VideoFileEdit text), state, texts).
inline void AnalyzeFile(MediaLibrary& library, MediaState& state, NamedTexts& texts) {
  ApplyAnalysis(AnalyzeMedia(library, texts.ReadText(TextName::VideoFileEdit)), state, texts);
}

}  // namespace framefit
