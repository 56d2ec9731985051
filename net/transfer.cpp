// DownloadFile over HTTP and HTTPS: options, the request, redirects, the status and headers, and the body
// (of known length, until the server closes, or chunked) into memory or a file.
#include "net/transfer.h"

#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/os/memory.h"
#include "kernel/os/timeval.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/stringbuffer.h"
#include "net/connect.h"
#include "net/engines.h"
#include "net/transferreplies.h"
#include "net/transferrequest.h"
#include "net/transferurl.h"
#include "system/streams/fileadapter.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

constexpr int MAX_REDIRECTS = 5;
constexpr size_t DOWNLOAD_FILE_BUFFER = 256 * 1024;

struct transferoptionsinfo {
    char file[1024] = "";
    int32_t encoded = 0, protocol = 0, ssl = 0, silentfail = 0, fail404 = 0, redirect = 1;
    char adapters[256] = "", proxy[256] = "", posttype[256] = "application/x-www-form-urlencoded";
    char useragent[256] = "Quarvelle 8.0";
    std::string post, customheaders, data;
    int32_t haspost = 0, hascustom = 0, hasdata = 0, transfermode = 'i';
};

// What one command holds, freed by its common exit.
struct transferinfo {
    vmstateinfo *vm;
    transferoptionsinfo options;
    connectioninfo *connection = nullptr, *data = nullptr;
    streaminfo *file = nullptr;
    int mode = 0;
    int64_t filesize = -1;
    std::string boundary;
    char *body = nullptr;  // a VM string buffer: the string the script gets is made from it without a copy
    size_t bodysize = 0, bodyused = 0;
    int32_t progress = 0, userdata = 0;
    bool stopped = false;  // the progress callback answered True
    ~transferinfo() {
        if (connection) FreeConnectionRecord(connection);
        if (data) FreeConnectionRecord(data);
        // Left by a command that unwinds (an error raised in the callback, End): never put in place.
        if (file) DiscardFileStream(file);
        FreeStringBuffer(vm, body);
    }
};

bool HasLineBreak(const char *text) {
    return std::strchr(text, '\r') || std::strchr(text, '\n');
}

int ReadOptions(vmstateinfo *vm, transferoptionsinfo *o) {
    o->protocol = NetworkProtocol;
    if (GetStackTop(vm) < 2 || GetValueType(vm, 2) == VT_NIL) return 0;
    CheckTableArg(vm, 2);
    GetTableFieldInt(vm, 2, "transfermode", &o->transfermode, nullptr);
    GetTableFieldString(vm, 2, "file", o->file, sizeof o->file, nullptr);
    GetTableFieldInt(vm, 2, "encoded", &o->encoded, nullptr);
    GetTableFieldInt(vm, 2, "protocol", &o->protocol, nullptr);
    GetTableFieldInt(vm, 2, "ssl", &o->ssl, nullptr);
    GetTableFieldString(vm, 2, "adapter", o->adapters, sizeof o->adapters, nullptr);
    GetTableFieldString(vm, 2, "proxy", o->proxy, sizeof o->proxy, nullptr);
    GetTableFieldInt(vm, 2, "silentfail", &o->silentfail, nullptr);
    GetTableFieldInt(vm, 2, "fail404", &o->fail404, nullptr);
    GetTableFieldInt(vm, 2, "redirect", &o->redirect, nullptr);
    GetTableFieldString(vm, 2, "posttype", o->posttype, sizeof o->posttype, nullptr);
    GetTableFieldString(vm, 2, "useragent", o->useragent, sizeof o->useragent, nullptr);
    struct textoption {
        const char *key;
        std::string *text;
        int32_t *present;
    };
    for (const textoption &option : {textoption{"post", &o->post, &o->haspost},
                                     textoption{"customheaders", &o->customheaders, &o->hascustom},
                                     textoption{"data", &o->data, &o->hasdata}}) {
        char *copy = nullptr;
        size_t length = 0;
        if (GetTableFieldStringCopy(vm, 2, option.key, 0, nullptr, &copy, &length, nullptr)) {
            option.text->assign(copy, length);
            *option.present = 1;
            FreeMemory(copy);
        }
    }
    // A line break would end a header early and let the rest be read as headers of the script's making.
    if (HasLineBreak(o->useragent) || HasLineBreak(o->posttype)) return ERR_WRONGUSAGE;
    if ((o->haspost && o->post.empty()) || (o->hasdata && o->data.empty())) return ERR_WRONGUSAGE;
    if (o->hasdata && o->file[0]) return ERR_WRONGUSAGE;
    if (o->transfermode != 'a' && o->transfermode != 'i') return ERR_WRONGUSAGE;
    return 0;
}

// The send check of every request byte: 0, ERR_USERABORT, a callback's or adapter's code, ERR_SOCKET or
// ERR_SENDDATA.
int SendChecked(transferinfo &t, const void *data, size_t length, connectioninfo *to = nullptr) {
    size_t sent = 0;
    int code = 0;
    int status = SendConnectionData(t.vm, to ? to : t.connection, data, length, &sent, &code);
    if (TerminatePending) return ERR_USERABORT;
    if (code) return code;
    if (status) {
        SetErrorString(GetSocketErrorText(status));
        return ERR_SOCKET;
    }
    return sent < length ? ERR_SENDDATA : 0;
}

// One line of at most size - 1 bytes, CR dropped, waiting: 0 or a receive error.
int ReadLine(transferinfo &t, char *line, size_t size, connectioninfo *from = nullptr) {
    recvdestinationinfo to{};
    to.buffer = line;
    to.buffersize = size;
    size_t total = 0;
    line[0] = 0;
    return ReceiveConnectionData(t.vm, from ? from : t.connection, RECEIVELINE, 0, 1, &to, &total);
}

// count bytes (waiting) appended to the memory body or written to the file: 0 or a receive error.
int ReadBytes(transferinfo &t, int32_t mode, size_t count, size_t *total, connectioninfo *from = nullptr) {
    recvdestinationinfo to{};
    size_t got = 0;
    if (t.file) {
        to.stream = t.file;
    } else {
        // Each piece goes behind what came before.
        to.growable = &t.body;
        to.growablesize = &t.bodysize;
        to.growableused = &t.bodyused;
        to.growablestring = 1;
    }
    int result = ReceiveConnectionData(t.vm, from ? from : t.connection, mode, count, 1, &to, &got);
    *total = got;
    return result;
}

// The status line, past any 100 Continue: 0 or an error.
int ReadStatus(transferinfo &t, int32_t *code) {
    std::string line(1024, '\0');
    for (;;) {
        if (int error = ReadLine(t, line.data(), line.size())) return error;
        if (int error = ParseHTTPStatusLine(line.c_str(), code)) return error;
        if (*code != 100) return 0;
        // A header block follows the interim answer.
        do {
            if (int error = ReadLine(t, line.data(), line.size())) return error;
        } while (line[0]);
    }
}

int ReadHeaders(transferinfo &t, httpheadersinfo *headers) {
    *headers = {};
    std::string line(32768, '\0');
    for (;;) {
        if (int error = ReadLine(t, line.data(), line.size())) return error;
        if (!line[0]) return 0;
        if (int error = ParseHTTPHeaderLine(line.c_str(), headers)) return error;
    }
}

void StartProgress(transferinfo &t, int64_t total, connectioninfo *c) {
    c->progressenabled = t.progress;
    c->userdatapresent = t.userdata;
    c->progresscount = 0;
    c->progresstotal = total;
    c->progressaction = 0;
}

// The body into memory or the file: 0 with *count, or an error.
int ReadBody(transferinfo &t, const httpheadersinfo &h, size_t *count) {
    *count = 0;
    if (h.chunked) {
        char line[1024];
        for (;;) {
            int32_t progress = t.connection->progressenabled;
            t.connection->progressenabled = 0;
            int error = ReadLine(t, line, sizeof line);
            t.connection->progressenabled = progress;
            if (error) return error;
            int64_t size = 0;
            if ((error = ParseChunkSize(line, &size))) return error;
            if (size == 0) return 0;
            size_t got = 0;
            error = ReadBytes(t, RECEIVEBYTES, static_cast<size_t>(size), &got);
            *count += got;
            if (error) return error;
            t.connection->progressenabled = 0;
            char end[4];
            recvdestinationinfo to{};
            to.buffer = end;
            to.buffersize = sizeof end;
            size_t two = 0;
            error = ReceiveConnectionData(t.vm, t.connection, RECEIVEBYTES, 2, 1, &to, &two);
            t.connection->progressenabled = progress;
            if (error) return error;
        }
    }
    if (h.contentlength > 0) return ReadBytes(t, RECEIVEBYTES, static_cast<size_t>(h.contentlength), count);
    int error = ReadBytes(t, RECEIVEALL, 0, count);
    // The server must close after at least one byte.
    if (!error && *count == 0) return ERR_RECVCLOSED;
    return error;
}

// A download's results: the data (empty when it went into a file) and the byte count; 2.
int PushTransferResult(transferinfo &t, size_t count) {
    if (t.file)
        PushString(t.vm, "");
    else if (!t.body)
        PushByteString(t.vm, "", 0);
    else
        PushStringBuffer(t.vm, std::exchange(t.body, nullptr), std::min(count, t.bodyused));
    PushNumber(t.vm, static_cast<double>(count));
    return 2;
}

// ---- Multipart uploads ----

// One part of an HTTP upload.
struct formpartinfo {
    std::string name, mimetype, filealias, data;
    streaminfo *stream = nullptr;
    int64_t size = 0;
    bool hasmime = false;
};

struct formpartsinfo {
    std::vector<formpartinfo> parts;
    ~formpartsinfo() {
        for (formpartinfo &p : parts)
            if (p.stream) CloseFileStream(p.stream);
    }
};

int MissingField(const char *field) {
    SetErrorString(field);
    return ERR_MISSINGFIELD;
}

// A text field of the part table on the stack top: 0 with *found, or ERR_STRINGEXPECTED for another kind,
// ERR_WRONGUSAGE for a line break where the text becomes a header or when longer than limit.
int PartText(vmstateinfo *vm, const char *key, size_t limit, std::string *text, bool *found) {
    *found = false;
    PushString(vm, key);
    GetTableValue(vm, -2);
    int type = GetValueType(vm, -1);
    if (type == VT_NIL) {
        SetStackTop(vm, -2);
        return 0;
    }
    if (type != VT_STRING && type != VT_NUMBER) {
        SetStackTop(vm, -2);
        return ERR_STRINGEXPECTED;
    }
    const char *value = GetStringValue(vm, -1);
    size_t length = value ? GetStringLength(vm, -1) : 0;
    text->assign(value ? value : "", length);
    SetStackTop(vm, -2);
    *found = true;
    if (length > limit || (limit < 1024 && HasLineBreak(text->c_str()))) return ERR_WRONGUSAGE;
    return 0;
}

int ReadFormPart(vmstateinfo *vm, formpartinfo *part) {
    bool found = false, hasfile = false, hasdata = false, hasalias = false;
    std::string file;
    if (int error = PartText(vm, "name", 255, &part->name, &found)) return error;
    if (!found) return MissingField("Name");
    if (part->name.empty()) return ERR_WRONGUSAGE;
    if (int error = PartText(vm, "file", 1023, &file, &hasfile)) return error;
    if (int error = PartText(vm, "data", SIZE_MAX, &part->data, &hasdata)) return error;
    if (int error = PartText(vm, "mimetype", 255, &part->mimetype, &part->hasmime)) return error;
    if (int error = PartText(vm, "filealias", 255, &part->filealias, &hasalias)) return error;
    if (part->hasmime && part->mimetype.empty()) return ERR_WRONGUSAGE;
    if (hasfile) {
        if (hasdata) return ERR_WRONGUSAGE;
        part->stream = OpenFileStream(file.c_str(), STREAM_READ | STREAM_ADAPTERS, nullptr);
        if (!part->stream) {
            SetErrorString(file.c_str());
            return ERR_READFILE;
        }
        part->size = GetStreamSize(part->stream);
        if (part->size == 0) return ERR_WRONGUSAGE;
        if (part->size < 0) return ERR_FILESIZE;
        if (!part->hasmime) {
            if (hasalias) return MissingField("MIMEType");
            part->mimetype = "application/octet-stream";
            part->hasmime = true;
        }
        if (!hasalias) part->filealias = GetDisplayFilePart(file.c_str());
    } else {
        if (!hasdata) return MissingField("Data");
        if (part->data.empty()) return ERR_WRONGUSAGE;
        part->size = static_cast<int64_t>(part->data.size());
        if (hasalias && !part->hasmime) return MissingField("MIMEType");
        if (part->hasmime && !hasalias) return MissingField("FileAlias");
    }
    return 0;
}

int ReadFormParts(vmstateinfo *vm, formpartsinfo *out) {
    int top = GetStackTop(vm);
    PushString(vm, "formdata");
    GetTableValue(vm, 2);
    if (GetValueType(vm, -1) != VT_TABLE) {
        SetStackTop(vm, top);
        return ERR_WRONGUSAGE;
    }
    int list = GetStackTop(vm);
    for (int i = 0;; i++) {
        GetTableIndexRaw(vm, list, i);
        int type = GetValueType(vm, -1);
        if (type == VT_NIL) break;
        if (type != VT_TABLE) {
            SetStackTop(vm, top);
            SetErrorString("formdata");
            return ERR_TABEXPECTED2;
        }
        out->parts.emplace_back();
        int error = ReadFormPart(vm, &out->parts.back());
        SetStackTop(vm, list);
        if (error) {
            SetStackTop(vm, top);
            return error;
        }
    }
    SetStackTop(vm, top);
    return out->parts.empty() ? ERR_WRONGUSAGE : 0;
}

int64_t FormContentLength(const formpartsinfo &form, const std::string &boundary) {
    int64_t length = static_cast<int64_t>(boundary.size()) + 4;
    for (const formpartinfo &p : form.parts) {
        length += static_cast<int64_t>(boundary.size() + 47 + p.name.size()) + p.size;
        if (p.hasmime) length += static_cast<int64_t>(p.filealias.size() + p.mimetype.size() + 29);
    }
    return length;
}

// Sends the data of a part: its memory or its file, which must give exactly its size.
int SendPartBody(transferinfo &t, const formpartinfo &p) {
    if (!p.stream) return SendChecked(t, p.data.data(), p.data.size());
    std::string block(8192, '\0');
    int64_t total = 0;
    for (;;) {
        uint32_t n = ReadStreamBytes(p.stream, block.data(), static_cast<uint32_t>(block.size()));
        if (n == 0) break;
        if (int error = SendChecked(t, block.data(), n)) return error;
        total += n;
        if (n < block.size()) break;
    }
    return total == p.size ? 0 : ERR_SENDDATA;
}

int SendFormParts(transferinfo &t, const formpartsinfo &form) {
    for (const formpartinfo &p : form.parts) {
        std::string head = t.boundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
        head +=
            p.hasmime ? "; filename=\"" + p.filealias + "\"\r\nContent-Type: " + p.mimetype + "\r\n" : "\r\n";
        head += "\r\n";
        if (int error = SendChecked(t, head.data(), head.size())) return error;
        if (int error = SendPartBody(t, p)) return error;
        if (int error = SendChecked(t, "\r\n", 2)) return error;
    }
    std::string end = t.boundary + "--\r\n";
    return SendChecked(t, end.data(), end.size());
}

// Opens "file" for a download's body, if one was named. Called only once the server has accepted the
// request. The body goes to a file beside it that takes its place only when whole, so a refused, failed
// or stopped download leaves the user's file as it was: 0 or ERR_WRITEFILE.
int OpenDownloadFile(transferinfo &t) {
    if (!t.options.file[0] || t.file) return 0;
    t.file = OpenFileStream(t.options.file, STREAM_WRITE | STREAM_REPLACE | STREAM_ADAPTERS, nullptr);
    // The body arrives in receives of 8 KiB at most; the file is written in blocks many times that.
    if (t.file) SetStreamBuffer(t.file, DOWNLOAD_FILE_BUFFER);
    if (t.file) return 0;
    SetErrorString(t.options.file);
    return ERR_WRITEFILE;
}

// ---- FTP ----

constexpr const char *ANONYMOUS_PASSWORD = "quarvelle@example.invalid";

int FTPReplyError(int number) {
    SetErrorNumber(number);
    return ERR_FTPERROR;
}

int32_t ReplyCode(const char *line) {
    long value = std::strtol(line, nullptr, 10);
    return value < 0 || value > 999 ? 0 : static_cast<int32_t>(value);
}

// One reply of the control connection, multi-line replies included: 0 with *code and the last line.
int ReadFTPReply(transferinfo &t, int32_t *code, std::string *last = nullptr) {
    char line[1024];
    if (int error = ReadLine(t, line, sizeof line)) return error;
    *code = ReplyCode(line);
    while (std::strlen(line) >= 4 && line[3] == '-') {
        if (int error = ReadLine(t, line, sizeof line)) return error;
        if (ReplyCode(line) != *code) return FTPReplyError(1);
    }
    if (last) *last = line;
    return 0;
}

int SendCommand(transferinfo &t, const std::string &command) {
    return SendChecked(t, command.data(), command.size());
}

// The command, then its reply, which must be 2xx.
int CommandFor2xx(transferinfo &t, const std::string &command, std::string *last = nullptr) {
    if (int error = SendCommand(t, command)) return error;
    int32_t code = 0;
    if (int error = ReadFTPReply(t, &code, last)) return error;
    return code >= 200 && code < 300 ? 0 : FTPReplyError(0);
}

// The address the control connection reached: the passive data connection goes there, whatever host the
// reply names (it could point the client at any host).
std::string ControlPeer(const transferinfo &t, const transferurlinfo &u) {
    if (t.connection->adapter) return u.host;
    auto *s = static_cast<socketinfo *>(t.connection->handle);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    char host[NI_MAXHOST];
    if (getpeername(s->descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        getnameinfo(reinterpret_cast<sockaddr *>(&address), length, host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) != 0)
        return u.host;
    return host;
}

// Sends the upload's data or file over the data connection: 0 or an error.
int SendTransferBody(transferinfo &t, connectioninfo *to) {
    if (!t.file) return SendChecked(t, t.options.data.data(), t.options.data.size(), to);
    std::string block(8192, '\0');
    int64_t total = 0;
    for (;;) {
        uint32_t n = ReadStreamBytes(t.file, block.data(), static_cast<uint32_t>(block.size()));
        if (n == 0) break;
        if (int error = SendChecked(t, block.data(), n, to)) return error;
        total += n;
        if (n < block.size()) break;
    }
    bool whole = t.filesize == -1 ? IsStreamEof(t.file) != 0 : total == t.filesize;
    return whole ? 0 : ERR_SENDDATA;
}

int FTPTransfer(transferinfo &t, const transferurlinfo &u, int32_t secure, int *results) {
    transferoptionsinfo &o = t.options;
    *results = 0;
    int32_t code = 0;
    if (int error = ReadFTPReply(t, &code)) return error;
    if (code >= 100 && code < 200) {
        if (int error = ReadFTPReply(t, &code)) return error;
    }
    if (code < 200 || code >= 300) return FTPReplyError(0);
    if (int error = SendCommand(t, "user " + (u.credentials ? u.user : std::string("anonymous")) + "\r\n"))
        return error;
    if (int error = ReadFTPReply(t, &code)) return error;
    if (code == 331) {
        if (int error = SendCommand(
                t, "pass " + (u.credentials ? u.password : std::string(ANONYMOUS_PASSWORD)) + "\r\n"))
            return error;
        if (int error = ReadFTPReply(t, &code)) return error;
        if (code == 530) return ERR_FTPAUTH;
    }
    if (code < 200 || code >= 300) return FTPReplyError(0);
    std::string reply;
    if (int error = CommandFor2xx(t, "pasv\r\n", &reply)) return error;
    int32_t port = 0;
    if (int error = ParseFTPPassiveReply(reply.size() > 4 ? reply.c_str() + 4 : "", &port)) return error;
    if (int error =
            OpenNetConnection(t.vm, ControlPeer(t, u).c_str(), port, o.protocol, o.adapters, secure, &t.data))
        return error;
    if (int error = SendCommand(t, std::string("type ") + u.transfermode + "\r\n")) return error;
    if (int error = ReadFTPReply(t, &code)) return error;
    if (code != 200) return FTPReplyError(0);
    int64_t expected = 0;
    if (t.mode == 0) {
        if (int error = SendCommand(t, "size " + u.path + "\r\n")) return error;
        if (int error = ReadFTPReply(t, &code, &reply)) return error;
        if (code == 213 && reply.size() > 4) expected = ParseFTPSizeReply(reply.c_str() + 4);
    }
    if (int error = SendCommand(t, (t.mode == 0 ? "retr " : "stor ") + u.path + "\r\n")) return error;
    int32_t transfercode = 0;
    if (int error = ReadFTPReply(t, &transfercode, &reply)) return error;
    if (transfercode < 100 || transfercode > 299) {
        if (transfercode != 550) return FTPReplyError(0);
        SetErrorString(u.path.c_str());
        return t.mode == 0 ? ERR_FILENOTFOUND : ERR_UPLOADFORBIDDEN;
    }
    if (t.mode == 0 && transfercode == 150 && expected == 0) expected = ParseFTPOpeningSize(reply.c_str());
    int error = 0;
    size_t count = 0;
    if (t.mode == 0) {
        if (int failure = OpenDownloadFile(t)) return failure;
        StartProgress(t, expected, t.data);
        // Pieces of 4096 bytes until the server closes the data connection.
        for (;;) {
            size_t got = 0;
            error = ReadBytes(t, RECEIVEBYTES, 4096, &got, t.data);
            count += got;
            if (error == ERR_RECVCLOSED) error = 0;
            if (error || got < 4096) break;
        }
        t.data->progressenabled = 0;
        if (error == ERR_USERABORT && !TerminatePending) {
            count = static_cast<size_t>(t.data->progresscount);
            error = 0;
            t.stopped = true;
        }
    } else {
        StartProgress(t, t.file ? t.filesize : static_cast<int64_t>(o.data.size()), t.data);
        error = SendTransferBody(t, t.data);
        t.data->progressenabled = 0;
        if (error == ERR_USERABORT && !TerminatePending) error = 0;
    }
    if (error) return error;
    FreeConnectionRecord(t.data);
    t.data = nullptr;
    if (transfercode < 200) {
        if (int failure = ReadFTPReply(t, &code)) return failure;
        if (code < 200 || code >= 300) return FTPReplyError(0);
    }
    SendCommand(t, "quit\r\n");
    if (t.mode != 0) return 0;
    *results = PushTransferResult(t, count);
    return 0;
}

int Download(transferinfo &t, const char *scripturl) {
    transferoptionsinfo &o = t.options;
    std::string url;
    if (o.encoded) {
        if (int error = NormaliseTransferURL(scripturl, &url)) return error;
    } else {
        url = EncodeTransferURL(scripturl);
    }
    std::string parseurl = o.encoded ? url : std::string(scripturl);
    bool named =
        o.adapters[0] && strcasecmp(o.adapters, "inbuilt") != 0 && strcasecmp(o.adapters, "default") != 0;
    int inbuilt = IsLoaderSelected(o.adapters, "inbuilt", 1);
    transferurlinfo first;
    for (int redirects = 0;; redirects++) {
        transferurlinfo u;
        if (int error = ParseTransferURL(parseurl.c_str(), o.ssl, named, inbuilt, o.proxy,
                                         static_cast<char>(o.transfermode), &u))
            return error;
        if (redirects == 0) first = u;
        // The script's credentials are meant for the server it named: a redirect elsewhere (another host,
        // port or scheme) gets its other headers, never those.
        bool sameorigin =
            u.tls == first.tls && u.port == first.port && strcasecmp(u.host.c_str(), first.host.c_str()) == 0;
        if (sameorigin && !u.credentials && first.credentials) {
            u.user = first.user;
            u.password = first.password;
            u.credentials = first.credentials;
        }
        // An HTTP upload sends "formdata"; its answer goes to the script, never over a local file.
        if (u.kind == 'h' && t.mode != 0 && (o.hasdata || o.file[0])) return ERR_WRONGUSAGE;
        if (u.kind == 'f' && o.proxy[0]) return ERR_WRONGUSAGE;
        if (u.kind == 'f' && t.mode != 0 && o.file[0] && !t.file) {
            // The local side of an FTP upload is read from the start; a download's file is only written
            // once the server has accepted the request.
            t.file = OpenFileStream(o.file, STREAM_READ | STREAM_ADAPTERS, nullptr);
            if (!t.file) {
                SetErrorString(o.file);
                return ERR_READFILE;
            }
            t.filesize = GetStreamSize(t.file);
        }
        // The parts are read and checked before anything goes to the server, and anew for every request,
        // so that a redirected upload sends each once.
        formpartsinfo parts;
        int64_t formlength = 0;
        if (u.kind == 'h' && t.mode != 0) {
            if (int error = ReadFormParts(t.vm, &parts)) return error;
            formlength = FormContentLength(parts, t.boundary);
        }
        bool proxy = !u.proxyhost.empty();
        std::string connecthost = proxy ? u.proxyhost : u.host;
        if (u.tls && named) connecthost = "https://" + connecthost + "/";
        int32_t port = proxy ? u.proxyport : u.port;
        if (u.tls && named && u.kind == 'f') connecthost = (u.plainftp ? "ftp://" : "ftps://") + u.host + "/";
        int32_t secure = u.kind == 'f' ? (u.plainftp && u.tls ? 1 : 0) : (u.tls && !named ? 1 : 0);
        if (int error = OpenNetConnection(t.vm, connecthost.c_str(), port, o.protocol, o.adapters, secure,
                                          &t.connection))
            return error;
        if (u.kind == 'f') {
            int results = 0;
            if (int error = FTPTransfer(t, u, secure, &results)) return error;
            return results;
        }
        httprequestinfo r{};
        r.method = o.haspost || t.mode != 0 ? "POST" : "GET";
        r.useragent = o.useragent;
        r.url = &u;
        if (url.find('/', url.find("//") + 2) == std::string::npos) url += "/";
        MakeHTTPTarget(url, u, &r.target, &r.host);
        r.hasbody = o.haspost || t.mode != 0;
        r.contenttype = t.mode != 0 ? "multipart/form-data; boundary=" + t.boundary.substr(2) : o.posttype;
        r.contentlength = t.mode != 0 ? formlength : static_cast<int64_t>(o.post.size());
        std::string elsewhere = o.hascustom && !sameorigin ? WithoutCredentialHeaders(o.customheaders) : "";
        r.customheaders = !o.hascustom ? nullptr : sameorigin ? o.customheaders.c_str() : elsewhere.c_str();
        std::string head = BuildHTTPRequest(r);
        if (int error = SendChecked(t, head.data(), head.size())) return error;
        if (o.haspost && t.mode == 0) {
            if (int error = SendChecked(t, o.post.data(), o.post.size())) return error;
            if (int error = SendChecked(t, "\r\n", 2)) return error;
        }
        if (t.mode != 0) {
            StartProgress(t, formlength, t.connection);
            int error = SendFormParts(t, parts);
            t.connection->progressenabled = 0;
            if (error == ERR_USERABORT && !TerminatePending)
                return PushTransferResult(t, static_cast<size_t>(t.connection->progresscount));
            if (error) return error;
        }
        int32_t code = 0;
        if (int error = ReadStatus(t, &code)) return error;
        if (code == 401 && !u.credentials) return ERR_REQAUTH;
        if (code == 404 && o.fail404) {
            SetErrorString(u.path.c_str());
            return ERR_FILENOTFOUND;
        }
        httpheadersinfo h;
        if (int error = ReadHeaders(t, &h)) return error;
        if (!h.location.empty() && o.redirect && redirects < MAX_REDIRECTS && (code == 301 || code == 302)) {
            FreeConnectionRecord(t.connection);
            t.connection = nullptr;
            if (h.location.find("://") != std::string::npos) {
                url = h.location;
            } else {
                if (!url.empty() && url.back() == '/') url.pop_back();
                url += h.location;
            }
            parseurl = url;
            continue;
        }
        if (code == 204 || code == 304 || (code >= 100 && code < 200)) {
            SetErrorNumber(code);
            return ERR_HTTPERROR;
        }
        if (int error = OpenDownloadFile(t)) return error;
        StartProgress(t, h.chunked ? 0 : h.contentlength, t.connection);
        t.connection->progressaction = t.mode != 0 ? 1 : 0;  // UPLOADFILE_RESPONSE while reading an answer
        size_t count = 0;
        int error = ReadBody(t, h, &count);
        t.connection->progressenabled = 0;
        if (error == ERR_USERABORT && !TerminatePending) {
            count = static_cast<size_t>(t.connection->progresscount);
            error = 0;
            t.stopped = true;
        }
        if (error) return error;
        return PushTransferResult(t, count);
    }
}

}  // namespace

int TransferFile(vmstateinfo *vm, int mode) {
    // A URL's bytes are percent-encoded as UTF-8 whatever the script's encoding.
    std::string scripturl = ToSystemText(CheckStringArg(vm, 1, nullptr));
    transferinfo t;
    t.vm = vm;
    t.mode = mode;
    qvos_timeval now;
    GetTimeVal(&now);
    char boundary[64];
    std::snprintf(boundary, sizeof boundary, "-----------Quarvelle%.8x%.8x", now.seconds, now.microseconds);
    t.boundary = boundary;
    if (mode == 1) CheckTableArg(vm, 2);
    // Every key, "silentfail" among them, is read before the options are checked, so an option error ends
    // through the same exit as a failed transfer.
    int result = ReadOptions(vm, &t.options);
    if (mode == 1) t.options.redirect = 1;  // uploads always follow redirects

    if (result == 0) result = EnsureSocketLayer();
    if (result == 0 && GetStackTop(vm) >= 3) {
        CheckFunctionArg(vm, 3);
        t.progress = 1;
        t.userdata = GetStackTop(vm) >= 4;
    }
    if (result == 0) result = Download(t, scripturl.c_str());
    if (streaminfo *file = std::exchange(t.file, nullptr)) {
        // A download's body takes the file's place only when it came whole; an upload's file was only read.
        if (result < 0 || result > 2 || t.stopped) DiscardFileStream(file);
        // A local file that cannot be closed fails a command that would otherwise end well without results,
        // and a download, whose body then never reached its file.
        else if (CloseFileStream(file) == 0 && (result == 0 || mode == 0))
            result = ERR_CLOSEFILE;
    }
    if (result >= 0 && result <= 2) return result;
    if (t.options.silentfail && result != ERR_USERABORT) {
        char text[1024];
        GetErrorText(result, text, sizeof text);
        PushString(vm, text);
        PushNumber(vm, -1);
        return 2;
    }
    return result;
}

}  // namespace qv
