// The script library "moveobject": MoveBrush, MoveAnim, MoveTextObject, MoveLayer and MoveSprite glide an
// object from a start to an end point, one step per display refresh, inside the command or as an
// asynchronous drawing object the script advances.
#pragma once

namespace qv {

struct vmstateinfo;

// The command table and the motion effect constants. 0 or ERR_MEM. The library frees nothing: unfinished
// asynchronous moves go with the asynchronous drawing objects.
int InitMoveObjectLibrary(vmstateinfo *vm);

}  // namespace qv
