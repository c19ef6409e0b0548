// Built only by the Layers tests: a file of the layer the test names, including the header the test names
// (QUILLON_PROBE_HEADER). Reaching a layer above must not compile.
#include QUILLON_PROBE_HEADER
