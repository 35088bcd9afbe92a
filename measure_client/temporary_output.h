#pragma once

// The files a making writes into, as both programs handle them: for each part's name a new, empty
// file beside it, only this process's (0600, O_EXCL, close-on-exec), whose descriptors alone go to
// the measuring worker (MeasureWorker::Make); named as the parts only once the answer says every
// part is complete and within its target, all or none, and removed otherwise, so that no half-made
// file is ever seen under a part's name.
//
// Example: TemporaryOutputs files({"/v/out-1.mkv", "/v/out-2.mkv"}) makes "/v/out-1.mkv.Ab3xYz.part"
// and "/v/out-2.mkv.Q9pLmN.part"; after a complete making, files.Keep(those names, false) names
// them; on any other way out of the scope the ".part" files are removed.

#include <cstddef>
#include <string>
#include <vector>

namespace framefit {

class TemporaryOutputs {
 public:
  // One for each name, until one cannot be made: then Error says why in the system's words, and
  // Fds holds those made before it.
  explicit TemporaryOutputs(const std::vector<std::string>& names);
  ~TemporaryOutputs();  // closes them, and removes those Keep did not name
  TemporaryOutputs(const TemporaryOutputs&) = delete;
  TemporaryOutputs& operator=(const TemporaryOutputs&) = delete;

  // Each named as names says (the names given to the constructor), readable as a new file would be
  // (0666 less the umask), all or none: one that cannot be named takes those named before it away
  // again. An existing name is replaced only when replace (else "File exists"). Empty when done,
  // else why not in the system's words.
  std::string Keep(const std::vector<std::string>& names, bool replace);

  std::vector<int> Fds;  // open for writing until Keep
  std::string Error;     // why one could not be made

 private:
  std::vector<std::string> Paths;  // the temporary names: each name + ".XXXXXX.part"
  std::size_t Named = 0;           // the first Named are under their names now
};

}  // namespace framefit
