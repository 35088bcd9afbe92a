// framefit-worker: runs the media library on the files the programs send it, one at a time, inside
// its sandbox. framefit and framefit-cli start it; it is not meant to be run by hand.

#include <cstdlib>

#include "media/media_library.h"
#include "worker/serve.h"

// Ends without the static destructors: freeing the library's tables takes a millisecond or more
// that the program waiting for the worker to end would wait too, and nothing is left to flush
// (answers go straight to the descriptor).
int main() { std::_Exit(framefit::RunWorker(framefit::SystemMediaLibrary())); }
