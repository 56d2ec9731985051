// The installed display adapter and the calls through its table.
#include "graphics/adapter.h"

namespace qv {
namespace {

const displayadapterinfo *Installed = nullptr;

// The adapter when its slot can be called: entry points of the foreign calling convention cannot run on
// this platform, and such a call yields 0.
const displayadapterinfo *Callable() {
    if (!Installed || Installed->callconv == ADAPTER_CALLCONV_FOREIGN) return nullptr;
    return Installed;
}

}  // namespace

// stand-in (kernel/standins.h): installs the table as it is.
void InstallDisplayAdapter(const displayadapterinfo *adapter) {
    Installed = adapter;
}
void UninstallDisplayAdapter() {
    Installed = nullptr;
}

const displayadapterinfo *GetDisplayAdapter() {
    return Installed;
}
int32_t GetAdapterPixelFormat() {
    return Installed ? Installed->pixelformat : -1;
}

bool AdapterOwnsBitMaps() {
    return Installed && (Installed->flags & ADAPTERF_OWNSBITMAPS);
}
bool AdapterOffersVideoBitMaps() {
    return Installed && (Installed->flags & ADAPTERF_VIDEOBITMAPS);
}

uint32_t MapAdapterDrawCaps(uint32_t request) {
    if (!Installed) return 0;
    struct row {
        uint32_t request;
        bool fromflags;
        uint32_t bit;
    };
    static constexpr row kRows[] = {
        {0x8, true, ADAPTERF_VIDEOBITMAPS},
        {0x20, true, ADAPTERF_DISPLAYVIDEOBITMAPS},
        {0x4, false, 0x1},
        {0x10, false, 0x2},
        {0x40, false, 0x4},
        {0x80, false, 0x8},
        {0x200, false, 0x10},
        {0x400, false, 0x20},
    };
    uint32_t answer = 0;
    for (const row &r : kRows) {
        uint32_t word = r.fromflags ? Installed->flags : Installed->drawcaps;
        if ((request & r.request) && (word & r.bit)) answer |= r.request;
    }
    return answer;
}

void *AdapterAllocBitMap(int32_t kind, int32_t width, int32_t height, int32_t clear,
                         const adaptertaginfo *tags) {
    const displayadapterinfo *a = Callable();
    return a && a->AllocBitMap ? a->AllocBitMap(kind, width, height, clear, tags) : nullptr;
}

void AdapterFreeBitMap(void *handle) {
    const displayadapterinfo *a = Callable();
    if (a && a->FreeBitMap) a->FreeBitMap(handle);
}

void *AdapterLockBitMap(void *handle, int32_t readonly, adapterlockinfo *lock) {
    const displayadapterinfo *a = Callable();
    return a && a->LockBitMap ? a->LockBitMap(handle, readonly, lock, nullptr) : nullptr;
}

void AdapterUnLockBitMap(void *lock) {
    const displayadapterinfo *a = Callable();
    if (a && a->UnLockBitMap) a->UnLockBitMap(lock);
}

intptr_t AdapterGetBitMapAttr(void *handle, int32_t attribute) {
    const displayadapterinfo *a = Callable();
    return a && a->GetBitMapAttr ? a->GetBitMapAttr(handle, attribute, nullptr) : 0;
}

int32_t AdapterBltBitMap(void *source, void *target, const blitinfo *info, uint32_t flags) {
    const displayadapterinfo *a = Callable();
    return a && a->BltBitMap ? a->BltBitMap(source, target, info, flags, nullptr) : -1;
}

int32_t AdapterRectFill(void *handle, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                        uint32_t flags) {
    const displayadapterinfo *a = Callable();
    return a && a->RectFill ? a->RectFill(handle, x, y, width, height, colour, flags, nullptr) : -1;
}

int32_t AdapterWritePixel(void *handle, int32_t x, int32_t y, uint32_t colour, uint32_t flags) {
    const displayadapterinfo *a = Callable();
    return a && a->WritePixel ? a->WritePixel(handle, x, y, colour, flags, nullptr) : -1;
}

int32_t AdapterLine(void *handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                    uint32_t flags) {
    const displayadapterinfo *a = Callable();
    return a && a->Line ? a->Line(handle, x1, y1, x2, y2, colour, flags, nullptr) : -1;
}

void AdapterFreeVideoBitMap(void *handle) {
    const displayadapterinfo *a = Callable();
    if (a && a->FreeVideoBitMap) a->FreeVideoBitMap(handle);
}

int32_t AdapterDoVideoBitMapMethod(void *handle, int32_t method, int32_t value, intptr_t argument) {
    const displayadapterinfo *a = Callable();
    return a && a->DoVideoBitMapMethod ? a->DoVideoBitMapMethod(handle, method, value, argument) : 0;
}

// stand-in (kernel/standins.h): the source goes as tag 1, nothing else.
void *AllocAdapterVideoBitMap(int32_t width, int32_t height, int32_t flags, int32_t *transparent,
                              const void *source) {
    const displayadapterinfo *a = Callable();
    if (transparent) *transparent = 0;
    if (!a || !a->AllocVideoBitMap) return nullptr;
    adaptertaginfo tags[2] = {};
    int n = 0;
    if (source) tags[n++] = {1, 0, static_cast<int64_t>(reinterpret_cast<intptr_t>(source))};
    tags[n] = {0, 0, 0};
    return a->AllocVideoBitMap(width, height, flags, tags);
}

}  // namespace qv
