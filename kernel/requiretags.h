// Freeing the tag lists that go with a plug-in's activation (kernel/declared.h has the record).
#pragma once

namespace qv {

struct plugintaginfo;

// Frees a list of tags and their texts; NULL does nothing.
void FreeRequireTags(plugintaginfo *tags);

}  // namespace qv
