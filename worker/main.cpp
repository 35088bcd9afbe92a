// framefit-worker: runs the media library on the files the programs send it, one at a time, inside
// its sandbox. framefit and framefit-cli start it; it is not meant to be run by hand.

#include "media/media_library.h"
#include "worker/serve.h"

int main() { return framefit::RunWorker(framefit::SystemMediaLibrary()); }
