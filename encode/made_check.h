#pragma once

// The made file compared with its source over its whole length: the check of what a making
// predicted from its samples.

#include <atomic>
#include <cstdint>

#include "core/crop.h"
#include "encode/make_file.h"

namespace framefit {

// The one-part file request made into made_fd (still open, the making complete, made_frames frames)
// read back through that descriptor alone (pread at offsets: the worker may open no path), decoded
// from its start beside the source decoded again, and paired frame by frame: each source frame cut
// to picture, each made picture scaled back to it and compared as the measurement compares
// (measure/comparison.h's FrameComparison). Returns the mean SSIM over every frame. One frame of
// each at a time is held, however long the film. step (its Pass VerifyPass) goes to progress at
// the start and every ProgressFrames frames; cancel is read between packets.
// Throws MakeFailure: CannotRead as MakeFile says for the source; CannotEncode "the made file cannot
// be read back: <the library's words>", "the made file reads back as 1,200 frames where 1,234 were
// made", "the made file reads back in another picture format or size"; Cancelled.
double MadeFileSsim(const MakeFileRequest& request, const CropRect& picture, int made_fd, std::int64_t made_frames,
                    MakeProgress step, const MakeProgressCallback& progress, const std::atomic<bool>* cancel);

}  // namespace framefit
