#pragma once

// framefit-measure-worker: the measuring engine in a bounded, sandboxed process of its own, for
// the files a program sends it (measure_client/measure_workers.h is the programs' side).
//
// A program of its own rather than a mode of framefit-worker: it loads FFmpeg's libraries and
// the analysis worker MediaInfo, so neither carries the other's code and attack surface; and its
// sandbox differs: encoders write two-pass statistics files (libxvid always in /tmp), run many
// threads and need more memory, while the analysis worker keeps its read-only, 1 GiB sandbox.

namespace framefit {

// Reads requests (measure_client/measure_wire.h), one message each, from in_fd until it ends (status 0) or a request
// does not decode (status 1). Each is answered on out_fd first with "started", then a measurement
// with progress messages and its result, a border detection with its result, a making
// (encode/make_file.h) with progress messages and its MakeResult: the film made into the
// descriptors that came beside the request (SCM_RIGHTS), one a part, each a regular, empty file
// open for writing (else CannotWrite "the file cannot be written: the program sent no empty file
// open for writing for each part"), closed after. The samples of the last file are kept for the next
// request on it. Statistics files go to writable_folder.
int ServeMeasurements(int in_fd, int out_fd, const char* writable_folder);

// The whole worker program: BindWorkerToItsProgram (process/worker_side/worker_pipe.h: descriptors above
// standard error closed, death with the thread that started it), an allocation failure ends it
// with WorkerExitOutOfMemory, the libraries' logs silenced (FFmpeg's, SVT-AV1's own), a /tmp of
// its own (MakePrivateTemporaryFolder, process/worker_side/sandbox.h), then the sandbox with
// MeasureWorkerAddressSpaceBytes and that /tmp writable. Where either cannot be had it measures
// nothing: it ends with WorkerExitNoSandbox and its reason on standard error. Then
// ServeMeasurements on standard input and output.
int RunMeasureWorker();

}  // namespace framefit
