/*
 * The plug-in interface: what a plug-in file (a shared library named *.qvp) and the player exchange.
 * Plain C99, so that plug-ins can be written in C. The player includes this same header, where the names
 * live in namespace qv.
 *
 * A plug-in exports InitPlugin and ClosePlugin and, for every capability bit it sets, that capability's
 * group of entry points. The player allocates one zeroed plugininfo per plug-in; InitPlugin fills the
 * first part (capabilities to convention), the player keeps the rest.
 */
#ifndef QV_PLUGINS_SDK_QVPLUGIN_H
#define QV_PLUGINS_SDK_QVPLUGIN_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/time.h>
#include <time.h>

/* The library records that sub-tables 8, 11 and 12 pass: a plug-in includes the libraries' own headers
 * (ft2build.h, zlib.h, jpeglib.h) for their fields; the host's slots are those libraries' functions. */
struct FT_LibraryRec_;
struct FT_FaceRec_;
struct FT_GlyphSlotRec_;
struct FT_GlyphRec_;
struct FT_CharMapRec_;
struct FT_StrokerRec_;
struct FT_Outline_;
struct FT_Outline_Funcs_;
struct FT_Vector_;
struct FT_Matrix_;
struct FT_BBox_;
struct FT_Bitmap_;
struct z_stream_s;
struct jpeg_common_struct;
struct jpeg_compress_struct;
struct jpeg_decompress_struct;
struct jpeg_error_mgr;

#ifdef __cplusplus
namespace qv {
#define QVP_ENUM enum : uint32_t
#else
#define QVP_ENUM enum
#endif

/* The host version that InitPlugin finds in hostversion and hostrevision. */
QVP_ENUM{QVP_HOSTVERSION = 8, QVP_HOSTREVISION = 0};

/* Capability bits. */
QVP_ENUM{PLUGINCAPS_CONVERT = 0x1,
         PLUGINCAPS_LIBRARY = 0x2,
         PLUGINCAPS_IMAGE = 0x4,
         PLUGINCAPS_ANIM = 0x8,
         PLUGINCAPS_SOUND = 0x10,
         PLUGINCAPS_VECTOR = 0x20,
         PLUGINCAPS_VIDEO = 0x40,
         PLUGINCAPS_SAVEIMAGE = 0x80,
         PLUGINCAPS_SAVEANIM = 0x100,
         PLUGINCAPS_SAVESAMPLE = 0x200,
         PLUGINCAPS_REQUIRE = 0x400,
         PLUGINCAPS_DISPLAYADAPTER = 0x800,
         PLUGINCAPS_TIMERADAPTER = 0x1000,
         PLUGINCAPS_REQUESTERADAPTER = 0x2000,
         PLUGINCAPS_FILEADAPTER = 0x4000,
         PLUGINCAPS_DIRADAPTER = 0x8000,
         PLUGINCAPS_AUDIOADAPTER = 0x10000,
         PLUGINCAPS_EXTENSION = 0x20000,
         PLUGINCAPS_NETWORKADAPTER = 0x40000};

/* Index of a capability's word in capabilityflags, and the bit of that word the host reads. */
QVP_ENUM{
    PLUGINUSE_FILEADAPTER = 0,    PLUGINUSE_DIRADAPTER = 1,     PLUGINUSE_IMAGE = 2,
    PLUGINUSE_ANIM = 3,           PLUGINUSE_SOUND = 4,          PLUGINUSE_VIDEO = 5,
    PLUGINUSE_NETWORKADAPTER = 6, PLUGINUSE_AFTERACTIVATION = 1 /* bit 0: serve only once activated */
};

/* One item of an option list: ended by tag 0; an operation ignores tags it does not know. */
typedef struct plugintagitem {
    uint32_t tag;
    uint64_t value;
} plugintagitem;

/* The host's function tables. Their slot order never changes. */
typedef struct pluginapitable {
    int32_t version;  /* QVP_HOSTVERSION */
    int32_t revision; /* QVP_HOSTREVISION */
    void *subtables[16];
} pluginapitable;

typedef struct plugininfo plugininfo;

/* The time record of sub-table 1: size is 64 (the record's own size), then the C library's broken-down
 * fields as it keeps them (month 0-11, year since 1900, weekday from Sunday, day of the year from 0). */
typedef struct plugintimerecord {
    int64_t size;
    int32_t seconds, minutes, hours, day, month, year, weekday, yearday, daylight;
    int64_t gmtoffset; /* seconds east of UTC */
    const char *zone;
} plugintimerecord;

/* The file status record of sub-table 1: the dos library's file attribute bits (0x20000 for a directory),
 * the size and the access, modification and status-change times in seconds. */
typedef struct pluginstatrecord {
    int64_t reserved; /* never written by the host */
    uint32_t attributes;
    int64_t size;
    int64_t accesstime, modifytime, changetime;
} pluginstatrecord;

/* Host sub-table 1: the C library. Paths are in the script's text encoding; the streams are the C
 * library's own. */
typedef struct crtbaseinfo {
    void *(*malloc)(size_t size);
    void *(*calloc)(size_t count, size_t size);
    void *(*realloc)(void *block, size_t size);
    void (*free)(void *block);
    char *(*strdup)(const char *text);
    FILE *(*fopen)(const char *path, const char *mode);
    int (*fclose)(FILE *file);
    int (*fseek)(FILE *file, long offset, int whence);
    long (*ftell)(FILE *file);
    size_t (*fread)(void *buffer, size_t size, size_t count, FILE *file);
    size_t (*fwrite)(const void *buffer, size_t size, size_t count, FILE *file);
    int (*fgetc)(FILE *file);
    int (*fputc)(int c, FILE *file);
    int (*ferror)(FILE *file);
    int (*feof)(FILE *file);
    int (*vfprintf)(FILE *file, const char *format, va_list args);
    int (*vsnprintf)(char *buffer, size_t size, const char *format, va_list args);
    int (*vprintf)(const char *format, va_list args);
    void (*qsort)(void *base, size_t count, size_t size, int (*compare)(const void *, const void *));
    int (*vsscanf)(const char *text, const char *format, va_list args);
    double (*strtod)(const char *text, char **end);
    long (*strtol)(const char *text, char **end, int base);
    unsigned long (*strtoul)(const char *text, char **end, int base);
    int (*CompareNoCase)(const char *a, const char *b);
    int (*CompareNoCaseN)(const char *a, const char *b, size_t count);
    int (*ToLowerChar)(int c);
    int (*ToUpperChar)(int c);
    char *(*LowerString)(char *text);
    char *(*UpperString)(char *text);
    int (*gettimeofday)(struct timeval *now, void *zone);
    time_t (*time)(time_t *now);
    long (*lrint)(double value);
    plugintimerecord *(*localtime)(const time_t *when);
    plugintimerecord *(*gmtime)(const time_t *when);
    char *(*asctime)(const plugintimerecord *record);
    char *(*ctime)(const time_t *when);
    time_t (*mktime)(plugintimerecord *record); /* writes the normalised fields back */
    size_t (*strftime)(char *buffer, size_t size, const char *format, const plugintimerecord *record);
    clock_t (*clock)(void);
    double (*difftime)(time_t end, time_t start, double *difference);
    void (*clearerr)(FILE *file);
    int (*fileno)(FILE *file);
    int (*fflush)(FILE *file);
    int (*fstat)(int descriptor, pluginstatrecord *record);
    int (*stat)(const char *path, pluginstatrecord *record);
    int (*vfscanf)(FILE *file, const char *format, va_list args);
    int (*ungetc)(int c, FILE *file);
    int (*rename)(const char *from, const char *to);
    int (*remove)(const char *path);
    int (*geterrno)(void);
    int *(*seterrno)(int value); /* the address of errno */
    char *(*strerror)(int code);
    FILE *(*getstdin)(void);
    FILE *(*getstdout)(void);
    FILE *(*getstderr)(void);
    int *(*errnoaddress)(void);
    int (*fputs)(const char *text, FILE *file);
    char *(*fgets)(char *buffer, int size, FILE *file);
} crtbaseinfo;

/* Host sub-table 2: system services. */
typedef struct plugintimeval {
    uint32_t seconds;
    uint32_t microseconds;
} plugintimeval;
typedef struct plugindateinfo {
    int32_t seconds, minutes, hours, day, month /* 0-11 */, year;
} plugindateinfo;
typedef struct pluginerrorinfo {
    int32_t line;
    const char *command; /* "----" when none runs */
    const char *file;
} pluginerrorinfo;
struct vmstateinfo;
/* A command hook's callback runs in place of every command it lists; its result stands for theirs. */
typedef int (*commandhookfunc)(void *hook, struct vmstateinfo *vm, int (*command)(struct vmstateinfo *),
                               void *userdata);
/* Gets every error raised while the hook's callback runs; the error is then taken and the raising operation
 * returns normally. */
typedef void (*commandhookerrorfunc)(void *hook, struct vmstateinfo *vm, int code, void *userdata);
/* A plug-in event type's callbacks (kind 0: fill adds fields to the message table on the stack top; kind
 * 1: push pushes a function and its arguments and gives their count, -1 for nothing or a negated error
 * code, then after and free). */
typedef void (*plugineventfunc)(struct vmstateinfo *vm, int32_t type, void *data);
typedef struct plugineventcallbacks {
    plugineventfunc fill;
    int (*push)(struct vmstateinfo *vm, int32_t type, void *data);
    plugineventfunc after;
    plugineventfunc free;
} plugineventcallbacks;
/* Any function, as a hook's: its signature is the hook type's. */
typedef void (*pluginhookfunc)(void);
/* GetAttribute of a plug-in's object type, for every attribute but the count of objects (which the player
 * answers itself). object points to the pluginidinfo of the id the script passed; the callback finds its
 * object. Its result is GetAttribute's, as a command's: the number of values it pushed (1 for one answer;
 * 0 gives the script none), or an error code (1000 and up, e.g. 1080 for an attribute it does not know). */
typedef int (*pluginattributefunc)(struct vmstateinfo *vm, int attribute, void *object);
typedef struct sysbaseinfo {
    int32_t (*ApplyRuntimeTags)(plugintagitem *tags);
    int (*RegisterErrorCode)(const char *text);
    void (*SetErrorString)(const char *text);
    void (*SetErrorNumber)(int number);
    void (*GetErrorText)(int code, char *buffer, size_t size);
    void (*GetTimeVal)(plugintimeval *now);
    void (*SubTimeVal)(plugintimeval *a, const plugintimeval *b);
    void (*AddTimeVal)(plugintimeval *a, const plugintimeval *b);
    int (*CompareTimeVal)(const plugintimeval *a, const plugintimeval *b);
    void (*SleepThread)(int milliseconds);
    void (*FormatCurrentDate)(char *buffer, size_t size);
    void *(*AllocPluginMemory)(size_t size, uint32_t flags); /* flags bit 0: zeroed */
    void (*FreePluginMemory)(void *block);
    void *(*AddHookForPlugin)(int type, pluginhookfunc function, void *userdata);
    int32_t (*RegisterEventTypeForPlugin)(const char *name, plugineventfunc fill);
    int32_t (*PostPluginInputEvent)(int32_t type, void *record);
    void (*PostSatelliteEvent)(void *satellite, int32_t type, const void *record);
    int32_t (*RegisterObjectTypeForPlugin)(int32_t ignored, const char *name, void **list,
                                           pluginattributefunc attribute);
    void (*FreeObjectDataForPlugin)(struct vmstateinfo *vm, void *object);
    int32_t (*AddFileType)(plugininfo *plugin, int32_t type, const char *name, const char *mimetype,
                           const char *extensions, uint32_t formatid, uint32_t flags);
    int32_t (*ProcessEventsForPlugin)(struct vmstateinfo *vm, int32_t flags);
    void *(*AddCommandHook)(void *ignored1, void *ignored2, commandhookfunc callback,
                            commandhookerrorfunc errorcallback, void *userdata);
    void (*RemoveCommandHook)(void *hook);
    int32_t (*AddCommandHookFunction)(void *hook, int (*command)(struct vmstateinfo *));
    void (*SetCommandHookErrorHandler)(void *hook, commandhookerrorfunc errorcallback);
    commandhookerrorfunc (*GetCommandHookErrorHandler)(void *hook);
    void (*SetCommandHookDisabled)(void *hook, int32_t disabled);
    int32_t (*PostPluginInputEventVM)(struct vmstateinfo *vm, int32_t type, void *record);
    int32_t (*CheckEventForPlugin)(struct vmstateinfo *vm, int32_t flags, int32_t *quit);
    int32_t (*WaitEventForPlugin)(struct vmstateinfo *vm, int32_t flag);
    void *(*CreateMutex)(void);
    void (*FreeMutex)(void *mutex);
    void (*LockMutex)(void *mutex);
    void (*UnlockMutex)(void *mutex);
    void (*SetHookDisabled)(void *hook, int disabled);
    void (*RemoveHook)(void *hook);
    int32_t (*RegisterEventTypeWithCallbacks)(const char *name, int32_t kind,
                                              const plugineventcallbacks *callbacks);
    void (*PrintFormattedV)(const char *format, va_list args);
    void (*FireAdapterTimer)(struct vmstateinfo *vm, void *timer, void *record);
    int32_t (*SetTimerAdapter)(plugininfo *plugin, uint32_t flags);
    void (*GetCurrentDateTime)(plugindateinfo *now);
    char *(*ConvertStringEncoding)(const char *text, int from, int to);
    void (*FreeConvertedString)(char *text);
    int32_t (*AddPluginToCapability)(plugininfo *plugin, uint32_t capability);
    void (*RemovePluginFromCapability)(plugininfo *plugin, uint32_t capability);
    int32_t (*SetPluginCapabilityFlags)(plugininfo *plugin, uint32_t capability, uint32_t flags);
    int32_t (*DispatchPluginEvent)(struct vmstateinfo *vm, int32_t type, void *data);
    int32_t (*GetErrorInfoForPlugin)(struct vmstateinfo *vm, pluginerrorinfo *info);
    int32_t (*GetPluginEventType)(const char *name, const intptr_t *tags);
    int32_t (*IsUTF8Mode)(void);
    int32_t (*RaiseErrorForPlugin)(struct vmstateinfo *vm, int32_t code);
    int32_t (*CompareStringsForPlugin)(const char *a, const char *b, uint32_t flags); /* bit 0: no case */
    int32_t (*GetRandomBytes)(void *buffer, size_t size);
    int32_t (*GetSystemPath)(int32_t kind, char *buffer, size_t size);
    int32_t (*IsObjectValid)(int32_t type, const void *id); /* id: a pluginidinfo */
} sysbaseinfo;

/* Host sub-table 9: the virtual machine. A library plug-in's commands are plugincommandfunc functions;
 * stack indices count from 1 at the bottom of the command's frame, from -1 at the top, or are the
 * pseudo-indices QVP_REGISTRYINDEX and QVP_GLOBALSINDEX. Slots that fail raise the error in the virtual
 * machine and do not return to the plug-in. */
typedef struct vmstateinfo vmstateinfo;
typedef int (*plugincommandfunc)(vmstateinfo *vm);
enum { QVP_REGISTRYINDEX = -10000, QVP_GLOBALSINDEX = -10001 };
/* An object id argument: a number, or the handle of an automatic id. */
typedef struct pluginidinfo {
    int32_t number;
    void *handle;
} pluginidinfo;
/* An integer argument and whether it was nil. */
typedef struct pluginintegerinfo {
    int32_t value;
    int32_t isnil;
} pluginintegerinfo;
/* A string under construction: on the plug-in's stack, the VM stack above its pieces left alone. */
typedef struct pluginbufferinfo {
    char *position;
    int pieces;
    vmstateinfo *vm;
    char area[1024];
} pluginbufferinfo;
typedef struct vmbaseinfo {
    int (*GetStackTop)(vmstateinfo *vm);
    void (*SetStackTop)(vmstateinfo *vm, int index);
    void (*PushStackValue)(vmstateinfo *vm, int index);
    void (*RemoveStackValue)(vmstateinfo *vm, int index);
    void (*InsertStackValue)(vmstateinfo *vm, int index);
    void (*ReplaceStackValue)(vmstateinfo *vm, int index);
    int (*IsNativeFunction)(vmstateinfo *vm, int index);
    int (*IsNumber)(vmstateinfo *vm, int index);
    int (*IsString)(vmstateinfo *vm, int index);
    int (*IsUserData)(vmstateinfo *vm, int index);
    int (*GetValueType)(vmstateinfo *vm, int index);
    int (*CompareEqual)(vmstateinfo *vm, int index1, int index2);
    int (*CompareRawEqual)(vmstateinfo *vm, int index1, int index2);
    int (*CompareLessThan)(vmstateinfo *vm, int index1, int index2, int casesensitive);
    double (*GetNumberValue)(vmstateinfo *vm, int index);
    const char *(*GetStringValue)(vmstateinfo *vm, int index);
    size_t (*GetStringLength)(vmstateinfo *vm, int index);
    plugincommandfunc (*GetNativeFunction)(vmstateinfo *vm, int index);
    void *(*GetUserData)(vmstateinfo *vm, int index);
    const void *(*GetValuePointer)(vmstateinfo *vm, int index);
    void (*PushNil)(vmstateinfo *vm);
    void (*PushNumber)(vmstateinfo *vm, double number);
    void (*PushByteString)(vmstateinfo *vm, const char *bytes, size_t length);
    void (*PushString)(vmstateinfo *vm, const char *text);
    void (*PushLightUserData)(vmstateinfo *vm, void *pointer);
    void (*PushNativeClosure)(vmstateinfo *vm, plugincommandfunc function, int upvalues);
    void (*GetTableValue)(vmstateinfo *vm, int index);
    void (*GetTableValueRaw)(vmstateinfo *vm, int index);
    void (*GetTableIndexRaw)(vmstateinfo *vm, int index, int n);
    void (*PushNewTable)(vmstateinfo *vm);
    void (*GetFunctionEnvironment)(vmstateinfo *vm, int index);
    void (*SetTableValue)(vmstateinfo *vm, int index);
    void (*SetTableValueRaw)(vmstateinfo *vm, int index);
    void (*SetTableIndexRaw)(vmstateinfo *vm, int index, int n);
    int (*SetFunctionEnvironment)(vmstateinfo *vm, int index);
    int (*CallProtected)(vmstateinfo *vm, int nargs, int nresults, int errorfunction);
    int (*GetNextTableEntry)(vmstateinfo *vm, int index);
    void (*ConcatValues)(vmstateinfo *vm, int n);
    int (*PushClosureUpvalues)(vmstateinfo *vm);
    const char *(*GetUpvalue)(vmstateinfo *vm, int index, int n);
    const char *(*SetUpvalue)(vmstateinfo *vm, int index, int n);
    void *(*PushNewUserData)(vmstateinfo *vm, size_t size);
    int (*SetValueMetatable)(vmstateinfo *vm, int index);
    int (*GetValueMetatable)(vmstateinfo *vm, int index);
    void (*RaisePluginError)(vmstateinfo *vm, int code);
    const char *(*CheckStringArg)(vmstateinfo *vm, int n, size_t *length);
    const char *(*GetOptionalStringArg)(vmstateinfo *vm, int n, const char *fallback, size_t *length);
    double (*CheckNumberArg)(vmstateinfo *vm, int n);
    double (*GetOptionalNumberArg)(vmstateinfo *vm, int n, double fallback);
    int32_t (*CheckIntegerArg)(vmstateinfo *vm, int n);
    int32_t (*GetOptionalIntegerArg)(vmstateinfo *vm, int n, int32_t fallback);
    void (*CheckTableArg)(vmstateinfo *vm, int n);
    void (*CheckFunctionArg)(vmstateinfo *vm, int n);
    void (*CheckArgType)(vmstateinfo *vm, int n, int type);
    int (*CreateReference)(vmstateinfo *vm, int table);
    void (*ReleaseReference)(vmstateinfo *vm, int table, int reference);
    pluginidinfo *(*GetObjectIdPluginArg)(vmstateinfo *vm, int n, pluginidinfo *id);
    int (*CreateMetatable)(vmstateinfo *vm, const char *name);
    void (*GetRegisteredMetatable)(vmstateinfo *vm, const char *name);
    void *(*GetUserDataOfType)(vmstateinfo *vm, int index, const char *name);
    void (*InitBuffer)(vmstateinfo *vm, pluginbufferinfo *buffer);
    char *(*PrepareBuffer)(pluginbufferinfo *buffer);
    void (*AddBufferBytes)(pluginbufferinfo *buffer, const char *bytes, size_t length);
    void (*AddBufferString)(pluginbufferinfo *buffer, const char *text);
    void (*AddBufferValue)(pluginbufferinfo *buffer);
    void (*FinishBuffer)(pluginbufferinfo *buffer);
    int (*FindStringInList)(const char *text, const char *const *list);
    int (*CheckStackSpace)(vmstateinfo *vm, int n);
    const char *(*GetFileNamePluginArg)(vmstateinfo *vm, int n);
    pluginintegerinfo *(*GetIntegerOrNilPluginArg)(vmstateinfo *vm, int n, pluginintegerinfo *value);
    void (*PushBoolean)(vmstateinfo *vm, int value);
    int (*GetBooleanValue)(vmstateinfo *vm, int index);
    void (*PushNewSizedTable)(vmstateinfo *vm, int arraysize, int log2nodes);
    const char *(*GetTypeName)(vmstateinfo *vm, int type);
    int (*CallFunction)(vmstateinfo *vm, int nargs, int nresults);
    int (*GetCollectorThreshold)(vmstateinfo *vm);
    int (*GetCollectorUsage)(vmstateinfo *vm);
    void (*SetCollectorThreshold)(vmstateinfo *vm, int kilobytes);
} vmbaseinfo;

/* Host sub-table 13: the loaded plug-ins. GetPluginList gives one entry per loaded plug-in in list order
 * (NULL when there is none), to be freed with FreePluginList. */
typedef struct pluginlistentry {
    struct pluginlistentry *next;
    plugininfo *plugin;
} pluginlistentry;
typedef struct pluginbaseinfo {
    pluginlistentry *(*GetPluginList)(void);
    void (*FreePluginList)(pluginlistentry *list);
    void (*SetPluginDisabled)(plugininfo *plugin, int32_t disabled);
    void (*SetPluginUserData)(plugininfo *plugin, void *userdata);
    void *(*GetPluginUserData)(const plugininfo *plugin);
} pluginbaseinfo;

/* Host sub-table 14: Base64 (standard alphabet, "=" padding), CRC-32 (0xFFFFFFFF for a length below 1)
 * and MD5 as 32 lower-case hexadecimal digits and a NUL (nothing written for a length below 1). */
typedef struct cryptbaseinfo {
    void (*EncodeBase64Buffer)(const void *source, int32_t length, char *destination, int32_t *outlength);
    int32_t (*DecodeBase64Buffer)(const char *source, int32_t length, void *destination, int32_t *outlength);
    uint32_t (*ComputeBufferCRC32)(const void *data, int32_t length);
    void (*ComputeMD5Digest)(const void *data, int32_t length, char *digest);
} cryptbaseinfo;

/* Host sub-table 15: UTF-8 texts and code points. */
typedef struct unicodebaseinfo {
    int32_t (*UTF8LengthForPlugin)(const char *text); /* -1: not valid UTF-8 */
    int32_t (*CompareUTF8NoCase)(const char *a, const char *b);
    int32_t (*CompareUTF8NoCaseN)(const char *a, const char *b, int32_t count);
    int32_t (*ToLowerUnicode)(int32_t c);
    int32_t (*ToUpperUnicode)(int32_t c);
    int32_t (*IsAlnumUnicode)(int32_t c);
    int32_t (*IsAlphaUnicode)(int32_t c);
    int32_t (*IsCntrlUnicode)(int32_t c);
    int32_t (*IsDigitUnicode)(int32_t c);
    int32_t (*IsGraphUnicode)(int32_t c);
    int32_t (*IsLowerUnicode)(int32_t c);
    int32_t (*IsPrintUnicode)(int32_t c);
    int32_t (*IsPunctUnicode)(int32_t c);
    int32_t (*IsSpaceUnicode)(int32_t c);
    int32_t (*IsXDigitUnicode)(int32_t c);
    int32_t (*IsUpperUnicode)(int32_t c);
    int32_t (*ValidateUTF8ForPlugin)(const char *text);
    int32_t (*GetUTF8Offset)(const char *text, int32_t character);
    int32_t (*CountCharsInBytes)(const char *text, int32_t bytes);
    int32_t (*DecodeUTF8At)(const char *text, int32_t *position);
    int32_t (*EncodeUTF8Char)(char *buffer, int32_t c); /* 1-4 bytes, a NUL; the count (0: no code point) */
} unicodebaseinfo;

/* Host sub-table 16: the system language and country (the system library's numbers, 18 and 38 when LANG
 * names none) and the time zone in minutes west of UTC. */
typedef struct localebaseinfo {
    int32_t (*QueryLanguageCode)(void);
    int32_t (*QueryCountryCode)(void);
    int32_t (*QueryTimeZone)(int32_t *daylight);
} localebaseinfo;

/* Host sub-table 3: files and directories over the player's streams and directory handles (opaque here). */
struct streaminfo;
struct dirstreaminfo;
/* Slots 12 and 15. The name belongs to the directory handle (slot 12 leaves it NULL). */
typedef struct plugindirentry {
    uint64_t reserved; /* not written by the host */
    const char *name;
    int32_t isdir;
    int32_t size;
    uint32_t attributes;
} plugindirentry;
/* Slots 24 and 27. Without flag bit 1 the texts lie in buffers of the host that the next call overwrites;
 * with it they are copies the plug-in frees with FreePluginMemory. */
typedef struct pluginpathinfo {
    int32_t type; /* 1 directory, 0 file */
    int64_t size;
    uint32_t attributes;
    plugindateinfo dates[3]; /* modified, accessed, created (an open stream: modified, accessed, modified) */
    char *name;
    char *comment; /* may be NULL */
} pluginpathinfo;
/* Slot 29: the caller's buffers, and what the host found. */
typedef struct pluginchunkinfo {
    char *display;
    int32_t displaysize;
    char *extension;
    int32_t extensionsize;
    char *hostpath;
    int32_t hostpathsize;
    void *data; /* out: a virtual file's data, else NULL */
    int64_t offset, size;
} pluginchunkinfo;
/* Slot 34: exactly one of data and file; the extension is required. */
typedef struct pluginmemoryfile {
    const void *data; /* memory addressed like a linked file */
    const void *file; /* memory behind a memory-file descriptor */
    const char *extension;
    int64_t offset, size;
} pluginmemoryfile;
typedef struct dosbaseinfo {
    struct streaminfo *(*OpenFileForPlugin)(const char *name, uint32_t flags);
    int (*CloseFileStream)(struct streaminfo *stream);
    int64_t (*SeekFileForPlugin)(struct streaminfo *stream, int64_t position, int mode);
    uint32_t (*ReadStreamBytes)(struct streaminfo *stream, void *buffer, uint32_t count);
    uint32_t (*WriteStreamBytes)(struct streaminfo *stream, const void *buffer, uint32_t count);
    int (*ReadStreamChar)(struct streaminfo *stream);
    int (*WriteStreamChar)(struct streaminfo *stream, int byte);
    int (*IsStreamEof)(struct streaminfo *stream);
    int (*DeletePath)(const char *path); /* 1 on success, else 0 */
    struct dirstreaminfo *(*OpenDirForPlugin)(const char *name, uint32_t flags);
    void (*CloseDirStream)(struct dirstreaminfo *handle);
    int (*GetDirStreamName)(struct dirstreaminfo *handle, char *buffer, size_t size);
    int32_t (*ExamineDirForPlugin)(struct dirstreaminfo *handle, plugindirentry *entry);
    int32_t (*ObtainDirKey)(struct dirstreaminfo *handle); /* -1 when the handle has no listing */
    void (*ReleaseDirKey)(struct dirstreaminfo *handle, int32_t key);
    int32_t (*NextDirEntryForPlugin)(struct dirstreaminfo *handle, int32_t key, plugindirentry *entry);
    int32_t (*CreateDir)(const char *path);                      /* 0 on success, else 1084 */
    int (*RenamePath)(const char *oldpath, const char *newpath); /* 1 on success, else 0 */
    void (*GetCurrentDirPath)(char *buffer, size_t size);
    int32_t (*CreateTempFileName)(char *buffer); /* 1024 bytes; 1, or 0 with an empty buffer */
    int (*JoinPath)(char *path, const char *part, size_t size);
    const char *(*FindFilePart)(const char *path);
    const char *(*GetDisplayFilePart)(const char *name);
    int32_t (*ParseChunkPathForPlugin)(const char *name, char *buffer, int32_t size, int64_t *offset,
                                       int64_t *length);
    int32_t (*ExaminePathForPlugin)(const char *path, uint32_t flags, pluginpathinfo *record);
    int64_t (*SeekFileStream)(struct streaminfo *stream, int64_t offset, int mode);
    uint32_t (*GetStreamFlags)(struct streaminfo *stream);
    int32_t (*ExamineFileForPlugin)(struct streaminfo *stream, uint32_t flags, pluginpathinfo *record);
    int32_t (*SaveFileData)(const char *name, const void *data, int64_t offset, int64_t length,
                            uint32_t flags);
    int32_t (*ParseChunkInfoForPlugin)(const char *name, pluginchunkinfo *record);
    int (*FlushFileStream)(struct streaminfo *stream);
    int32_t (*CreateTempFileName2)(char *buffer); /* 1024 bytes; 1, or 0 with an empty buffer */
    struct streaminfo *(*OpenFileWithTags)(const char *name, uint32_t flags, const plugintagitem *tags);
    int32_t (*RegisterTempFile)(const char *path);
    int32_t (*MakeMemoryFile)(char *buffer, int32_t size, const pluginmemoryfile *record);
    int32_t (*CreateTempFileNameExt)(char *buffer, int32_t size, void *list);
} dosbaseinfo;

/* Host sub-table 4: pictures, brushes, bitmaps, display satellites and drawing into plain pixel buffers.
 * Brushes, displays and icons are named by their ids; a bitmap is the player's bitmap data handle (slot 30
 * gives a brush's); image, lock and satellite handles are the host's. Colours are 0xAARRGGBB; pixel formats
 * are the player's codes 0-13 (10: 32-bit words 0xAARRGGBB). Buffers the host returns are freed with the
 * slot named beside them or with FreePluginMemory. */
/* Slot 4: the brush's planes while it is locked (mask and alpha NULL when it has none). */
typedef struct pluginbrushlock {
    void *pixels;
    int32_t bytesperrow;
    void *mask; /* 1 bit a pixel, leftmost in bit 7 */
    int32_t maskbytesperrow;
    void *alpha; /* 1 byte a pixel */
    int32_t alphabytesperrow;
    int32_t format, bytesperpixel, width, height;
} pluginbrushlock;
/* Slot 16. */
typedef struct pluginbitmaplock {
    void *pixels;
    int32_t bytesperrow, format, bytesperpixel, width, height;
} pluginbitmaplock;
/* Slot 21: both buffers have the pixel format; mask and alpha are aligned with the source (NULL: none). */
typedef struct pluginblit {
    int32_t sourcex, sourcey, destx, desty, width, height, format;
    const void *mask;
    const void *alpha;
    int32_t sourcebytesperrow, destbytesperrow, maskbytesperrow, alphabytesperrow;
} pluginblit;
/* Slots 14, 15 and 32-34: pictures of the application's icons and of icon objects. */
typedef struct pluginiconimage {
    struct pluginiconimage *next;
    uint32_t *pixels; /* width x height */
    int32_t width, height;
    uint32_t flags; /* 1 the standard size, 2 the selected picture, 4 opaque */
} pluginiconimage;
/* Slot 12: the pixels of a new brush. */
typedef struct pluginbrushpixels {
    const uint32_t *pixels;
    int32_t width, height;
    int32_t transparent; /* 0xRRGGBB hidden through a mask, or -1 */
    uint32_t flags;      /* bit 0: an alpha channel of the alpha bytes */
} pluginbrushpixels;
/* Slot 35. */
typedef struct pluginscaleinfo {
    int32_t sourcewidth, sourceheight, targetwidth, targetheight;
    int32_t smooth;
} pluginscaleinfo;
/* A satellite's callback: told of the display's drawing, refreshes and size changes. */
typedef intptr_t (*pluginsatellitefunc)(void *satellite, int32_t message, void *data, void *userdata);
typedef struct gfxbaseinfo {
    int32_t (*ProbeImageForPlugin)(const char *name, int32_t *width, int32_t *height, int32_t *alpha);
    /* Tags: 1 raw (the bytes R, G, B, A), 2 scale factor (a double's bits), 3 smooth scaling. */
    void *(*LoadImageForPlugin)(const char *name, const plugintagitem *tags, int32_t *width, int32_t *height,
                                int32_t *alpha);
    uint32_t *(*GetImagePixelsForPlugin)(void *image);
    void (*FreeImageForPlugin)(void *image);
    /* Tag 1 non-zero: read-only. NULL for a missing, vector or hardware brush. */
    void *(*LockBrushForPlugin)(const pluginidinfo *brush, const plugintagitem *tags,
                                pluginbrushlock *record);
    void (*UnLockBrushForPlugin)(void *lock);
    /* Tag 4: bit 0 scale to the screen's backing factor, bit 1 smoothly; tags 1-3 the addresses of int32
     * width, height and "opaque". */
    uint32_t *(*GetBrushPixelsForPlugin)(const pluginidinfo *brush, const plugintagitem *tags);
    void (*FreeBrushPixelsForPlugin)(uint32_t *pixels);
    void *(*AddDisplayHookForPlugin)(const pluginidinfo *display, pluginsatellitefunc callback,
                                     void *userdata, const plugintagitem *tags);
    void (*DetachDisplaySatellite)(void *satellite);
    void (*RefreshSatelliteDisplay)(void *satellite);
    int32_t (*ResizeSatelliteDisplay)(void *satellite, int32_t width, int32_t height,
                                      const plugintagitem *tags);
    /* An automatic id (handle set) gets the new brush's handle; a numbered brush is replaced. 0 or an error
     * code. */
    int32_t (*CreateBrushForPlugin)(vmstateinfo *vm, pluginidinfo *id, const pluginbrushpixels *pixels);
    int32_t (*SetDisplayAdapter)(plugininfo *plugin, uint32_t flags, const plugintagitem *tags);
    pluginiconimage *(*GetApplicationIconImages)(void);
    void (*FreeIconImageList)(pluginiconimage *list);
    /* Tag 1 non-zero: read-only. A lock handle, NULL on failure. */
    void *(*LockBitMapForPlugin)(void *bitmap, int32_t ignored, pluginbitmaplock *record,
                                 const plugintagitem *tags);
    void (*UnLockBitMapForPlugin)(void *lock);
    int32_t (*GetSatelliteDisplayAttrs)(void *satellite, const plugintagitem *tags);
    int32_t (*RedrawAdapterDisplay)(void *handle);
    void *(*GetDisplayHandleForPlugin)(pluginidinfo *id, void *handle);
    /* Tag 1: the address of a clip rectangle {x, y, width, height}; the record is clipped in place. */
    void (*BltBitMapForPlugin)(void *source, void *destination, pluginblit *record, int32_t ignored,
                               const plugintagitem *tags);
    /* Tags: 1 pixel format (default 10), 2 bytes per row (required), 3 the address of a clip rectangle
     * {x, y, width, height}. Flags bit 0: the colour's alpha is a tint's strength. */
    void (*RectFillForPlugin)(void *pixels, int32_t x, int32_t y, int32_t width, int32_t height,
                              uint32_t colour, uint32_t flags, const plugintagitem *tags);
    void (*WritePixelForPlugin)(void *pixels, int32_t x, int32_t y, uint32_t colour, uint32_t flags,
                                const plugintagitem *tags);
    /* As slot 22, but the clip record is {left, top, right, bottom} with exclusive right and bottom. */
    void (*LineForPlugin)(void *pixels, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                          uint32_t flags, const plugintagitem *tags);
    /* Tags 1 x, 2 y, 3 width, 4 height (default the whole bitmap); NULL for a rectangle that leaves it.
     * The buffer is also stored in *pixels when that is given. */
    uint32_t *(*GetBitMapPixelsForPlugin)(void *bitmap, int32_t ignored, uint32_t **pixels,
                                          const plugintagitem *tags);
    int32_t (*GetBitMapAttrForPlugin)(void *bitmap, int32_t attribute); /* 0 width, 1 height */
    uint32_t (*ToNativePixel)(uint32_t argb, int32_t format);
    uint32_t (*FromNativePixel)(uint32_t pixel, int32_t format);
    /* Raises the error in the VM when there is no such brush. */
    void (*FreeBrushForPlugin)(vmstateinfo *vm, const pluginidinfo *id);
    void *(*GetBrushBitMapForPlugin)(pluginidinfo *id, void *bitmap);
    /* Tags 1 and 2 as slot 22. The points (x, y pairs) are moved so that the smallest x and y become 0.
     * Flags bit 0: the colour's alpha is its opacity. */
    void (*PolygonFillForPlugin)(void *pixels, int32_t *points, int32_t count, uint32_t colour,
                                 uint32_t flags, const plugintagitem *tags);
    pluginiconimage *(*GetIconImages)(const pluginidinfo *icon);
    /* scale NULL: the screen's backing factor; flags 1 selected, 2 nearest size, 4 exact size, 8 smooth. */
    pluginiconimage *(*GetIconImage)(const pluginidinfo *icon, const double *scale, uint32_t flags);
    void (*FreeIconImage)(pluginiconimage *image);
    /* 32-bit pixels; destination NULL: a new buffer. The destination, or NULL. */
    uint32_t *(*ScalePixelsForPlugin)(const uint32_t *source, uint32_t *destination,
                                      const pluginscaleinfo *record);
} gfxbaseinfo;

/* Host sub-table 5: sample data and the audio adapter. */
typedef struct pluginsampleaccess {
    void *data;
    int32_t length; /* bytes */
    int32_t frames;
    int32_t channels; /* 1 or 2 */
    int32_t bits;     /* 8 or 16 */
    int32_t frequency;
    uint32_t flags; /* bit 0: big-endian 16-bit data; bit 1: signed samples */
} pluginsampleaccess;
typedef struct audiobaseinfo {
    /* NULL for a missing sample or one that plays. Without direct the record points at a copy that the
     * unlock puts in place of the sample's data (frame count and frequency kept). */
    void *(*LockSampleForPlugin)(const pluginidinfo *id, int32_t direct, void *reserved,
                                 pluginsampleaccess *record);
    void (*UnLockSampleForPlugin)(void *lock);
    int32_t (*SetAudioAdapter)(plugininfo *plugin, uint32_t flags, const plugintagitem *tags);
} audiobaseinfo;

/* Host sub-table 6: the player's requesters (through the requester adapter when one offers them). */
typedef struct requesterbaseinfo {
    int32_t (*SystemRequestForPlugin)(const char *title, const char *body, const char *buttons); /* button */
    int32_t (*FileRequestForPlugin)(const char *title, char *buffer, int32_t size); /* 1, or 0 cancelled */
    int32_t (*PathRequestForPlugin)(const char *title, char *buffer, int32_t size); /* 1, or 0 cancelled */
    int32_t (*SetRequesterAdapter)(plugininfo *plugin, uint32_t flags);
} requesterbaseinfo;

/* Host sub-table 7: the font layer's look-up of a font file by full name (a face inside a collection is
 * copied into a temporary file first, *temporary then 1); NULL when none. */
typedef struct fontbaseinfo {
    const char *(*FindFontFile)(const char *fullname, int32_t *offset, int32_t *length, int32_t *temporary);
} fontbaseinfo;

/* Host sub-table 8: FreeType 2 (the system's library). FT_MulFix is a host function, and the four stroker
 * slots are the player's own stroker behind the library's signatures. Enumerations are passed as int. */
typedef struct ftbaseinfo {
    int (*FT_Init_FreeType)(struct FT_LibraryRec_ **library);
    int (*FT_Done_FreeType)(struct FT_LibraryRec_ *library);
    int (*FT_New_Face)(struct FT_LibraryRec_ *library, const char *path, long index,
                       struct FT_FaceRec_ **face);
    int (*FT_New_Memory_Face)(struct FT_LibraryRec_ *library, const unsigned char *data, long size,
                              long index, struct FT_FaceRec_ **face);
    int (*FT_Load_Glyph)(struct FT_FaceRec_ *face, unsigned int glyph, int32_t flags);
    int (*FT_Render_Glyph)(struct FT_GlyphSlotRec_ *slot, int mode);
    int (*FT_Get_Glyph)(struct FT_GlyphSlotRec_ *slot, struct FT_GlyphRec_ **glyph);
    void (*FT_Done_Glyph)(struct FT_GlyphRec_ *glyph);
    void (*FT_Outline_Transform)(const struct FT_Outline_ *outline, const struct FT_Matrix_ *matrix);
    void (*FT_Outline_Translate)(const struct FT_Outline_ *outline, long x, long y);
    int (*FT_Outline_Get_Bitmap)(struct FT_LibraryRec_ *library, struct FT_Outline_ *outline,
                                 const struct FT_Bitmap_ *bitmap);
    void (*FT_Outline_Get_CBox)(const struct FT_Outline_ *outline, struct FT_BBox_ *box);
    int (*FT_Outline_Decompose)(struct FT_Outline_ *outline, const struct FT_Outline_Funcs_ *funcs,
                                void *user);
    int (*FT_Done_Face)(struct FT_FaceRec_ *face);
    unsigned int (*FT_Get_Char_Index)(struct FT_FaceRec_ *face, unsigned long code);
    unsigned long (*FT_Get_First_Char)(struct FT_FaceRec_ *face, unsigned int *glyph);
    unsigned long (*FT_Get_Next_Char)(struct FT_FaceRec_ *face, unsigned long code, unsigned int *glyph);
    void (*FT_Set_Transform)(struct FT_FaceRec_ *face, struct FT_Matrix_ *matrix, struct FT_Vector_ *delta);
    int (*FT_Set_Charmap)(struct FT_FaceRec_ *face, struct FT_CharMapRec_ *charmap);
    int (*FT_Set_Pixel_Sizes)(struct FT_FaceRec_ *face, unsigned int width, unsigned int height);
    int (*FT_Set_Char_Size)(struct FT_FaceRec_ *face, long width, long height, unsigned int xdpi,
                            unsigned int ydpi);
    long (*FT_MulFix)(long a, long b);
    void (*FT_Vector_Transform)(struct FT_Vector_ *vector, const struct FT_Matrix_ *matrix);
    int (*FT_Get_Kerning)(struct FT_FaceRec_ *face, unsigned int left, unsigned int right, unsigned int mode,
                          struct FT_Vector_ *kerning);
    void *(*FT_Get_Sfnt_Table)(struct FT_FaceRec_ *face, int tag);
    int (*FT_Load_Sfnt_Table)(struct FT_FaceRec_ *face, unsigned long tag, long offset, unsigned char *buffer,
                              unsigned long *length);
    const char *(*FT_Get_X11_Font_Format)(struct FT_FaceRec_ *face);
    unsigned int (*FT_Get_Name_Index)(struct FT_FaceRec_ *face, const char *name);
    int (*FT_Get_Glyph_Name)(struct FT_FaceRec_ *face, unsigned int glyph, void *buffer, unsigned int size);
    int (*FT_Select_Charmap)(struct FT_FaceRec_ *face, int encoding);
    int (*FT_Get_Advance)(struct FT_FaceRec_ *face, unsigned int glyph, int32_t flags, long *advance);
    void (*FT_Library_Version)(struct FT_LibraryRec_ *library, int *major, int *minor, int *patch);
    int (*FT_Outline_Embolden)(struct FT_Outline_ *outline, long strength);
    int (*FT_Stroker_New)(struct FT_LibraryRec_ *library, struct FT_StrokerRec_ **stroker);
    void (*FT_Stroker_Set)(struct FT_StrokerRec_ *stroker, long radius, int cap, int join, long miterlimit);
    void (*FT_Stroker_Done)(struct FT_StrokerRec_ *stroker);
    int (*FT_Glyph_Stroke)(struct FT_GlyphRec_ **glyph, struct FT_StrokerRec_ *stroker,
                           unsigned char destroy);
    int (*FT_Glyph_To_Bitmap)(struct FT_GlyphRec_ **glyph, int mode, const struct FT_Vector_ *origin,
                              unsigned char destroy);
} ftbaseinfo;

/* Host sub-table 10 (data, not functions): the program's TrueType fonts Bitstream Vera Sans, Sans Mono and
 * Serif, and their sizes in bytes. */
typedef struct fontdatainfo {
    const unsigned char *sans, *mono, *serif;
    int32_t sanssize, monosize, serifsize;
} fontdatainfo;

/* Host sub-table 11: zlib (pass ZLIB_VERSION and sizeof(z_stream) to the init slots). */
typedef struct zbaseinfo {
    int (*inflateInit_)(struct z_stream_s *stream, const char *version, int size);
    int (*inflate)(struct z_stream_s *stream, int flush);
    int (*inflateEnd)(struct z_stream_s *stream);
    int (*deflateInit_)(struct z_stream_s *stream, int level, const char *version, int size);
    int (*deflate)(struct z_stream_s *stream, int flush);
    int (*deflateEnd)(struct z_stream_s *stream);
    int (*deflateReset)(struct z_stream_s *stream);
    int (*deflateParams)(struct z_stream_s *stream, int level, int strategy);
    int (*inflateReset)(struct z_stream_s *stream);
    int (*inflateSync)(struct z_stream_s *stream);
    int (*inflateInit2_)(struct z_stream_s *stream, int windowbits, const char *version, int size);
    int (*deflateInit2_)(struct z_stream_s *stream, int level, int method, int windowbits, int memlevel,
                         int strategy, const char *version, int size);
    unsigned long (*crc32)(unsigned long crc, const unsigned char *data, unsigned int length);
} zbaseinfo;

/* Host sub-table 12: libjpeg, API 62 (pass JPEG_LIB_VERSION 62 and the record sizes to the create slots);
 * boolean is int there, samples are 8-bit and enumerations are passed as int. */
typedef struct jpegbaseinfo {
    void (*jpeg_CreateDecompress)(struct jpeg_decompress_struct *cinfo, int version, size_t size);
    int (*jpeg_finish_decompress)(struct jpeg_decompress_struct *cinfo);
    void (*jpeg_destroy_decompress)(struct jpeg_decompress_struct *cinfo);
    struct jpeg_error_mgr *(*jpeg_std_error)(struct jpeg_error_mgr *error);
    int (*jpeg_read_header)(struct jpeg_decompress_struct *cinfo, int require);
    unsigned int (*jpeg_read_scanlines)(struct jpeg_decompress_struct *cinfo, unsigned char **lines,
                                        unsigned int count);
    int (*jpeg_start_decompress)(struct jpeg_decompress_struct *cinfo);
    int (*jpeg_resync_to_restart)(struct jpeg_decompress_struct *cinfo, int desired);
    void (*jpeg_CreateCompress)(struct jpeg_compress_struct *cinfo, int version, size_t size);
    void (*jpeg_finish_compress)(struct jpeg_compress_struct *cinfo);
    void (*jpeg_destroy_compress)(struct jpeg_compress_struct *cinfo);
    void (*jpeg_start_compress)(struct jpeg_compress_struct *cinfo, int alltables);
    void (*jpeg_set_defaults)(struct jpeg_compress_struct *cinfo);
    unsigned int (*jpeg_write_scanlines)(struct jpeg_compress_struct *cinfo, unsigned char **lines,
                                         unsigned int count);
    void (*jpeg_set_quality)(struct jpeg_compress_struct *cinfo, int quality, int baseline);
    void (*jpeg_set_colorspace)(struct jpeg_compress_struct *cinfo, int colorspace);
    void (*jpeg_default_colorspace)(struct jpeg_compress_struct *cinfo);
    void (*jpeg_destroy)(struct jpeg_common_struct *cinfo);
    void (*jpeg_abort)(struct jpeg_common_struct *cinfo);
    void (*jpeg_suppress_tables)(struct jpeg_compress_struct *cinfo, int suppress);
    unsigned int (*jpeg_write_raw_data)(struct jpeg_compress_struct *cinfo, unsigned char ***planes,
                                        unsigned int count);
    void (*jpeg_write_tables)(struct jpeg_compress_struct *cinfo);
    unsigned int (*jpeg_read_raw_data)(struct jpeg_decompress_struct *cinfo, unsigned char ***planes,
                                       unsigned int count);
    void (*jpeg_save_markers)(struct jpeg_decompress_struct *cinfo, int marker, unsigned int limit);
    void (*jpeg_calc_output_dimensions)(struct jpeg_decompress_struct *cinfo);
} jpegbaseinfo;

/* Index of each sub-table in subtables, and the number of slots of those that are tables of functions. */
QVP_ENUM{QVP_CRTBASE = 0,     QVP_SYSBASE = 1,       QVP_DOSBASE = 2,      QVP_GFXBASE = 3,
         QVP_AUDIOBASE = 4,   QVP_REQUESTERBASE = 5, QVP_FONTBASE = 6,     QVP_FTBASE = 7,
         QVP_VMBASE = 8,      QVP_FONTDATA = 9,      QVP_ZBASE = 10,       QVP_JPEGBASE = 11,
         QVP_PLUGINBASE = 12, QVP_CRYPTBASE = 13,    QVP_UNICODEBASE = 14, QVP_LOCALEBASE = 15};
QVP_ENUM{QVP_CRTBASE_SLOTS = 58,   QVP_SYSBASE_SLOTS = 55,      QVP_VMBASE_SLOTS = 78,
         QVP_PLUGINBASE_SLOTS = 5, QVP_CRYPTBASE_SLOTS = 4,     QVP_UNICODEBASE_SLOTS = 21,
         QVP_LOCALEBASE_SLOTS = 3, QVP_FONTBASE_SLOTS = 1,      QVP_DOSBASE_SLOTS = 36,
         QVP_AUDIOBASE_SLOTS = 3,  QVP_REQUESTERBASE_SLOTS = 4, QVP_FTBASE_SLOTS = 38,
         QVP_ZBASE_SLOTS = 13,     QVP_JPEGBASE_SLOTS = 25,     QVP_GFXBASE_SLOTS = 36};

/* A saver plug-in's format record, as its registration entry fills it. */
typedef struct saverformatrecord {
    uint32_t flags;
    uint32_t formatid;
    const char *name;
} saverformatrecord;

/* One file type a plug-in declared (kept by the host). Texts follow the record in one allocation. */
typedef struct pluginfiletypeinfo {
    struct pluginfiletypeinfo *next;
    int32_t type;
    const char *name;
    const char *mimetype; /* may be NULL */
    const char *extensions;
    uint32_t formatid; /* set only with bit 0 of flags */
    uint32_t flags;
} pluginfiletypeinfo;

/* Entry points every plug-in exports. InitPlugin returns non-zero to accept, 0 to refuse. */
typedef int32_t (*initpluginfunc)(plugininfo *info, const pluginapitable *api, const char *path);
typedef void (*closepluginfunc)(void);
/* Extension word of one capability bit; the second argument is always 0. */
typedef uint32_t (*getextensionsfunc)(uint32_t capability, int32_t reserved);

/* Entry-point slots are filled by the host with what the dynamic loader found; their signatures belong to
 * the features that call them. */
typedef void *pluginentry;

struct plugininfo {
    /* Written by the plug-in in InitPlugin. */
    uint32_t capabilities;
    int32_t version;
    int32_t revision;
    int32_t hostversion; /* in: the host's; out: the least the plug-in needs */
    int32_t hostrevision;
    const char *name;
    const char *modulename; /* must equal the file name without ".qvp" (a leading "_" aside) */
    const char *author;
    const char *description;
    const char *copyright;
    const char *url; /* NULL allowed from here to helpfile */
    const char *date;
    const char *settings;
    const char *helpfile;
    int32_t convention; /* 2: foreign calling convention */

    /* Kept by the host. */
    pluginfiletypeinfo *filetypes;
    int32_t adapterdrawcaps;
    int32_t adapterpixelformat;
    int32_t disabled;
    void *userdata;
    int32_t displayparam2;
    int32_t reserved[3];
    int32_t audiobuffersize;
    int32_t audiochannels;
    uint32_t displayflags;
    uint32_t requesterflags;
    uint32_t timerflags;
    uint32_t audioflags;
    uint32_t capabilityflags[7]; /* PLUGINUSE_ order */
    uint32_t extensions[32];     /* by capability bit number */
    int32_t namedloader;
    int32_t libraryinitialised;
    int32_t activated;

    pluginentry InitPlugin, ClosePlugin;
    pluginentry IsImage, LoadImage, GetImage, FreeImage, TransformImage;
    pluginentry OpenAnim, LoadFrame, FreeFrame, GetFrameDelay, CloseAnim;
    pluginentry OpenStream, CloseStream, SeekStream, StreamSamples, GetFormatName;
    pluginentry GetPathExtents, DrawPath, TranslatePath, GetCurrentPoint, CreateVectorFont, FreeVectorFont,
        OpenFont, CloseFont;
    pluginentry OpenVideo, CloseVideo, NextPacket, FreePacket, DecodeVideoFrame, DecodeAudioFrame, SeekVideo,
        FlushAudio, FlushVideo, GetVideoFrames, GetVideoFormat;
    pluginentry GetBaseTable, GetCommands, GetConstants, InitLibrary, FreeLibrary, GetLibraryCount,
        SetCurrentLibrary, GetHelpStrings, PushUpvalues;
    pluginentry GetScript, FreeScript;
    pluginentry RegisterImageSaver, SaveImage;
    saverformatrecord *imagesaverformats;
    pluginentry RegisterAnimSaver, BeginAnimStream, WriteAnimFrame, FinishAnimStream;
    saverformatrecord *animsaverformats;
    pluginentry RegisterSampleSaver, SaveSample;
    saverformatrecord *samplesaverformats;
    pluginentry RequirePlugin;
    pluginentry HandleEvents, WaitEvents, ForceEventLoopIteration, Sleep, VWait, DetermineBorderSizes,
        OpenDisplay, CloseDisplay, ChangeBufferSize, ShowHideDisplay, SizeMoveDisplay, SetDisplayTitle,
        ActivateDisplay, SetDisplayAttributes, CreatePointer, FreePointer, SetPointer, ShowHidePointer,
        MovePointer, GetMousePos, GetQualifiers, BltBitMap, RectFill, WritePixel, Line, GetMonitorInfo,
        FreeMonitorInfo, GrabScreenPixels, FreeGrabScreenPixels, AdapterMainLoop, BeginDoubleBuffer,
        EndDoubleBuffer, Flip, Cls, AllocVideoBitMap, FreeVideoBitMap, ReadVideoPixels, FreeVideoPixels,
        DoVideoBitMapMethod, AllocBitMap, FreeBitMap, LockBitMap, UnLockBitMap, GetBitMapAttr;
    pluginentry RegisterTimer, FreeTimer;
    pluginentry SystemRequest, FileRequest, PathRequest, StringRequest, ListRequest, FontRequest,
        ColorRequest, FreeRequest;
    pluginentry FOpen, FClose, FRead, FGetC, FWrite, FPutC, FSeek, FFlush, FEof, FStat, Stat;
    pluginentry OpenDir, CloseDir, NextDirEntry, RewindDir;
    pluginentry OpenAudio, CloseAudio, AllocAudioChannel, FreeAudioChannel, SetChannelAttributes;
    pluginentry GetExtensions;
    pluginentry OpenConnection, CloseConnection, GetConnectionInfo, ReceiveData, SendData;
};

/* The record's offsets on 64-bit systems: the interface, pinned here for C and C++ builds alike. */
/* clang-format off */
#define QVP_RECORD_OFFSETS(X) \
    X(capabilities, 0) X(version, 4) X(revision, 8) X(hostversion, 12) X(hostrevision, 16) X(name, 24) \
    X(modulename, 32) X(author, 40) X(description, 48) X(copyright, 56) X(url, 64) X(date, 72) \
    X(settings, 80) X(helpfile, 88) X(convention, 96) X(filetypes, 104) X(adapterdrawcaps, 112) \
    X(adapterpixelformat, 116) X(disabled, 120) X(userdata, 128) X(displayparam2, 136) X(reserved, 140) \
    X(audiobuffersize, 152) X(audiochannels, 156) X(displayflags, 160) X(requesterflags, 164) \
    X(timerflags, 168) X(audioflags, 172) X(capabilityflags, 176) X(extensions, 204) \
    X(namedloader, 332) X(libraryinitialised, 336) X(activated, 340) X(InitPlugin, 344) \
    X(ClosePlugin, 352) X(IsImage, 360) X(TransformImage, 392) X(OpenAnim, 400) X(CloseAnim, 432) \
    X(OpenStream, 440) X(GetFormatName, 472) X(GetPathExtents, 480) X(CloseFont, 536) X(OpenVideo, 544) \
    X(GetVideoFormat, 624) X(GetBaseTable, 632) X(PushUpvalues, 696) X(GetScript, 704) \
    X(FreeScript, 712) X(RegisterImageSaver, 720) X(SaveImage, 728) X(imagesaverformats, 736) \
    X(RegisterAnimSaver, 744) X(FinishAnimStream, 768) X(animsaverformats, 776) \
    X(RegisterSampleSaver, 784) X(SaveSample, 792) X(samplesaverformats, 800) X(RequirePlugin, 808) \
    X(HandleEvents, 816) X(Sleep, 840) X(AdapterMainLoop, 1048) X(GetBitMapAttr, 1160) \
    X(RegisterTimer, 1168) X(FreeTimer, 1176) X(SystemRequest, 1184) X(FreeRequest, 1240) \
    X(FOpen, 1248) X(Stat, 1328) X(OpenDir, 1336) X(RewindDir, 1360) X(OpenAudio, 1368) \
    X(SetChannelAttributes, 1400) X(GetExtensions, 1408) X(OpenConnection, 1416) X(SendData, 1448)
#define QVP_RECORD_SIZE 1456
/* clang-format on */

#define QVP_CHECK_OFFSET(field, offset) \
    typedef char qvp_offset_##field[offsetof(plugininfo, field) == (offset) ? 1 : -1];
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
QVP_RECORD_OFFSETS(QVP_CHECK_OFFSET)
typedef char qvp_record_size[sizeof(plugininfo) == QVP_RECORD_SIZE ? 1 : -1];
typedef char qvp_tag_size[sizeof(plugintagitem) == 16 && sizeof(saverformatrecord) == 16 ? 1 : -1];
typedef char
    qvp_time_record[sizeof(plugintimerecord) == 64 && offsetof(plugintimerecord, gmtoffset) == 48 ? 1 : -1];
typedef char
    qvp_stat_record[sizeof(pluginstatrecord) == 48 && offsetof(pluginstatrecord, size) == 16 ? 1 : -1];
#define QVP_CHECK_SLOTS(table, count) typedef char qvp_slots_##table[sizeof(table) == (count)*8 ? 1 : -1];
QVP_CHECK_SLOTS(crtbaseinfo, QVP_CRTBASE_SLOTS)
QVP_CHECK_SLOTS(sysbaseinfo, QVP_SYSBASE_SLOTS)
QVP_CHECK_SLOTS(vmbaseinfo, QVP_VMBASE_SLOTS)
QVP_CHECK_SLOTS(pluginbaseinfo, QVP_PLUGINBASE_SLOTS)
QVP_CHECK_SLOTS(cryptbaseinfo, QVP_CRYPTBASE_SLOTS)
QVP_CHECK_SLOTS(unicodebaseinfo, QVP_UNICODEBASE_SLOTS)
QVP_CHECK_SLOTS(localebaseinfo, QVP_LOCALEBASE_SLOTS)
QVP_CHECK_SLOTS(dosbaseinfo, QVP_DOSBASE_SLOTS)
QVP_CHECK_SLOTS(gfxbaseinfo, QVP_GFXBASE_SLOTS)
QVP_CHECK_SLOTS(audiobaseinfo, QVP_AUDIOBASE_SLOTS)
QVP_CHECK_SLOTS(requesterbaseinfo, QVP_REQUESTERBASE_SLOTS)
QVP_CHECK_SLOTS(fontbaseinfo, QVP_FONTBASE_SLOTS)
QVP_CHECK_SLOTS(ftbaseinfo, QVP_FTBASE_SLOTS)
QVP_CHECK_SLOTS(zbaseinfo, QVP_ZBASE_SLOTS)
QVP_CHECK_SLOTS(jpegbaseinfo, QVP_JPEGBASE_SLOTS)
typedef char
    qvp_dir_entry[sizeof(plugindirentry) == 32 && offsetof(plugindirentry, attributes) == 24 ? 1 : -1];
typedef char qvp_path_record[sizeof(pluginpathinfo) == 112 && offsetof(pluginpathinfo, dates) == 20 &&
                                     offsetof(pluginpathinfo, name) == 96
                                 ? 1
                                 : -1];
typedef char
    qvp_chunk_record[sizeof(pluginchunkinfo) == 72 && offsetof(pluginchunkinfo, data) == 48 ? 1 : -1];
typedef char qvp_memory_file[sizeof(pluginmemoryfile) == 40 ? 1 : -1];
typedef char
    qvp_sample_access[sizeof(pluginsampleaccess) == 32 && offsetof(pluginsampleaccess, flags) == 28 ? 1 : -1];
typedef char qvp_brush_lock[sizeof(pluginbrushlock) == 64 && offsetof(pluginbrushlock, alpha) == 32 &&
                                    offsetof(pluginbrushlock, format) == 44
                                ? 1
                                : -1];
typedef char qvp_bitmap_lock[sizeof(pluginbitmaplock) == 32 ? 1 : -1];
typedef char qvp_blit_record[sizeof(pluginblit) == 64 && offsetof(pluginblit, mask) == 32 &&
                                     offsetof(pluginblit, sourcebytesperrow) == 48
                                 ? 1
                                 : -1];
typedef char qvp_icon_image[sizeof(pluginiconimage) == 32 && offsetof(pluginiconimage, flags) == 24 ? 1 : -1];
typedef char qvp_font_data[sizeof(fontdatainfo) == 40 && offsetof(fontdatainfo, sanssize) == 24 ? 1 : -1];
#undef QVP_CHECK_SLOTS
#endif
#undef QVP_CHECK_OFFSET
#undef QVP_ENUM

#ifdef __cplusplus
}  // namespace qv
#endif

#ifndef __cplusplus
/* The rows of a library plug-in's tables, as GetCommands and GetConstants return them: each array ends with
 * a row whose name is NULL. A command row with a NULL function is skipped. A constant is its string, or its
 * number when string is NULL. (The player declares the same rows for its own libraries.) */
typedef struct commandinfo {
    const char *name;
    plugincommandfunc function;
} commandinfo;
typedef struct constantinfo {
    const char *name;
    const char *string;
    double number;
} constantinfo;
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
typedef char qvp_command_row[sizeof(commandinfo) == 16 && offsetof(commandinfo, function) == 8 ? 1 : -1];
typedef char qvp_constant_row[sizeof(constantinfo) == 24 && offsetof(constantinfo, number) == 16 ? 1 : -1];
#endif
#endif

#endif
