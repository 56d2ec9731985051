// The dos library's open-file commands: opening and closing, positions, byte, line, text and typed
// transfers, and whole files by name.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/holds.h"
#include "kernel/messages.h"
#include "kernel/os/memory.h"
#include "kernel/registry.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/object.h"
#include "system/dos/dosfiles.h"
#include "system/dos/dossupport.h"
#include "system/os/fileinfo.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

// Implements the script commands on open files (open, close, seek, query, and transfers of bytes,
// characters, lines, text and typed numbers) and on whole files by name. A command on an open file
// gets its record through GetFileArg, which also rejects the wrong direction, and moves data
// through helpers that honour the shared transfer mode. Results go on the script stack, and the
// return value is their count or an error code. FileLines, FileToString and StringToFile open
// their own stream through OpenWholeFile and bypass both the open-file list and the transfer mode.
constexpr size_t WHOLEFILE_BLOCK = 16384;

// Lets a unique_ptr own a block from AllocateMemory, so that the early error returns in
// PushFileBytes release it.
struct freememory {
    void operator()(void *block) const { FreeMemory(block); }
};
using memoryblock = std::unique_ptr<char, freememory>;

enum class access { any, read, write };

// The open file named by argument n, checked for the transfer direction. 0 or an error code.
int GetFileArg(vmstateinfo *vm, int n, access want, filehandleinfo **out) {
    qvidinfo id = GetObjectIDArg(vm, n);
    int code = FindFileHandle(&id, out);
    if (code != 0) return code;
    // Just the opposite single direction is refused, so MODE_READWRITE passes both tests. *out is
    // already set when a mode error is returned: callers must go by the code.
    if (want == access::read && (*out)->mode == MODE_WRITE) return ERR_WRITEONLY;
    if (want == access::write && (*out)->mode == MODE_READ) return ERR_READONLY;
    return 0;
}

int WriteAll(filehandleinfo *file, const void *bytes, size_t n) {
    // Stream transfers count in 32 bits. Without this test the cast would turn 4294967297 into 1
    // and write a single byte before failing.
    if (n > UINT32_MAX) return ERR_WRITE;
    return WriteDosBytes(file->stream, bytes, static_cast<uint32_t>(n)) == n ? 0 : ERR_WRITE;
}

// One byte 0..255, or -1 when none could be read.
int ReadOneByte(filehandleinfo *file) {
    if (IOMode != IO_UNBUFFERED) return ReadStreamChar(file->stream);
    uint8_t byte;
    // The byte is unsigned, so 0xFF comes back as 255 and stays distinct from -1.
    return ReadStreamBytesUnbuffered(file->stream, &byte, 1) == 1 ? byte : -1;
}

// The next UTF-8 character into bytes (its length in *length), byte order marks skipped. 0, ERR_READ or
// ERR_INVALIDUTF8.
int ReadUTF8Char(filehandleinfo *file, char bytes[4], int *length) {
    for (;;) {
        int lead = ReadOneByte(file);
        if (lead < 0) return ERR_READ;
        // The high bits of the lead byte give the length: 0xE2 & 0xF0 is 0xE0, so 3 bytes. A stray
        // continuation byte counts as 1 and is left for ValidateUTF8 to refuse.
        int n = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
        bytes[0] = static_cast<char>(lead);
        for (int i = 1; i < n; i++) {
            int c = ReadOneByte(file);
            if (c < 0) return ERR_READ;
            bytes[i] = static_cast<char>(c);
        }
        // A mark is dropped wherever it stands, not just at the start of the file, and the loop
        // goes on to the next character. A mark with nothing after it therefore ends in ERR_READ.
        if (n == 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) continue;
        // The bytes stay consumed on an error; the position is not put back.
        if (!ValidateUTF8(bytes, static_cast<size_t>(n), nullptr)) return ERR_INVALIDUTF8;
        *length = n;
        return 0;
    }
}

// Pushes n bytes read from the file. The size a stream reports does not refuse a read (a file adapter may
// report none, or 0 when it cannot tell): only a short read fails. The block grows with what arrives, so a
// length far beyond the data does not cost its memory first.
int PushFileBytes(vmstateinfo *vm, filehandleinfo *file, int64_t n, int skipbom) {
    // ReadDosBytes takes 32-bit counts, so a larger request is refused before anything is read.
    if (n > UINT32_MAX) return ERR_READ;
    const int64_t size = GetStreamSize(file->stream), position = SeekFileStream(file->stream, 0, 0);
    // True when the reported size shows that n bytes are left; the block is then allocated in one
    // go. Otherwise it starts at 16384 bytes or n, whichever is less.
    const bool covered = size >= 0 && position >= 0 && size - position >= n;
    size_t capacity = static_cast<size_t>(covered ? n : std::min<int64_t>(n, WHOLEFILE_BLOCK));
    memoryblock data(static_cast<char *>(AllocateMemory(capacity, 0)));
    if (!data) return ERR_MEM;
    // Each round must fill the block. For n 40000 and no known size the capacity goes 16384,
    // 32768, then 40000, since n caps the doubling, and got reaches n in the third round.
    for (size_t got = 0;;) {
        const auto want = static_cast<uint32_t>(capacity - got);
        const uint32_t read = ReadDosBytes(file->stream, data.get() + got, want);
        got += read;
        if (read != want) return ERR_READ;
        if (got == static_cast<size_t>(n)) break;
        capacity = static_cast<size_t>(std::min<int64_t>(n, int64_t(capacity) * 2));
        memoryblock larger(static_cast<char *>(AllocateMemory(capacity, 0)));
        if (!larger) return ERR_MEM;
        // The bytes read so far move to the larger block before data takes it over and frees the
        // old one.
        std::memcpy(larger.get(), data.get(), got);
        data = std::move(larger);
    }
    // All n bytes have arrived by now, so the mark can be compared once n is at least 3.
    size_t skip = skipbom && n >= 3 && std::memcmp(data.get(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    PushByteString(vm, data.get() + skip, static_cast<size_t>(n) - skip);
    return 1;
}

// ReadString and ReadBytes: n 0 reads the rest raw; a UTF-8 length counts characters.
int ReadText(vmstateinfo *vm, filehandleinfo *file, int64_t n, int encoding) {
    int whole = n == 0;
    if (whole) {
        // The rest: a stream without a size (-1) has none to read.
        const int64_t position = SeekFileStream(file->stream, 0, 0);
        if (position < 0) return ERR_READ;
        // Size 100 at position 40 gives n 60.
        n = GetStreamSize(file->stream) - position;
    }
    // Catches an empty rest, a stream without a size and a negative length from the script: they
    // give an empty string, not an error.
    if (n < 1) {
        PushString(vm, "");
        return 1;
    }
    // Only a counted UTF-8 read has to find character ends; the others are plain byte counts. A
    // whole UTF-8 read drops a leading mark alone, while the loop below skips marks anywhere.
    if (encoding != ENCODING_UTF8 || whole) return PushFileBytes(vm, file, n, encoding == ENCODING_UTF8);
    strbufferinfo buffer;
    InitBuffer(vm, &buffer);
    for (int64_t i = 0; i < n; i++) {
        char bytes[4];
        int length;
        int code = ReadUTF8Char(file, bytes, &length);
        if (code != 0) return code;
        AddBufferBytes(&buffer, bytes, static_cast<size_t>(length));
    }
    FinishBuffer(&buffer);
    return 1;
}

int ReadTyped(vmstateinfo *vm, int size, int native, void *out) {
    filehandleinfo *file;
    int code = GetFileArg(vm, 1, access::read, &file);
    // raw is 0, so a short read is ERR_READ and *out keeps its value. The cursor may be NULL
    // because the stream is given.
    return code != 0 ? code : ReadEndianValue(file->stream, out, 0, size, native, nullptr);
}

// Writes size bytes of value, reversed unless native (the file's order is big-endian).
int WriteTyped(vmstateinfo *vm, const void *value, int size, int native) {
    filehandleinfo *file;
    int code = GetFileArg(vm, 1, access::write, &file);
    if (code != 0) return code;
    uint8_t bytes[8];
    const uint8_t *v = static_cast<const uint8_t *>(value);
    // On a little-endian machine the int 258, held as 02 01 00 00, goes out as 00 00 01 02 unless
    // native, which ReadEndianValue turns back. Callers pass 2, 4 or 8, so bytes is large enough.
    for (int i = 0; i < size; i++)
        bytes[i] = native ? v[i] : v[size - 1 - i];
    return WriteAll(file, bytes, static_cast<size_t>(size));
}

// A script number as a stream offset; values beyond the range of offsets become its ends.
int64_t OffsetFromNumber(double d) {
    // NaN is the one value unequal to itself; casting it to an integer would be undefined.
    if (d != d) return 0;
    // The limits lie just inside the int64_t range of about 9.223e18, so the cast below is
    // defined. It cuts toward zero: -1.5 gives -1.
    if (d >= 9.2e18) return INT64_MAX;
    if (d <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(d);
}

// The user data holds a pointer to the stream, so whoever closes the stream can null it in place,
// and NextFileLine and CloseFileLines both see that.
streaminfo **GetLinesStream(vmstateinfo *vm, int index) {
    return static_cast<streaminfo **>(GetUserDataOfType(vm, index, "FILE*"));
}

int NextFileLine(vmstateinfo *vm) {
    streaminfo **stream = GetLinesStream(vm, VM_UPVALUE_INDEX(1));
    // A null stream means that the loop has already ended; further calls keep returning no value.
    if (!stream || !*stream) return 0;
    if (IsStreamEof(*stream)) {
        // Closed as soon as the end is reached instead of waiting for the finaliser.
        CloseFileStream(*stream);
        *stream = nullptr;
        return 0;
    }
    char line[STRBUFFER_SIZE];
    size_t n = 0;
    int failed = 0;
    // reads counts dropped carriage returns too, so n cannot pass STRBUFFER_SIZE. A longer line is
    // handed out in pieces, the next call going on where this one stopped.
    for (size_t reads = 0; reads < STRBUFFER_SIZE; reads++) {
        int c = ReadStreamChar(*stream);
        if (c == '\n') break;
        // A read that fails short of the end would give empty lines forever: it ends the loop instead.
        if (c == -1) {
            failed = 1;
            break;
        }
        if (c != '\r') line[n++] = static_cast<char>(c);
        // Ends a last line that has no newline.
        if (IsStreamEof(*stream)) break;
    }
    // Bytes read before a failure are still delivered. If the failure lasts, the next call finds n
    // 0 and closes the stream.
    if (failed && n == 0) {
        CloseFileStream(*stream);
        *stream = nullptr;
        return 0;
    }
    // The text up to the first zero byte.
    const void *zero = std::memchr(line, 0, n);
    if (zero) n = static_cast<size_t>(static_cast<const char *>(zero) - line);
    PushByteString(vm, line, n);
    return 1;
}

// Opens a named file for the whole-file commands; ERR_READFILE or ERR_WRITEFILE with the name.
int OpenWholeFile(vmstateinfo *vm, const char *name, uint32_t flags, streaminfo **out) {
    *out = OpenDosStream(vm, name, flags | STREAM_ADAPTERS, nullptr);
    // On failure *out is null, which FileLines depends on: its user data then holds no stream to
    // close.
    if (*out) return 0;
    SetErrorString(name);
    return (flags & STREAM_READ) ? ERR_READFILE : ERR_WRITEFILE;
}

}  // namespace

int DosOpenFile(vmstateinfo *vm) {
    CheckArgs(vm, 2, 4, 0, 0);
    int isnil = 0;
    int32_t number = GetOptIntArg(vm, 1, &isnil);
    int32_t mode = GetOptionalIntegerArg(vm, 3, MODE_READ);
    const char *name;
    uint32_t flags;
    if (mode == MODE_READ) {
        name = GetFileNameArg(vm, 2, 0, nullptr);
        flags = STREAM_READ;
    } else if (mode == MODE_WRITE || mode == MODE_READWRITE) {
        name = CheckStringArg(vm, 2, nullptr);
        flags = mode == MODE_WRITE ? STREAM_WRITE : STREAM_READWRITE;
    } else {
        return ERR_WRONGUSAGE;
    }
    if (name[0] == '\0') return ERR_WRONGUSAGE;
    char adapters[256] = "";
    // The options table is looked at only when four arguments were passed, so a script must give
    // the mode to name an adapter.
    if (GetStackTop(vm) == 4) {
        CheckTableArg(vm, 4);
        GetTableFieldString(vm, 4, "adapter", adapters, sizeof adapters, nullptr);
    }
    // The number's old file is closed before the new one is opened, so it is gone even if the new
    // open fails.
    if (!isnil) {
        qvidinfo old = {number, nullptr};
        filehandleinfo *open;
        if (FindFileHandle(&old, &open) == 0) {
            // A command that reads or writes it runs the script code that got here.
            if (IsObjectHeld(vm, open) || IsStreamBusy(open->stream)) return ERR_LOCKEDOBJ;
            FreeFileHandle(vm, open);
        }
        // A probe that finds nothing sets the error number, yet a free number is no error here, so
        // it is cleared again.
        SetErrorNumber(0);
    }
    PrintProgress(GetMessageText(MSG_OPENINGFILE), name, 1);
    streaminfo *stream = OpenDosStream(vm, name, flags | STREAM_ADAPTERS, adapters);
    if (!stream) {
        PrintFailed();
        SetErrorString(name);
        return (flags & STREAM_READ) ? ERR_READFILE : ERR_WRITEFILE;
    }
    // The name lives after the record, freed with it.
    const size_t namebytes = std::strlen(name) + 1;
    auto *file = static_cast<filehandleinfo *>(AllocateMemory(sizeof(filehandleinfo) + namebytes, 1));
    if (!file) {
        PrintFailed();
        // No record owns the stream yet, so it has to be closed here.
        CloseFileStream(stream);
        return ERR_MEM;
    }
    file->header.type = OBJECT_FILE;
    // Without a number the record's own address becomes the id and is returned to the script; with
    // one, nothing is pushed.
    file->header.id = isnil ? qvidinfo{0, file} : qvidinfo{number, nullptr};
    file->mode = mode;
    file->flags = flags;
    file->stream = stream;
    // file + 1 is the address just past the record, where namebytes were reserved, the NUL
    // included.
    file->name = static_cast<char *>(std::memcpy(file + 1, name, namebytes));
    filehandleinfo **link = &FileHandleList;
    while (*link)
        link = &(*link)->next;
    *link = file;
    PrintDone();
    return isnil ? PushObjectID(vm, &file->header.id) : 0;
}

int DosCloseFile(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    filehandleinfo *file;
    int code = GetFileArg(vm, 1, access::any, &file);
    // An adapter's read or write of it runs the script code that got here.
    if (code == 0 && (IsObjectHeld(vm, file) || IsStreamBusy(file->stream))) code = ERR_LOCKEDOBJ;
    if (code == 0) FreeFileHandle(vm, file);
    return code;
}

int DosEof(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    filehandleinfo *file;
    int code = GetFileArg(vm, 1, access::any, &file);
    if (code != 0) return code;
    PushNumber(vm, IsStreamEof(file->stream) ? 1 : 0);
    return 1;
}

int DosFilePos(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    filehandleinfo *file;
    int code = GetFileArg(vm, 1, access::any, &file);
    if (code != 0) return code;
    // Moving by 0 from the current position changes nothing and returns the offset.
    PushNumber(vm, static_cast<double>(SeekFileStream(file->stream, 0, 0)));
    return 1;
}

int DosFileLength(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    filehandleinfo *file;
    int code = GetFileArg(vm, 1, access::any, &file);
    if (code != 0) return code;
    PushNumber(vm, static_cast<double>(GetStreamSize(file->stream)));
    return 1;
}

int DosSeek(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    int64_t position = OffsetFromNumber(CheckNumberArg(vm, 2));
    int mode = GetOptionalIntegerArg(vm, 3, 1);
    filehandleinfo *file;
    int code = GetFileArg(vm, 1, access::any, &file);
    if (code != 0) return code;
    // Mode 1 counts from the start, where -1 is no valid offset, so it serves as the end mark:
    // Seek(id, -1) becomes offset 0 in mode 2. With another mode, -1 is passed on as it is.
    if (position == -1 && mode == 1) {  // EOF
        position = 0;
        mode = 2;
    }
    return SeekFileStream(file->stream, position, mode) < 0 ? ERR_SEEKFILE : 0;
}

int DosFlushFile(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    filehandleinfo *file;
    int code = GetFileArg(vm, 1, access::any, &file);
    if (code == 0) FlushFileStream(file->stream);
    return code;
}

int DosSetIOMode(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    int32_t mode = CheckIntegerArg(vm, 1);
    if (mode != IO_BUFFERED && mode != IO_UNBUFFERED) return ERR_WRONGUSAGE;
    // One setting for the whole library, not per file. A rejected value has left it unchanged.
    IOMode = mode;
    return 0;
}

int DosUseCarriageReturn(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    UseCarriageReturnFlag = NumberIntegerView(CheckNumberArg(vm, 1));
    return 0;
}

int DosReadByte(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    filehandleinfo *file;
    int code = GetFileArg(vm, 1, access::read, &file);
    if (code != 0) return code;
    int byte = ReadOneByte(file);
    if (byte < 0) return ERR_READ;
    PushNumber(vm, byte);
    return 1;
}

int DosReadChr(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    int encoding = GetOptionalIntegerArg(vm, 2, GetDefaultEncoding());
    filehandleinfo *file;
    int code = GetFileArg(vm, 1, access::read, &file);
    if (code != 0) return code;
    // Encoding 0 takes one raw byte, with no mark skipped; other values read UTF-8.
    if (encoding == 0) {
        int byte = ReadOneByte(file);
        if (byte < 0) return ERR_READ;
        PushNumber(vm, byte);
        return 1;
    }
    // A character has at most 4 bytes, so the fifth stays 0 and ends the text for DecodeUTF8At.
    char bytes[5] = {};
    int length;
    code = ReadUTF8Char(file, bytes, &length);
    if (code != 0) return code;
    int index = 0;
    PushNumber(vm, DecodeUTF8At(bytes, &index));
    return 1;
}

int DosReadLine(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    filehandleinfo *file;
    int code = GetFileArg(vm, 1, access::read, &file);
    if (code != 0) return code;
    strbufferinfo buffer;
    InitBuffer(vm, &buffer);
    for (;;) {
        int c = ReadOneByte(file);
        if (c == '\n') break;
        // Carriage returns are dropped wherever they occur, not just before a newline. The -1 must
        // be kept out too, or it would be added as the byte 0xFF.
        if (c != '\r' && c != -1) {
            char byte = static_cast<char>(c);
            AddBufferBytes(&buffer, &byte, 1);
        }
        // This test must come before the one for -1: at the end, -1 closes the line with what was
        // read, while anywhere else it is a failed read. Reading at the end thus gives an empty
        // line.
        if (IsStreamEof(file->stream)) break;
        if (c == -1) return ERR_READ;
    }
    FinishBuffer(&buffer);
    return 1;
}

int DosReadString(vmstateinfo *vm) {
    CheckArgs(vm, 1, 3, 0, 0);
    double length = GetOptionalNumberArg(vm, 2, 0);
    int encoding = GetOptionalIntegerArg(vm, 3, GetDefaultEncoding());
    filehandleinfo *file;
    int code = GetFileArg(vm, 1, access::read, &file);
    // The length stays a double up to here, so a value beyond 32 bits reaches the range check in
    // PushFileBytes uncut.
    return code != 0 ? code : ReadText(vm, file, OffsetFromNumber(length), encoding);
}

int DosReadBytes(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    double length = GetOptionalNumberArg(vm, 2, 0);
    filehandleinfo *file;
    int code = GetFileArg(vm, 1, access::read, &file);
    // With this encoding the length counts bytes and a leading byte order mark stays in the data.
    return code != 0 ? code : ReadText(vm, file, OffsetFromNumber(length), ENCODING_ISO8859_1);
}

int DosWriteByte(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    // Just the low 8 bits are written: 256 gives 0 and -1 gives 255.
    char byte = static_cast<char>(NumberIntegerView(CheckNumberArg(vm, 2)) & 0xFF);
    filehandleinfo *file;
    int code = GetFileArg(vm, 1, access::write, &file);
    return code != 0 ? code : WriteAll(file, &byte, 1);
}

int DosWriteChr(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    int32_t c = NumberIntegerView(CheckNumberArg(vm, 2));
    int encoding = GetOptionalIntegerArg(vm, 3, GetDefaultEncoding());
    char bytes[5];
    int n = 1;
    if (encoding == 0) {
        bytes[0] = static_cast<char>(c & 0xFF);
    } else {
        n = EncodeUTF8Char(bytes, c);
        // Refused before the file is looked up, so a code that cannot be encoded writes nothing.
        if (n == 0) return ERR_WRONGUSAGE;
    }
    filehandleinfo *file;
    int code = GetFileArg(vm, 1, access::write, &file);
    return code != 0 ? code : WriteAll(file, bytes, static_cast<size_t>(n));
}

int DosWriteLine(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    size_t length;
    const char *text = CheckStringArg(vm, 2, &length);
    filehandleinfo *file;
    int code = GetFileArg(vm, 1, access::write, &file);
    // The length comes with the argument, so zero bytes inside the text are written too.
    if (code == 0) code = WriteAll(file, text, length);
    if (code == 0) WriteAll(file, UseCarriageReturnFlag ? "\r\n" : "\n", UseCarriageReturnFlag ? 2 : 1);
    return code;
}

int DosWriteString(vmstateinfo *vm) {
    CheckArgs(vm, 2, 4, 0, 0);
    int encoding = GetOptionalIntegerArg(vm, 4, GetDefaultEncoding());
    int utf8 = encoding == ENCODING_UTF8;
    int count;
    size_t bytes;
    const char *text = GetStringArgChars(vm, 2, &count, utf8, &bytes);
    int32_t n = GetOptionalIntegerArg(vm, 3, 0);
    if (n < 0) return ERR_WRONGUSAGE;
    // 0, the default, stands for the whole text. n is compared with count, which is in characters
    // for UTF-8, before it is turned into bytes.
    if (n == 0) n = count;
    if (n > count) return ERR_STRTOOSHORT;
    filehandleinfo *file;
    int code = GetFileArg(vm, 1, access::write, &file);
    if (code != 0) return code;
    // With n 2, a 1-byte character followed by a 2-byte one gives 3 bytes. The minimum below keeps
    // the write inside the text.
    size_t size = utf8 ? static_cast<size_t>(GetUTF8Offset(text, n)) : static_cast<size_t>(n);
    return WriteAll(file, text, size < bytes ? size : bytes);
}

int DosWriteBytes(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    size_t length;
    const char *bytes = CheckStringArg(vm, 2, &length);
    int32_t n = GetOptionalIntegerArg(vm, 3, 0);
    if (n < 0) return ERR_WRONGUSAGE;
    // Negative values are gone by now, so the cast cannot turn one into a huge length.
    if (static_cast<size_t>(n) > length) return ERR_STRTOOSHORT;
    if (n == 0) n = static_cast<int32_t>(length);
    filehandleinfo *file;
    int code = GetFileArg(vm, 1, access::write, &file);
    return code != 0 ? code : WriteAll(file, bytes, static_cast<size_t>(n));
}

int DosReadShort(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    uint16_t value = 0;
    int code = ReadTyped(vm, 2, GetOptionalIntegerArg(vm, 2, 0), &value);
    if (code != 0) return code;
    // value is unsigned, so the bytes FF FF push 65535. ReadInt is signed: four FF bytes push -1.
    PushNumber(vm, value);
    return 1;
}

int DosReadInt(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    int32_t value = 0;
    int code = ReadTyped(vm, 4, GetOptionalIntegerArg(vm, 2, 0), &value);
    if (code != 0) return code;
    PushNumber(vm, value);
    return 1;
}

int DosReadFloat(vmstateinfo *vm) {
    CheckArgs(vm, 1, 3, 0, 0);
    int size = GetOptionalIntegerArg(vm, 2, 8);
    int native = GetOptionalIntegerArg(vm, 3, 0);
    // Checked before the read, because size decides which variable receives the bytes.
    if (size != 4 && size != 8) return ERR_WRONGUSAGE;
    double value = 0;
    float single = 0;
    // Four bytes put into the double would not form its value, so a 4-byte read gets a real float,
    // widened when it is pushed.
    int code = ReadTyped(vm, size, native, size == 4 ? static_cast<void *>(&single) : &value);
    if (code != 0) return code;
    PushNumber(vm, size == 4 ? single : value);
    return 1;
}

int DosWriteShort(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    // The mask keeps the low 16 bits, so -1 and 65535 both write FF FF.
    auto value = static_cast<uint16_t>(NumberIntegerView(CheckNumberArg(vm, 2)) & 0xFFFF);
    return WriteTyped(vm, &value, 2, GetOptionalIntegerArg(vm, 3, 0));
}

int DosWriteInt(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    int32_t value = NumberIntegerView(CheckNumberArg(vm, 2));  // out of range: -2147483648
    return WriteTyped(vm, &value, 4, GetOptionalIntegerArg(vm, 3, 0));
}

int DosWriteFloat(vmstateinfo *vm) {
    CheckArgs(vm, 2, 4, 0, 0);
    double value = CheckNumberArg(vm, 2);
    int size = GetOptionalIntegerArg(vm, 3, 8);
    int native = GetOptionalIntegerArg(vm, 4, 0);
    if (size == 8) return WriteTyped(vm, &value, 8, native);
    if (size != 4) return ERR_WRONGUSAGE;
    // Narrowing rounds: 0.1 reads back as about 0.10000000149.
    auto single = static_cast<float>(value);
    return WriteTyped(vm, &single, 4, native);
}

int DosFileAttributes(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    filehandleinfo *file;
    int code = GetFileArg(vm, 1, access::any, &file);
    if (code != 0) return code;
    examineinfo info = {};
    if (!ExamineFileStream(file->stream, &info)) {
        SetErrorString(file->name);
        return ERR_STAT;
    }
    PushNewTable(vm);
    SetFileInfoFields(vm, &info);
    SetTableFieldString(vm, "path", info.name ? info.name : "");
    uint32_t flags = GetStreamFlags(file->stream);
    SetTableFieldInt(vm, "streaming", static_cast<int32_t>(flags & 1));
    // The shift binds before the mask, so this is bit 1: flags 2 gives streaming 0 and noseek 1.
    SetTableFieldInt(vm, "noseek", static_cast<int32_t>(flags >> 1 & 1));
    return 1;
}

int DosFileLines(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const char *name = GetFileNameArg(vm, 1, 0, nullptr);
    auto **stream = static_cast<streaminfo **>(PushNewUserData(vm, sizeof(streaminfo *)));
    *stream = nullptr;
    // The metatable goes on while the pointer is still null and before the open, so a stream has
    // its finaliser from the moment it exists.
    GetRegisteredMetatable(vm, "FILE*");
    SetValueMetatable(vm, -2);
    int code = OpenWholeFile(vm, name, STREAM_READ, stream);
    if (code != 0) return code;
    // The user data becomes the closure's upvalue, so the stream stays reachable as long as the
    // iterator does.
    PushNativeClosure(vm, NextFileLine, 1);
    return 1;
}

int DosCloseFileLines(vmstateinfo *vm) {
    streaminfo **stream = GetLinesStream(vm, 1);
    // The pointer is nulled after a close, so a second call, or one after NextFileLine reached the
    // end, does nothing.
    if (stream && *stream) {
        CloseFileStream(*stream);
        *stream = nullptr;
    }
    return 0;
}

int DosFileToString(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const char *name = GetFileNameArg(vm, 1, 0, nullptr);
    streaminfo *stream;
    int code = OpenWholeFile(vm, name, STREAM_READ, &stream);
    if (code != 0) return code;
    std::string contents;
    for (;;) {
        size_t at = contents.size();
        // Grown by a block, filled, then cut to what arrived. 20000 bytes come as 16384 and 3616,
        // and the short block ends the loop; an exact multiple takes one more read that returns 0.
        contents.resize(at + WHOLEFILE_BLOCK);
        uint32_t got = ReadStreamBytes(stream, contents.data() + at, WHOLEFILE_BLOCK);
        contents.resize(at + got);
        if (got < WHOLEFILE_BLOCK) break;
    }
    CloseFileStream(stream);
    PushByteString(vm, contents.data(), contents.size());
    PushNumber(vm, static_cast<double>(contents.size()));
    return 2;
}

int DosStringToFile(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    size_t length;
    const char *bytes = CheckStringArg(vm, 1, &length);
    const char *name = CheckStringArg(vm, 2, nullptr);
    streaminfo *stream;
    int code = OpenWholeFile(vm, name, STREAM_WRITE | STREAM_REPLACE, &stream);
    if (code != 0) return code;
    size_t done = 0;
    // An empty text skips the loop and still goes through the open and the close.
    while (done < length) {
        uint32_t piece =
            length - done > WHOLEFILE_BLOCK ? WHOLEFILE_BLOCK : static_cast<uint32_t>(length - done);
        if (WriteStreamBytes(stream, bytes + done, piece) != piece) break;
        done += piece;
    }
    if (done != length) {
        DiscardFileStream(stream);
        return ERR_WRITE;
    }
    // The close can still fail after the pieces were accepted, so its result decides the outcome.
    return CloseFileStream(stream) ? 0 : ERR_WRITE;
}

}  // namespace qv
