// Sprite list entries of videos played on a display adapter.
#include "scene/spritelist.h"

#include <algorithm>

#include "display/records.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

int32_t AddSpriteListEntry(bgpicinfo *bgpic, int32_t x, int32_t y, int32_t width, int32_t height,
                           int32_t priority, const void *owner, spriteentryinfo **out) {
    auto *s = static_cast<spriteentryinfo *>(AllocateMemory(sizeof(spriteentryinfo), 1));
    if (!s) return ERR_MEM;
    *s = spriteentryinfo{};
    s->x = x, s->y = y, s->width = width, s->height = height;
    s->video = owner;
    s->redrawstate = std::max(priority, 1);
    // Video entries follow every sprite instance: the end of the list.
    spriteentryinfo **link = &bgpic->sprites;
    while (*link)
        link = &(*link)->next;
    *link = s;
    *out = s;
    return 0;
}

}  // namespace qv
