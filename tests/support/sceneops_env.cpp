// Linked into test programs whose code redraws BGPics: they compose through the layer stack from the
// start, as the player does once it has started.
#include "scene/sceneops.h"

namespace {
const bool SceneOpsInstalled = (qv::InstallSceneOps(), true);
}  // namespace
