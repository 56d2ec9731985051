// The layer stack of a BGPic: positions count from 1 at the bottom; inserting, naming and finding layers.
#pragma once
#include <cstdint>

namespace qv {

struct bgpicinfo;
struct qvLayer;
struct displayoptionsinfo;

// The longest layer name, in bytes.
inline constexpr int32_t LAYERNAME_MAX = 255;

// Links the layer in: -1, 0 and values below -1 on top, 1 at the bottom, n as the n-th layer (on top when
// the stack has fewer than n - 1 layers).
void InsertLayer(bgpicinfo *bgpic, qvLayer *layer, int32_t position);
// The insert position of a new layer: the options' insertpos, when above 0, replaces the argument; one above
// the stack's top plus 1 is lowered to that and written back, so that several insertions with one options
// record stack up.
int32_t ResolveInsertPosition(const bgpicinfo *bgpic, displayoptionsinfo *O, int32_t position);
// 0; ERR_NAMETOOLONG for 256 bytes or more; ERR_NAMEUSED when a layer of the BGPic has the name, case
// ignored; ERR_MEM. The layer keeps a copy, in place of its old name.
int32_t AssignLayerName(bgpicinfo *bgpic, qvLayer *layer, const char *name);
// The 1-based position of the layer with the name (case ignored), 0 when none has it.
int32_t FindLayerByName(const bgpicinfo *bgpic, const char *name);
// The n-th layer from the bottom, or NULL.
qvLayer *GetLayerByIndex(const bgpicinfo *bgpic, int32_t n);
// The layer's 1-based position in the stack, -1 when it is not in it.
int32_t GetLayerIndex(const bgpicinfo *bgpic, const qvLayer *layer);

}  // namespace qv
