// Start-up of the layer stack: its answers installed in the graphics core (graphics/layerops.h).
#pragma once

namespace qv {

void InstallSceneOps();

}  // namespace qv
