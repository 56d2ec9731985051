#include "net/engines.h"

#include <algorithm>
#include <cstring>

#include "display/events/eventlib.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/os/timer.h"
#include "kernel/os/timeval.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/stringbuffer.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

constexpr size_t SLICE = 8192;

bool TimedOut(double lastprogress) {
    if (NetworkTimeout == 0) return false;
    return (GetMonotonicSeconds() - lastprogress) * 1000 > NetworkTimeout;
}

// Waits at most 1 ms for the socket to be ready (mode 1 readable, 2 writable), so that a transfer never
// sleeps while data waits; adapters are given the 1 ms.
void WaitForProgress(connectioninfo *c, int mode) {
    if (c->adapter || ConnectionGone(c)) {
        SleepThread(1);
        return;
    }
    auto *s = static_cast<socketinfo *>(c->handle);
    timeoutinfo slice{0.001, -1, GetMonotonicSeconds()};
    WaitSocket(s->descriptor, mode, &slice);
}

// Calls the function at stack index function with the message table on top; 0, ERR_USERABORT or an error.
int CallWithMessage(vmstateinfo *vm) {
    CallbackNesting++;
    int code = CallProtected(vm, 1, 1, 0);
    CallbackNesting--;
    if (code) return code;
    int notnumber = 0;
    double answer = GetCallbackNumber(vm, -1, &notnumber);
    SetStackTop(vm, -2);
    if (notnumber) return ERR_NUMCALLBACK;
    return answer == 1 || TerminatePending == 1 ? ERR_USERABORT : 0;
}

void SetUserData(vmstateinfo *vm, int index) {
    PushString(vm, "userdata");
    PushStackValue(vm, index);
    SetTableValueRaw(vm, -3);
}

int CallReceiveCallback(vmstateinfo *vm, const packetcallbackinfo *cb, const unsigned char *data, size_t size,
                        size_t total) {
    PushStackValue(vm, cb->function);
    PushNewTable(vm);
    SetTableFieldInt(vm, "action", 0);
    SetTableFieldNumber(vm, "size", static_cast<double>(size));
    SetTableFieldNumber(vm, "total", static_cast<double>(total));
    PushString(vm, "data");
    PushByteString(vm, reinterpret_cast<const char *>(data), size);
    SetTableValueRaw(vm, -3);
    if (cb->userdata) SetUserData(vm, cb->userdata);
    return CallWithMessage(vm);
}

int32_t AdapterSend(connectioninfo *c, const void *data, size_t length, size_t *count, int *status) {
    int32_t n = 0;
    plugininfo *p = c->adapter;
    int32_t result = p->SendData && p->convention != 2
                         ? reinterpret_cast<netsendfunc>(p->SendData)(
                               c->handle, data, static_cast<int32_t>(length), &n, nullptr)
                         : ERR_WRONGUSAGE;
    *count = n > 0 ? static_cast<size_t>(n) : 0;
    if (*count > length) *count = length;
    if (result == ERR_SENDTIMEOUT) {
        *status = NETIO_TIMEOUT;
        return 0;
    }
    *status = result;
    return result;
}

}  // namespace

int CallTransferProgress(vmstateinfo *vm, connectioninfo *c) {
    PushStackValue(vm, 3);
    PushNewTable(vm);
    SetTableFieldInt(vm, "action", c->progressaction);
    SetTableFieldNumber(vm, "count", static_cast<double>(c->progresscount));
    SetTableFieldNumber(vm, "total", static_cast<double>(c->progresstotal));
    if (c->userdatapresent) SetUserData(vm, 4);
    return CallWithMessage(vm);
}

int SendConnectionData(vmstateinfo *vm, connectioninfo *c, const void *data, size_t length, size_t *sent,
                       int *code) {
    *code = 0;
    *sent = 0;
    if (length < 1) return 0;
    BeginConnectionUse(c);
    const auto *bytes = static_cast<const unsigned char *>(data);
    double start = GetMonotonicSeconds();
    size_t done = 0;
    int status = 0;
    while (done < length) {
        size_t piece = 0;
        status = 0;
        for (;;) {
            int eventcode = 0;
            if (ProcessPendingEvents(vm, 2, &eventcode)) {
                status = eventcode ? eventcode : ERR_USERABORT;
                break;
            }
            if (ConnectionGone(c)) {
                status = NETIO_CLOSED;
                break;
            }
            size_t slice = std::min(length - done - piece, SLICE);
            size_t count = 0;
            if (c->adapter) {
                if (int32_t error = AdapterSend(c, bytes + done + piece, slice, &count, &status))
                    *code = error;
            } else {
                auto *s = static_cast<socketinfo *>(c->handle);
                status = s->io.send(s->io.context, bytes + done + piece, slice, &count, &s->timeout);
            }
            piece += count;
            if (count > 0 && c->progressenabled) {
                c->progresscount += static_cast<int64_t>(count);
                if ((*code = CallTransferProgress(vm, c))) break;
            }
            if (piece >= length - done || status != 0) break;
        }
        if (piece == 0) {
            if (*code || status != NETIO_TIMEOUT) break;
            if (TimedOut(start)) break;
            WaitForProgress(c, 2);
            continue;
        }
        done += piece;
        start = GetMonotonicSeconds();
        if (*code || (status != 0 && status != NETIO_TIMEOUT)) break;
        if (status == NETIO_TIMEOUT) WaitForProgress(c, 2);
    }
    *sent = done;
    EndConnectionUse(c);
    return done == length && !*code ? 0 : status;
}

namespace {

// The state of one receive call.
struct receiveinfo {
    vmstateinfo *vm;
    connectioninfo *c;
    int32_t mode;
    size_t count;
    const recvdestinationinfo *to;
    char *text;  // the script's string: a VM string buffer, grown by doubling
    size_t textsize, textused;
    size_t total, used;
    int done;
};

constexpr size_t MAX_GROWABLE_AHEAD = size_t(1) << 30;
constexpr size_t MAX_TEXT_AHEAD = size_t(1) << 20;

// The size a memory destination of size bytes grows to when needed bytes must fit and ahead more are
// expected: at least doubling, so that a large body is copied a bounded number of times, and the bytes
// expected at once (up to limit, as a count may come from a peer that lies), so that a body of known length
// is placed once.
size_t GrownSize(size_t size, size_t needed, size_t ahead, size_t limit) {
    return std::max({size * 2, (needed + 16383) / 16384 * 16384, needed + std::min(ahead, limit)});
}

// Where the next n bytes for memory go, room made for them (ahead more expected): NULL when memory runs out.
char *MemoryRoom(receiveinfo &r, size_t n, size_t ahead) {
    const recvdestinationinfo *to = r.to;
    if (!to->growable) {
        if (r.textused + n > r.textsize) {
            size_t grown = GrownSize(r.textsize, r.textused + n, ahead, MAX_TEXT_AHEAD);
            char *block = ResizeStringBuffer(r.vm, r.text, grown);
            if (!block) return nullptr;
            r.text = block;
            r.textsize = grown;
        }
        return r.text + r.textused;
    }
    size_t needed = r.used + n + (r.mode == RECEIVELINE ? 1 : 0);
    if (needed > *to->growablesize) {
        size_t grown = GrownSize(*to->growablesize, needed, ahead, MAX_GROWABLE_AHEAD);
        char *block;
        if (to->growablestring) {
            block = ResizeStringBuffer(r.vm, *to->growable, grown);
        } else {
            // Large pages: a body of many megabytes is otherwise mapped one fault a small page.
            block = static_cast<char *>(AllocateLargeMemory(grown, 0));
            if (block && r.used) std::memcpy(block, *to->growable, r.used);
            if (block) FreeMemory(*to->growable);
        }
        if (!block) return nullptr;
        *to->growable = block;
        *to->growablesize = grown;
    }
    return *to->growable + r.used;
}

// Counts n bytes placed at MemoryRoom.
void MemoryFilled(receiveinfo &r, size_t n) {
    if (r.to->growable)
        r.used += n;
    else
        r.textused += n;
}

// The bytes still expected after those counted in total.
size_t BytesAhead(const receiveinfo &r) {
    return r.mode == RECEIVEBYTES && r.count > r.total ? r.count - r.total : 0;
}

// Hands n bytes to the destination: 0 or an error code.
int Deliver(receiveinfo &r, const unsigned char *bytes, size_t n) {
    const recvdestinationinfo *to = r.to;
    if (to->stream) {
        if (r.mode == RECEIVELINE) return WriteStreamChar(to->stream, bytes[0]) ? 0 : ERR_WRITE;
        return WriteStreamBytes(to->stream, bytes, static_cast<uint32_t>(n)) == n ? 0 : ERR_WRITE;
    }
    if (to->buffer) {
        // Line mode keeps room for the terminating zero.
        size_t room = to->buffersize - (r.mode == RECEIVELINE ? 1 : 0);
        if (to->buffersize == 0 || r.used + n > room) return ERR_MEM;
        std::memcpy(to->buffer + r.used, bytes, n);
        r.used += n;
        return 0;
    }
    if (to->callback) return CallReceiveCallback(r.vm, to->callback, bytes, n, r.total);
    char *room = MemoryRoom(r, n, BytesAhead(r));
    if (!room) return ERR_MEM;
    std::memcpy(room, bytes, n);
    MemoryFilled(r, n);
    return 0;
}

// Consumes the buffered bytes by mode: the number taken (counted in total) in *taken; 0 or an error code.
int Consume(receiveinfo &r, recvbufferinfo *b, size_t *taken) {
    *taken = 0;
    const unsigned char *p = b->data + b->first;
    size_t avail = b->last - b->first;
    int error = 0;
    if (r.mode == RECEIVELINE) {
        size_t i = 0;
        while (i < avail && !r.done && !error) {
            unsigned char byte = p[i++];
            if (byte == 10) {
                r.done = 1;
            } else if (byte != 13) {
                r.total++;
                (*taken)++;
                error = Deliver(r, &byte, 1);
                // A callback that closed the connection ends the line here.
                if (ConnectionGone(r.c)) break;
            }
        }
        b->first += i;
    } else {
        size_t n = avail;
        if (r.mode == RECEIVEBYTES) n = std::min(avail, r.count - r.total);
        r.total += n;
        *taken = n;
        b->first += n;
        if (r.mode == RECEIVEBYTES && r.total >= r.count) r.done = 1;
        if (n) error = Deliver(r, p, n);
    }
    if (b->first >= b->last) b->first = b->last = 0;
    return error;
}

// One receive of up to RECVBUFFER_SIZE bytes into data: a status, or (adapter errors) *error; *n the bytes.
int ReceiveSlice(connectioninfo *c, unsigned char *data, size_t *n, int *error) {
    *error = 0;
    *n = 0;
    int status = 0;
    if (c->adapter) {
        plugininfo *p = c->adapter;
        int32_t count = 0;
        int32_t result = p->ReceiveData && p->convention != 2
                             ? reinterpret_cast<netreceivefunc>(p->ReceiveData)(
                                   c->handle, data, static_cast<int32_t>(RECVBUFFER_SIZE), &count, nullptr)
                             : ERR_WRONGUSAGE;
        if (result == ERR_RECVCLOSED)
            status = NETIO_CLOSED;
        else if (result == ERR_RECVTIMEOUT)
            status = NETIO_TIMEOUT;
        else if (result)
            *error = result;
        *n = count > 0 ? std::min(static_cast<size_t>(count), RECVBUFFER_SIZE) : 0;
    } else {
        auto *s = static_cast<socketinfo *>(c->handle);
        status = s->io.receive(s->io.context, data, RECVBUFFER_SIZE, n, &s->timeout);
    }
    return status;
}

// Refills the empty buffer: a status, or (adapter errors) *error.
int Refill(connectioninfo *c, recvbufferinfo *b, int *error) {
    size_t n = 0;
    int status = ReceiveSlice(c, b->data, &n, error);
    b->first = 0;
    b->last = n;
    return status;
}

// With the buffer empty, a slice whose every byte is taken goes straight where the memory destination
// keeps it, saving a copy: the same receive as a refill, consumed at once. 1 when it did, with the status,
// *error and *taken (counted in total); 0 when this slice must go through the buffer.
int ReceiveInPlace(receiveinfo &r, recvbufferinfo *b, int *status, int *error, size_t *taken) {
    const recvdestinationinfo *to = r.to;
    bool memory = to->growable || (!to->stream && !to->buffer && !to->callback);
    if (!memory || r.mode == RECEIVELINE || BytesAhead(r) < (r.mode == RECEIVEBYTES ? RECVBUFFER_SIZE : 0))
        return 0;
    size_t ahead = r.mode == RECEIVEBYTES ? BytesAhead(r) - RECVBUFFER_SIZE : 0;
    // Without room the slice goes through the buffer, and the destination's failure shows there.
    auto *room = reinterpret_cast<unsigned char *>(MemoryRoom(r, RECVBUFFER_SIZE, ahead));
    if (!room) return 0;
    size_t n = 0;
    *taken = 0;
    *status = ReceiveSlice(r.c, room, &n, error);
    if (*error) {
        // An adapter's error leaves what came with it unconsumed, as a refill would.
        std::memcpy(b->data, room, n);
        b->first = 0;
        b->last = n;
        return 1;
    }
    MemoryFilled(r, n);
    r.total += n;
    *taken = n;
    if (r.mode == RECEIVEBYTES && r.total >= r.count) r.done = 1;
    return 1;
}

}  // namespace

int ReceiveConnectionData(vmstateinfo *vm, connectioninfo *c, int32_t mode, size_t count, int wait,
                          const recvdestinationinfo *to, size_t *outtotal) {
    *outtotal = 0;
    // A receive from inside a callback of another engine on this connection would move the buffer under the
    // outer one, which would then deliver bytes twice or skip them.
    if (c->busy > 0) return ERR_WRONGUSAGE;
    BeginConnectionUse(c);
    recvbufferinfo *b = ConnectionBuffer(c);
    if (!c->adapter) static_cast<socketinfo *>(c->handle)->timeout.start = GetMonotonicSeconds();
    receiveinfo r{vm, c, mode, count, to, nullptr, 0, 0, 0, 0, 0};
    if (to->growable && !*to->growable) *to->growablesize = 0;
    if (to->growable && to->growableused) r.used = *to->growableused;
    int status = 0, error = 0, eventcode = 0;
    bool stopped = false;
    double lastprogress = GetMonotonicSeconds();
    for (;;) {
        while (status == 0 && !r.done && !error) {
            if (ProcessPendingEvents(vm, 2, &eventcode)) {
                stopped = true;
                break;
            }
            if (ConnectionGone(c)) {
                status = NETIO_CLOSED;
                break;
            }
            size_t taken = 0;
            if (b->first >= b->last && ReceiveInPlace(r, b, &status, &error, &taken)) {
                if (error || !taken) continue;
            } else {
                if (b->first >= b->last) status = Refill(c, b, &error);
                if (error || b->first >= b->last) continue;
                error = Consume(r, b, &taken);
            }
            lastprogress = GetMonotonicSeconds();
            if (!error && taken && c->progressenabled) {
                c->progresscount += static_cast<int64_t>(taken);
                error = CallTransferProgress(vm, c);
            }
        }
        if (stopped || error || !wait || status != NETIO_TIMEOUT) break;
        if (TimedOut(lastprogress)) break;
        WaitForProgress(c, 1);
        status = 0;
    }
    EndConnectionUse(c);
    *outtotal = r.total;
    if (to->growable && to->growableused) *to->growableused = r.used;
    // The script's string goes to the stack, or with an error, nowhere.
    struct textfree {
        vmstateinfo *vm;
        char *text;
        ~textfree() { FreeStringBuffer(vm, text); }
    } textowner{vm, r.text};
    if (stopped) return eventcode ? eventcode : TerminatePending ? ERR_USERABORT : 0;
    if (error) return error;
    int final = status;
    if (mode == RECEIVEALL && final == NETIO_CLOSED && r.total >= 1) final = 0;
    if (!to->stream && !to->buffer && !to->growable) {
        textowner.text = nullptr;
        if (r.text)
            PushStringBuffer(vm, r.text, r.textused);
        else
            PushByteString(vm, "", 0);
        PushNumber(vm, static_cast<double>(r.total));
        PushNumber(vm, mode != RECEIVEALL || final == 0 ? 1 : 0);
        return 3;
    }
    if (mode == RECEIVELINE) {
        if (to->buffer && to->buffersize) to->buffer[r.used] = 0;
        if (to->growable && *to->growable) (*to->growable)[r.used] = 0;
    }
    if (TerminatePending) return ERR_USERABORT;
    if (final == NETIO_CLOSED) return ERR_RECVCLOSED;
    if (final == NETIO_TIMEOUT) return ERR_RECVTIMEOUT;
    if (final == 0) return 0;
    SetErrorString(GetSocketErrorText(final));
    return ERR_SOCKET;
}

}  // namespace qv
