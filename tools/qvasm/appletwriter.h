// Applets from the assembler: a chunk and an applet description (tools/qvasm/README.md, "Applets") become a
// plain applet ("QVA"), a packed applet ("QVZ") or a linked executable (a copy of the player with the
// container appended and its marker patched, optionally behind a linked plug-ins block).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "tools/qvasm/asm.h"

namespace qv {

struct appletimage {
    std::string
        applet;  // "QVA" and a zero byte, the sections, section 1 with the chunk: what a container packs
    std::string icons;  // the icon block ("I" ...) that follows the applet or the container; empty when none
};

// Writes the sections the description names, in its order, then the chunk as section 1 (unless the
// description says "nobytecode"). Files named in the description are read relative to basedir. 0, or
// ERR_SYNTAXERROR with err (the first error, with its line; line 0 for an unreadable file).
int BuildApplet(std::string_view description, const std::string &chunk, const std::string &basedir,
                appletimage &out, asmerror &err);

// The plain applet: the applet and its icon block.
std::string PlainApplet(const appletimage &image);
// A packed container of the given magic ("QVZ" and a zero byte, "PLPK", "QVPK"): the magic, four zero
// bytes and one zlib stream of data.
std::string PackContainer(const char magic[4], std::string_view data);
// The packed applet: the container of the applet, then its icon block.
std::string PackedApplet(const appletimage &image);

// One plug-in of a linked executable: its name in the block (no extension, no '/', '\' or "..") and file.
struct linkedplugin {
    std::string name;
    std::string data;
};

// The player's bytes with the linked plug-ins block (when there are plug-ins; packed as "PLPK" when pack is
// set) and the container appended, and the player's link marker pointing at them. false with message when
// the player holds no single unpatched marker or a plug-in's name is not allowed.
bool LinkExecutable(const std::string &player, const std::string &container,
                    const std::vector<linkedplugin> &plugins, bool pack, std::string &out,
                    std::string &message);

// Records the folder of the player (its absolute name) in a linked executable made from it, where the
// player keeps its record for it: a copy of the executable elsewhere then looks for the modules there. A
// player without the record is left as it is; false with message when the name does not fit.
bool RecordPlayerFolder(std::string &exe, const std::string &folder, std::string &message);

}  // namespace qv
