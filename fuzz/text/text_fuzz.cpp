// Script text is outside input: tags, word wrap, tabs, alignment, both encodings and raw mode must end in
// a picture or an ERR_ code, never a crash or a read outside the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "draw/fonts/fontengine.h"
#include "draw/text/textrender.h"
#include "kernel/registry.h"
#include "kernel/vm/vm.h"

namespace {

// Made on the first input and kept for the life of the process, so every later input runs on the
// same VM and font.
qv::vmstateinfo *Vm = nullptr;
qv::fontinfo *Topaz = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Two option bytes come first, so three bytes leave at least one of text.
    if (size < 3 || size > 4096) return 0;
    if (!Vm) {
        if (qv::InitFontEngines(&Topaz)) abort();
        Vm = qv::OpenVm();
        const qv::constantinfo rows[] = {
            {"RED", nullptr, 0xFF0000}, {"NAME", "text", 0}, {nullptr, nullptr, 0}};
        qv::RegisterConstants(Vm, rows, 0);
    }
    static const int32_t aligns[4] = {qv::LEFT, qv::CENTER, qv::RIGHT, qv::JUSTIFIED};
    // The item below gets a bare pointer without a length, so this string must live until the
    // item's tables are freed.
    std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
    qv::textiteminfo item{};
    item.text = text.c_str();
    item.font = Topaz;
    item.style = {qv::TEXTSTYLE_NORMAL | (data[0] & 0x6E),
                  0xFFFFFF,
                  0x80000000u * (data[0] >> 7),
                  0x0093DD,
                  4,
                  (data[1] >> 4),
                  1 + (data[1] & 7)};
    item.align = aligns[data[1] >> 6 & 3];
    // Widths run from 3 to 251 in steps of 8: low bits of 31 give 8 * 31 + 3.
    item.wrapwidth = (data[0] & 1) ? 8 * (data[1] & 31) + 3 : 0;
    item.encoding = data[0] >> 4 & 1;
    item.x = qv::TEXT_ATCURSOR;
    item.cursorx = data[1] & 15;
    for (int32_t k = 0; k < 4; k++)
        item.tabstops[k] = 20 * (k + 1);
    item.tabcount = 4;
    int32_t kind = (data[1] & 8) ? qv::TEXTKIND_PRINT : qv::TEXTKIND_OBJECT;
    // Print output gets a width in every case: 639 stands in when the input chose none.
    if (kind == qv::TEXTKIND_PRINT) item.wrapwidth = item.wrapwidth ? item.wrapwidth : 639;
    qv::textoutputinfo out{};
    int32_t error = qv::RenderText(Vm, nullptr, nullptr, &item, kind, data[0] >> 5 & 1, nullptr, nullptr,
                                   (data[1] & 16) ? qv::RENDERTEXT_LAYERITEM : 0, &out);
    // An error code is a valid end. Success in object mode must bring a bitmap of at least one
    // pixel.
    if (!error && kind == qv::TEXTKIND_OBJECT && (!out.bitmap || out.width < 1 || out.height < 1)) abort();
    qv::FreeTextOutput(&out);
    qv::FreeTextItemTables(&item);
    return 0;
}
