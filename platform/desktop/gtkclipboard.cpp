// The desktop clipboard: the CLIPBOARD selection. Text travels as UTF-8 and pictures as PNG; what another
// program offers is read as a picture when any of its types is one the image loaders read, else as text.
// Every change of owner, the program's own writes included, is told to the displays.
#include <gtk/gtk.h>

#include <cstring>

#include "graphics/codecs/picturelimit.h"
#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "platform/desktop/gtkinternal.h"
#include "platform/desktop/nativeimage.h"
#include "platform/shell/sharedservices.h"
#include "system/system/requesters.h"

namespace qv {

std::string GtkText(const char *text, size_t length) {
    if (!text) return {};
    if (!UTF8Mode) {
        char *converted = ConvertToUTF8(std::string(text, length).c_str());
        std::string out = converted ? converted : "";
        FreeMemory(converted);
        return out;
    }
    gchar *valid = g_utf8_make_valid(text, static_cast<gssize>(length));
    std::string out = valid;
    g_free(valid);
    return out;
}

std::string RuntimeText(const char *utf8) {
    if (!utf8) return {};
    if (UTF8Mode) return utf8;
    char *converted = ConvertToLatin1(utf8);
    std::string out = converted ? converted : "";
    FreeMemory(converted);
    return out;
}

namespace {

GtkClipboard *Selection() {
    return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

// The PNG bytes offered while the program owns the selection.
struct pngofferinfo {
    uint8_t *data;
    size_t size;
};

void GivePng(GtkClipboard *, GtkSelectionData *selection, guint, gpointer data) {
    auto *offer = static_cast<pngofferinfo *>(data);
    gtk_selection_data_set(selection, gdk_atom_intern_static_string("image/png"), 8, offer->data,
                           static_cast<gint>(offer->size));
}

void GiveNothing(GtkClipboard *, GtkSelectionData *, guint, gpointer) {}

void DropPng(GtkClipboard *, gpointer data) {
    auto *offer = static_cast<pngofferinfo *>(data);
    FreeMemory(offer->data);
    FreeMemory(offer);
}

// Owning the selection with no type to give empties it for every program.
void Empty() {
    static const GtkTargetEntry none[1] = {};
    gtk_clipboard_set_with_data(Selection(), none, 0, GiveNothing, nullptr, nullptr);
}

int WriteText(const clipboardtransferinfo *record) {
    gtk_clipboard_set_text(Selection(), GtkText(record->text, record->length).c_str(), -1);
    return 0;
}

int WritePicture(const clipboardtransferinfo *record) {
    size_t bytes = size_t(record->width) * size_t(record->height) * 4;
    auto *pixels = static_cast<uint32_t *>(AllocateMemory(bytes ? bytes : 4, 0));
    if (!pixels) return ERR_MEM;
    std::memcpy(pixels, record->pixels, bytes);
    auto *offer = static_cast<pngofferinfo *>(AllocateMemory(sizeof(pngofferinfo), 1));
    int code = offer ? EncodeNativeImage(nullptr, pixels, record->width, record->height, record->width * 4,
                                         NATIVEIMAGE_PNG, record->alpha, 100, 0, &offer->data, &offer->size)
                     : ERR_MEM;
    FreeMemory(pixels);
    if (code) {
        FreeMemory(offer);
        return code;
    }
    static const GtkTargetEntry png[] = {{const_cast<gchar *>("image/png"), 0, 0}};
    if (!gtk_clipboard_set_with_data(Selection(), png, 1, GivePng, DropPng, offer)) {
        DropPng(nullptr, offer);
        return ERR_CLIPWRITE;
    }
    return 0;
}

int GtkWriteClipboard(int kind, const clipboardtransferinfo *record) {
    Empty();
    int code = kind == 1 ? WriteText(record) : kind == 2 ? WritePicture(record) : ERR_CLIPWRITE;
    if (code == 0) BroadcastClipboardChange();
    return code;
}

// The picture type to ask for: PNG when offered, else the first type the image loaders read.
GdkAtom PictureTarget(GdkAtom *targets, gint count) {
    GdkAtom png = gdk_atom_intern_static_string("image/png");
    for (gint i = 0; i < count; i++)
        if (targets[i] == png) return png;
    for (gint i = 0; i < count; i++)
        if (gtk_targets_include_image(&targets[i], 1, FALSE)) return targets[i];
    return GDK_NONE;
}

int GtkPeekClipboard() {
    GdkAtom *targets = nullptr;
    gint count = 0;
    if (!gtk_clipboard_wait_for_targets(Selection(), &targets, &count)) return 0;
    int kind = PictureTarget(targets, count) != GDK_NONE  ? 2
               : gtk_targets_include_text(targets, count) ? 1
                                                          : 0;
    g_free(targets);
    return kind;
}

int ReadPicture(GdkAtom target, clipboardtransferinfo *record) {
    GtkSelectionData *selection = gtk_clipboard_wait_for_contents(Selection(), target);
    if (!selection) return ERR_CLIPREAD;
    gint size = 0;
    const guchar *bytes = gtk_selection_data_get_data_with_length(selection, &size);
    int code = ERR_CLIPREAD;
    if (bytes && size > 0) {
        uint32_t *pixels = nullptr;
        int32_t width = 0, height = 0, alpha = 0;
        code = DecodeNativeImageFromMemory(bytes, size_t(size), 0, &pixels, &width, &height, &alpha, nullptr,
                                           GetPicturePixelLimit());
        // The decoder's message names a file: here the picture came from the clipboard.
        if (code == ERR_LOADPICTURE2) SetErrorString("clipboard");
        if (code == 0) {
            // The decoder's pixels come from AllocateMemory too; without alpha their top bytes are 0.
            if (!alpha)
                for (size_t i = 0; i < size_t(width) * size_t(height); i++)
                    pixels[i] |= 0xFF000000u;
            record->pixels = pixels;
            record->width = width, record->height = height, record->alpha = alpha;
        }
    }
    gtk_selection_data_free(selection);
    return code;
}

// GTK gives no text for an empty one as for one that cannot be read. The data of the first announced text
// type that gives any tells them apart: an empty text is data of length 0, a failed read none.
bool OffersEmptyText(GdkAtom *targets, gint count) {
    for (gint i = 0; i < count; i++) {
        if (!gtk_targets_include_text(&targets[i], 1)) continue;
        GtkSelectionData *selection = gtk_clipboard_wait_for_contents(Selection(), targets[i]);
        if (!selection) continue;
        gint length = gtk_selection_data_get_length(selection);
        gtk_selection_data_free(selection);
        return length == 0;
    }
    return false;
}

int ReadText(GdkAtom *targets, gint count, clipboardtransferinfo *record) {
    gchar *utf8 = gtk_clipboard_wait_for_text(Selection());
    if (!utf8 && !OffersEmptyText(targets, count)) return ERR_CLIPREAD;
    std::string text = RuntimeText(utf8 ? utf8 : "");
    g_free(utf8);
    record->text = static_cast<char *>(AllocateMemory(text.size() + 1, 0));
    if (!record->text) return ERR_MEM;
    std::memcpy(record->text, text.c_str(), text.size() + 1);
    record->length = NormalizeLineEnds(record->text, text.size());
    return 0;
}

int GtkReadClipboard(clipboardtransferinfo *record, int *kind) {
    *record = {};
    *kind = 0;
    GdkAtom *targets = nullptr;
    gint count = 0;
    if (!gtk_clipboard_wait_for_targets(Selection(), &targets, &count)) return 0;
    GdkAtom picture = PictureTarget(targets, count);
    int code = 0;
    if (picture != GDK_NONE) {
        code = ReadPicture(picture, record);
        if (code == 0) *kind = 2;
    } else if (gtk_targets_include_text(targets, count)) {
        code = ReadText(targets, count, record);
        if (code == 0) *kind = 1;
    }
    g_free(targets);
    return code;
}

void GtkClearClipboard() {
    Empty();
}

void OnOwnerChange(GtkClipboard *, GdkEvent *, gpointer) {
    BroadcastClipboardChange();
}

}  // namespace

void WatchDesktopClipboard() {
    g_signal_connect(Selection(), "owner-change", G_CALLBACK(OnOwnerChange), nullptr);
}

void FillDesktopClipboardOps(requesteropsinfo *ops) {
    ops->writeclipboard = GtkWriteClipboard;
    ops->peekclipboard = GtkPeekClipboard;
    ops->readclipboard = GtkReadClipboard;
    ops->clearclipboard = GtkClearClipboard;
}

}  // namespace qv
