#pragma once

// The file a making writes into, as both programs handle it: a new, empty file beside the output's
// name, only this process's (0600, O_EXCL, close-on-exec), whose descriptor alone goes to the
// measuring worker (MeasureWorker::Make); named as the output only once the answer says it is
// complete and within its target, and removed otherwise, so that no half-made file is ever seen
// under the output's name.
//
// Example: TemporaryOutput file("/v/out.mkv") makes "/v/out.mkv.Ab3xYz.part"; after a complete
// making, file.Keep("/v/out.mkv", false) names it /v/out.mkv; on any other way out of the scope
// the ".part" file is removed.

#include <string>

namespace framefit {

class TemporaryOutput {
 public:
  // Makes the file; on failure Fd is -1 and Error says why in the system's words.
  explicit TemporaryOutput(const std::string& out);
  ~TemporaryOutput();  // closes it, and removes it unless Keep named it out
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  // Named out, readable as a new file would be (0666 less the umask); an existing out is replaced
  // only when replace (else "File exists"). Empty when done, else why not in the system's words.
  std::string Keep(const std::string& out, bool replace);

  std::string Path;   // its temporary name: out + ".XXXXXX.part"
  int Fd = -1;        // open for writing until Keep
  std::string Error;  // why it could not be made

 private:
  bool Made = false;  // closed but still under the temporary name
};

}  // namespace framefit
