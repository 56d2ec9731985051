// The host tables of plain services: the loaded plug-ins, checksums and Base64, Unicode texts and the
// locale. None of their slots raises an error.
#include <cstdio>
#include <cstring>

#include "kernel/charset/charset.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "platform/services/systemservices.h"
#include "plugins/hosttables.h"
#include "plugins/manager.h"
#include "system/dos/base64.h"
#include "system/dos/md5.h"
#include "system/os/language.h"

namespace qv {

namespace {

// Counts the nodes that have a handle, then fills one block with that many entries and links them
// in list order. With three nodes of which the second has no handle, count is 2 and entries[0]
// leads to entries[1].
pluginlistentry *GetPluginListForPlugin() {
    size_t count = 0;
    for (pluginnodeinfo *n = PluginList; n; n = n->next)
        count += n->handle != nullptr;
    // Null means an empty list here and a failed allocation below; the caller cannot tell them
    // apart.
    if (count == 0) return nullptr;
    auto *entries = static_cast<pluginlistentry *>(AllocateMemory(sizeof(pluginlistentry) * count, 1));
    if (!entries) return nullptr;
    size_t i = 0;
    for (pluginnodeinfo *n = PluginList; n; n = n->next) {
        if (!n->handle) continue;
        entries[i].plugin = GetPluginInfo(n->handle);
        // Links the entry before. The last entry's next is not set, so the list's end relies on
        // the block being allocated cleared.
        if (i > 0) entries[i - 1].next = &entries[i];
        i++;
    }
    return entries;
}

// The entries are one block: pass the head that GetPluginListForPlugin gave, not an entry further
// on.
void FreePluginListForPlugin(pluginlistentry *list) {
    FreeMemory(list);
}

void SetPluginDisabledForPlugin(plugininfo *plugin, int32_t disabled) {
    plugin->disabled = disabled;
}

// Just the pointer is kept; the data behind it must stay valid for as long as the plug-in reads it
// back.
void SetPluginUserData(plugininfo *plugin, void *userdata) {
    plugin->userdata = userdata;
}

void *GetPluginUserData(const plugininfo *plugin) {
    return plugin->userdata;
}

// The destination's size is not passed, so the caller provides the room: Base64 makes 4 characters
// of every 3 bytes. A length below 1 writes nothing there and reports 0.
void EncodeBase64Buffer(const void *source, int32_t length, char *destination, int32_t *outlength) {
    size_t written = length > 0 ? EncodeBase64(source, size_t(length), destination) : 0;
    if (outlength) *outlength = int32_t(written);
}

// Returns 1 for success, the reverse of DecodeBase64's error code. A length below 1 succeeds with
// 0 bytes, and outlength is set on failure too.
int32_t DecodeBase64Buffer(const char *source, int32_t length, void *destination, int32_t *outlength) {
    size_t count = 0;
    int error = length > 0 ? DecodeBase64(source, size_t(length), destination, &count) : 0;
    if (outlength) *outlength = int32_t(count);
    return error ? 0 : 1;
}

// Unlike the kernel's CRC, an empty buffer gives 0xFFFFFFFF, which plug-ins may rely on.
uint32_t ComputeBufferCRC32(const void *data, int32_t length) {
    return length < 1 ? 0xFFFFFFFFu : ComputeCRC32(data, length);
}

// The digest buffer needs 33 bytes, for 32 hex digits and the terminator. A length below 1 leaves
// it untouched.
void ComputeMD5Digest(const void *data, int32_t length, char *digest) {
    if (length < 1) return;
    md5info context;
    uint8_t bytes[16];
    MD5Init(&context);
    MD5Update(&context, data, length);
    MD5Final(&context, bytes);
    // Each round writes two digits and a terminator, which the next round overwrites; the last
    // one, at i = 15, fills digest[30] to digest[32].
    for (int i = 0; i < 16; i++)
        std::snprintf(digest + 2 * i, 3, "%02x", bytes[i]);
}

// Gives -1 for invalid text, so that it differs from the 0 of an empty one. The text must not be
// null, as strlen reads it.
int32_t UTF8LengthForPlugin(const char *text) {
    int count = 0;
    return ValidateUTF8(text, std::strlen(text), &count) ? count : -1;
}

// A negative count becomes 0; cast directly to size_t it would turn into a huge one.
int32_t CompareUTF8NoCaseNForPlugin(const char *a, const char *b, int32_t count) {
    return CompareUTF8NoCaseN(a, b, count > 0 ? size_t(count) : 0);
}

int32_t ValidateUTF8ForPlugin(const char *text) {
    return ValidateUTF8(text, std::strlen(text), nullptr);
}

}  // namespace

const pluginbaseinfo PluginBaseTable = {GetPluginListForPlugin, FreePluginListForPlugin,
                                        SetPluginDisabledForPlugin, SetPluginUserData, GetPluginUserData};

const cryptbaseinfo CryptBaseTable = {EncodeBase64Buffer, DecodeBase64Buffer, ComputeBufferCRC32,
                                      ComputeMD5Digest};

const unicodebaseinfo UnicodeBaseTable = {
    UTF8LengthForPlugin, CompareUTF8NoCase,     CompareUTF8NoCaseNForPlugin,
    ToLowerUnicode,      ToUpperUnicode,        IsAlnumUnicode,
    IsAlphaUnicode,      IsCntrlUnicode,        IsDigitUnicode,
    IsGraphUnicode,      IsLowerUnicode,        IsPrintUnicode,
    IsPunctUnicode,      IsSpaceUnicode,        IsXDigitUnicode,
    IsUpperUnicode,      ValidateUTF8ForPlugin, GetUTF8Offset,
    CountCharsInBytes,   DecodeUTF8At,          EncodeUTF8Char};

const localebaseinfo LocaleBaseTable = {GetSystemLanguageID, GetSystemCountryID, GetTimeZoneOffset};

}  // namespace qv
