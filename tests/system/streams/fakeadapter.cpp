/*
 * Serves streams from an in-memory string through a table of plain functions, and records the
 * names, modes, tags, seeks and byte counts it is given. A successful open yields a handle that
 * pairs the adapter with a position of its own, and the read, write, seek and stat functions reach
 * the adapter's content and settings through it. The open function gets no adapter argument, so
 * UseAdapters gives each chained adapter a different one, which looks its adapter up in Chain by
 * slot number. Chain holds bare pointers, so the adapters must outlive any open made through it.
 */
#include "tests/system/streams/fakeadapter.h"

#include <cstring>

#include "tests/support/loadedplugins.h"

namespace qv::test {

namespace {

struct fakehandle {
    fakeadapter *owner;
    int64_t position;
};

fakeadapter *Opening = nullptr;  // the adapter whose FOpen runs: the entry points carry no context

void *FakeOpen(const char *name, int mode, const fileadaptertaginfo *tags) {
    fakeadapter *a = Opening;
    a->names.push_back(name);
    a->modes.push_back(mode);
    a->tags.clear();
    bool isvirtual = false;
    for (const fileadaptertaginfo *t = tags; t->tag != ADAPTERTAG_END; t++) {
        a->tags.push_back(*t);
        isvirtual |= t->tag == ADAPTERTAG_SIZE;
        // The value is the address of the opener's flags word; it is filled even when the open is
        // then declined.
        if (t->tag == ADAPTERTAG_FLAGS) *reinterpret_cast<uint32_t *>(t->value) = a->reportflags;
    }
    // A size tag marks a range or memory block, which may have any name. Without one, only names
    // beginning "fake:" are taken.
    if (!isvirtual && std::strncmp(name, "fake:", 5) != 0) return nullptr;
    return new fakehandle{a, 0};
}

fakehandle *H(void *h) {
    return static_cast<fakehandle *>(h);
}

int FakeClose(void *h) {
    delete H(h);
    // An unusual result, so that a test can tell it was passed through and not replaced by a plain
    // 1.
    return 7;
}

uint32_t FakeRead(void *h, void *buffer, uint32_t count) {
    fakehandle *f = H(h);
    // Runs before the remaining length is worked out, so a callback that changes the content or
    // the position is taken into account.
    if (f->owner->onread) f->owner->onread();
    int64_t left = static_cast<int64_t>(f->owner->content.size()) - f->position;
    if (left < 0) left = 0;
    if (count > left) count = static_cast<uint32_t>(left);
    std::memcpy(buffer, f->owner->content.data() + f->position, count);
    f->position += count;
    f->owner->bytesread += count;
    return count;
}

int FakeGetC(void *h) {
    unsigned char c;
    return FakeRead(h, &c, 1) == 1 ? c : -1;
}

uint32_t FakeWrite(void *h, const void *buffer, uint32_t count) {
    fakehandle *f = H(h);
    std::string &s = f->owner->content;
    size_t limit = f->owner->writelimit;
    // With a limit of 10, a position of 8 and a count of 5, only 2 bytes are written; at or past
    // the limit, none.
    if (static_cast<size_t>(f->position) + count > limit)
        count = static_cast<size_t>(f->position) >= limit ? 0 : static_cast<uint32_t>(limit - f->position);
    if (static_cast<size_t>(f->position) + count > s.size()) s.resize(f->position + count);
    std::memcpy(s.data() + f->position, buffer, count);
    f->position += count;
    return count;
}

int FakePutC(void *h, int byte) {
    unsigned char c = static_cast<unsigned char>(byte);
    return FakeWrite(h, &c, 1) == 1;
}

int64_t FakeSeek(void *h, int64_t offset, int mode) {
    fakehandle *f = H(h);
    f->owner->seeks.push_back({offset, mode});
    int64_t previous = f->position;
    int64_t size = static_cast<int64_t>(f->owner->content.size());
    int64_t target = mode == 0 ? f->position + offset : mode == 1 ? offset : size + offset;
    // Clamped to the range from 0 to the size, while the result is the position before the move.
    f->position = target < 0 ? 0 : target > size ? size : target;
    return previous;
}

int FakeFlush(void *) {
    return 1;
}

int FakeEof(void *h) {
    return H(h)->position >= static_cast<int64_t>(H(h)->owner->content.size());
}

int FakeStat(void *h, int, adapterstatinfo *out, void *) {
    fakehandle *f = H(h);
    if (f->owner->statfails) return 0;
    out->size = f->owner->hassize ? static_cast<int64_t>(f->owner->content.size()) : -1;
    if (f->owner->claimedsize >= 0) out->size = f->owner->claimedsize;
    out->flags = FILEATTR_READ_USR;
    out->name = "fake";
    out->comment = "a comment";
    out->adapterword = 11;
    out->adapterlong = 12;
    return 1;
}

const fileadapterfuncs FAKEFUNCS = {FakeOpen, FakeClose, FakeRead, FakeGetC, FakeWrite, FakePutC,
                                    FakeSeek, FakeFlush, FakeEof,  FakeStat, nullptr};

std::vector<fakeadapter *> Chain;

}  // namespace

fakeadapter::fakeadapter(const char *name, std::string bytes) : content(std::move(bytes)) {
    info.modulename = name;
    info.capabilities = PLUGINCAPS_FILEADAPTER;
    *FileAdapterFuncs(&info) = FAKEFUNCS;
}

namespace {

// One entry table per chain slot, so that FOpen knows which adapter it was called for.
template <int N>
void *OpenAs(const char *name, int mode, const fileadaptertaginfo *tags) {
    Opening = Chain[N];
    return FakeOpen(name, mode, tags);
}

template <int N>
constexpr fileadapterfuncs SlotFuncs() {
    fileadapterfuncs f = FAKEFUNCS;
    f.FOpen = OpenAs<N>;
    return f;
}

// One table per slot, so a chain takes at most four adapters.
const fileadapterfuncs SLOTS[] = {SlotFuncs<0>(), SlotFuncs<1>(), SlotFuncs<2>(), SlotFuncs<3>()};

}  // namespace

void UseAdapters(std::vector<fakeadapter *> adapters) {
    Chain = adapters;
    // Empties the old chain first; with no adapters given, this is how the tests clear it.
    SetPluginChain(PLUGINCAPS_FILEADAPTER, {});
    for (size_t i = 0; i < Chain.size(); i++) {
        *FileAdapterFuncs(&Chain[i]->info) = SLOTS[i];
        AppendPluginNode(GetLoaderList(PLUGINCAPS_FILEADAPTER), &Chain[i]->info);
    }
}

}  // namespace qv::test
