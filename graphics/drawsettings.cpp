/*
 * Defines the one shared settings record, initialised statically with its starting values.
 */
#include "graphics/drawsettings.h"

#include "graphics/kernels/maskplane.h"

namespace qv {

drawsettingsinfo DrawSettings = {60, MASKVISIBLE, 128, SCALEMODE_NONE};

}  // namespace qv
