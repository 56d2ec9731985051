// Layers as drawing targets of the output selection (SelectLayer).
#pragma once

namespace qv {

// Lets the output selection draw into layers; removed with the library.
void InstallLayerTargets();
void RemoveLayerTargets();

}  // namespace qv
