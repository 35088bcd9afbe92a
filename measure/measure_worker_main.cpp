// framefit-measure-worker: measures frame sizes on the files the programs send it, inside its
// sandbox. framefit and framefit-cli start it; it is not meant to be run by hand.

#include <cstdlib>

#include "measure/measure_worker.h"

// Ends without the static destructors, as framefit-worker does: answers went straight to the
// descriptor.
int main() { std::_Exit(framefit::RunMeasureWorker()); }
