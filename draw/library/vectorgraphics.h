// The script library "vectorgraphics": vector paths for scripts, the vector style, the engine choice, brushes
// made from paths, and the switch that draws the draw library's shapes as paths.
#pragma once

namespace qv {

struct vmstateinfo;

// Fills the built-in engine and makes it current, resets the vector style, registers the commands, the
// constants and the path list, and installs the path services of brushes, layers and the font cache.
// 0 or ERR_MEM.
int InitVectorGraphicsLibrary(vmstateinfo *vm);
// Frees every path, the vector style's dashes and the engines' font handles.
void FreeVectorGraphicsLibrary(vmstateinfo *vm);

}  // namespace qv
