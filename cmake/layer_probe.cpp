// Compiled against the include root of one layer with KV_PROBE_HEADER naming
// a header of some layer: the build of this file succeeds only when that
// header's layer is visible to the probing layer.
#include KV_PROBE_HEADER

int KvLayerProbe() {
    return 0;
}
