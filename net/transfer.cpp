// DownloadFile over HTTP and HTTPS: options, the request, redirects, the status and headers, and the body
// (of known length, until the server closes, or chunked) into memory or a file.
#include "net/transfer.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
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

struct transferoptionsinfo {
    char file[1024] = "";
    int32_t encoded = 0, protocol = 0, ssl = 0, silentfail = 0, fail404 = 0, redirect = 1;
    char adapters[256] = "", proxy[256] = "", posttype[256] = "application/x-www-form-urlencoded";
    char useragent[256] = "Quarvelle 8.0";
    std::string post, customheaders;
    int32_t haspost = 0, hascustom = 0, transfermode = 'i';
};

// What one command holds, freed by its common exit.
struct transferinfo {
    vmstateinfo *vm;
    transferoptionsinfo options;
    connectioninfo *connection = nullptr;
    streaminfo *file = nullptr;
    char *body = nullptr;
    size_t bodysize = 0, bodyused = 0;
    int32_t progress = 0, userdata = 0;
    ~transferinfo() {
        if (connection) FreeConnectionRecord(connection);
        if (file) CloseFileStream(file);
        FreeMemory(body);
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
                                     textoption{"customheaders", &o->customheaders, &o->hascustom}}) {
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
    if (o->haspost && o->post.empty()) return ERR_WRONGUSAGE;
    if (o->transfermode != 'a' && o->transfermode != 'i') return ERR_WRONGUSAGE;
    return 0;
}

// The send check of every request byte: 0, ERR_USERABORT, a callback's or adapter's code, ERR_SOCKET or
// ERR_SENDDATA.
int SendChecked(transferinfo &t, const void *data, size_t length) {
    size_t sent = 0;
    int code = 0;
    int status = SendConnectionData(t.vm, t.connection, data, length, &sent, &code);
    if (TerminatePending) return ERR_USERABORT;
    if (code) return code;
    if (status) {
        SetErrorString(GetSocketErrorText(status));
        return ERR_SOCKET;
    }
    return sent < length ? ERR_SENDDATA : 0;
}

// One line of at most size - 1 bytes, CR dropped, waiting: 0 or a receive error.
int ReadLine(transferinfo &t, char *line, size_t size) {
    recvdestinationinfo to{};
    to.buffer = line;
    to.buffersize = size;
    size_t total = 0;
    line[0] = 0;
    return ReceiveConnectionData(t.vm, t.connection, RECEIVELINE, 0, 1, &to, &total);
}

// count bytes (waiting) appended to the memory body or written to the file: 0 or a receive error.
int ReadBytes(transferinfo &t, int32_t mode, size_t count, size_t *total) {
    recvdestinationinfo to{};
    size_t got = 0;
    if (t.file) {
        to.stream = t.file;
    } else {
        // Each piece goes behind what came before.
        to.growable = &t.body;
        to.growablesize = &t.bodysize;
        to.growableused = &t.bodyused;
    }
    int result = ReceiveConnectionData(t.vm, t.connection, mode, count, 1, &to, &got);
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

void StartProgress(transferinfo &t, int64_t total) {
    connectioninfo *c = t.connection;
    c->progressenabled = t.progress;
    c->userdatapresent = t.userdata;
    c->progresscount = 0;
    c->progresstotal = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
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
    for (int redirects = 0;; redirects++) {
        transferurlinfo u;
        if (int error = ParseTransferURL(parseurl.c_str(), o.ssl, named, inbuilt, o.proxy, 'i', &u))
            return error;
        // stand-in (kernel/standins.h): FTP transfers.
        if (u.kind == 'f') return ERR_INTERNAL;
        bool proxy = !u.proxyhost.empty();
        std::string connecthost = proxy ? u.proxyhost : u.host;
        if (u.tls && named) connecthost = "https://" + connecthost + "/";
        int32_t port = proxy ? u.proxyport : u.port;
        if (int error = OpenNetConnection(t.vm, connecthost.c_str(), port, o.protocol, o.adapters,
                                          u.tls && !named ? 1 : 0, &t.connection))
            return error;
        httprequestinfo r{};
        r.method = o.haspost ? "POST" : "GET";
        r.useragent = o.useragent;
        r.url = &u;
        if (url.find('/', url.find("//") + 2) == std::string::npos) url += "/";
        MakeHTTPTarget(url, u, &r.target, &r.host);
        r.hasbody = o.haspost;
        r.contenttype = o.posttype;
        r.contentlength = static_cast<int64_t>(o.post.size());
        r.customheaders = o.hascustom ? o.customheaders.c_str() : nullptr;
        std::string head = BuildHTTPRequest(r);
        if (int error = SendChecked(t, head.data(), head.size())) return error;
        if (o.haspost) {
            if (int error = SendChecked(t, o.post.data(), o.post.size())) return error;
            if (int error = SendChecked(t, "\r\n", 2)) return error;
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
        if (o.file[0]) {
            t.file = OpenFileStream(o.file, STREAM_WRITE | STREAM_ADAPTERS, nullptr);
            if (!t.file) {
                SetErrorString(o.file);
                return ERR_WRITEFILE;
            }
        }
        StartProgress(t, h.chunked ? 0 : h.contentlength);
        size_t count = 0;
        int error = ReadBody(t, h, &count);
        t.connection->progressenabled = 0;
        if (error == ERR_USERABORT && !TerminatePending) {
            count = static_cast<size_t>(t.connection->progresscount);
            error = 0;
        }
        if (error) return error;
        if (t.file) {
            PushString(t.vm, "");
        } else {
            PushByteString(t.vm, t.body ? t.body : "", std::min(count, t.bodyused));
        }
        PushNumber(t.vm, static_cast<double>(count));
        return 2;
    }
}

}  // namespace

int TransferFile(vmstateinfo *vm, int mode) {
    // stand-in (kernel/standins.h): uploads.
    if (mode != 0) return ERR_INTERNAL;
    const char *scripturl = CheckStringArg(vm, 1, nullptr);
    transferinfo t;
    t.vm = vm;
    if (int error = ReadOptions(vm, &t.options)) return error;
    if (int error = EnsureSocketLayer()) return error;
    if (GetStackTop(vm) >= 3) {
        CheckFunctionArg(vm, 3);
        t.progress = 1;
        t.userdata = GetStackTop(vm) >= 4;
    }
    int result = Download(t, scripturl);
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
