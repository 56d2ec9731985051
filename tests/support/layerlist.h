// The layers of a BGPic's stack as a list, for tests that look at what drawing made of an object.
#pragma once
#include <vector>

#include "graphics/layerrecords.h"
#include "records/display.h"

namespace qv::testlayers {

// The layers of the BGPic, bottom first.
inline std::vector<qvLayer *> LayersOf(const bgpicinfo *bgpic) {
    std::vector<qvLayer *> list;
    for (qvLayer *l = bgpic->layers.first; l; l = l->next)
        list.push_back(l);
    return list;
}

}  // namespace qv::testlayers
