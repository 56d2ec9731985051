// The style keys of path layers, read and reported by the layers library's style engine.
#pragma once

namespace qv {

// Registers the keys of LAYER_VECTORPATH layers with the style engine (again: no change).
void RegisterPathLayerStyle();

}  // namespace qv
