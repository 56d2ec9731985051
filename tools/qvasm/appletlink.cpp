// Containers and linked executables: the zlib container of a packed applet or plug-in, and the player copy
// with the linked plug-ins block and the applet appended behind it.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "tools/qvasm/appletwriter.h"

namespace qv {
namespace {

// The player's link marker: the maker text, two zero bytes, the offset 0xDEADC0DE (nothing linked), then
// the bytes C0 DE CA FE.
constexpr char MARKER[] = "Pellmoor Gridway Entertainment\0\0\xDE\xAD\xC0\xDE\xC0\xDE\xCA\xFE";
constexpr size_t MARKER_SIZE = sizeof MARKER - 1;
constexpr size_t MARKER_OFFSET = 32;  // where the offset stands in the marker

// The player's record of the folder it was made from, for the modules: this tag and its NUL, then the
// folder's name and a NUL, in 4112 bytes.
constexpr char FOLDER_TAG[] = "QvPlayerFolder:";
constexpr size_t FOLDER_RECORD_SIZE = 4112;

void PutBE32(std::string &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

}  // namespace

std::string PlainApplet(const appletimage &image) {
    return image.applet + image.icons;
}

std::string PackContainer(const char magic[4], std::string_view data) {
    std::string out(magic, 4);
    out.append(4, '\0');
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(data.data()),
              static_cast<uLong>(data.size()), Z_BEST_COMPRESSION);
    packed.resize(size);
    return out + packed;
}

std::string PackedApplet(const appletimage &image) {
    return PackContainer("QVZ", image.applet) + image.icons;  // the literal's NUL is the magic's fourth byte
}

bool LinkExecutable(const std::string &player, const std::string &container,
                    const std::vector<linkedplugin> &plugins, bool pack, std::string &out,
                    std::string &message) {
    std::string_view marker(MARKER, MARKER_SIZE);
    size_t at = player.find(marker);
    if (at == std::string::npos || player.find(marker, at + 1) != std::string::npos) {
        message = "the player holds no single unlinked marker";
        return false;
    }
    out = player;
    uint32_t offset = static_cast<uint32_t>(player.size());
    for (int i = 0; i < 4; i++)
        out[at + MARKER_OFFSET + static_cast<size_t>(i)] = static_cast<char>((offset >> (24 - 8 * i)) & 0xFF);
    if (!plugins.empty()) {
        out += "QVP!";
        PutBE32(out, pack ? 1 : 0);
        for (const linkedplugin &p : plugins) {
            if (p.name.empty() || p.name.size() > 255 || p.name.find_first_of("/\\") != std::string::npos ||
                p.name.find("..") != std::string::npos || p.name.find('\0') != std::string::npos) {
                message = "plug-in name '" + p.name + "' is not allowed";
                return false;
            }
            std::string data = pack ? PackContainer("PLPK", p.data) : p.data;
            out += p.name;
            out += '\0';
            PutBE32(out, static_cast<uint32_t>(data.size()));
            out += data;
        }
        out += '\0';
    }
    out += container;
    return true;
}

bool RecordPlayerFolder(std::string &exe, const std::string &folder, std::string &message) {
    std::string_view tag(FOLDER_TAG, sizeof FOLDER_TAG);  // with its NUL
    size_t at = exe.find(tag);
    if (at == std::string::npos || exe.find(tag, at + 1) != std::string::npos) return true;
    if (folder.empty() || folder.size() >= FOLDER_RECORD_SIZE - tag.size() ||
        folder.find('\0') != std::string::npos || at + FOLDER_RECORD_SIZE > exe.size()) {
        message = "the player's folder '" + folder + "' cannot be recorded";
        return false;
    }
    std::fill(exe.begin() + ptrdiff_t(at + tag.size()), exe.begin() + ptrdiff_t(at + FOLDER_RECORD_SIZE),
              '\0');
    exe.replace(at + tag.size(), folder.size(), folder);
    return true;
}

}  // namespace qv
