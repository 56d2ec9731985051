// windowshots DIR COMMAND...: runs COMMAND on the X display, keeping each of its top-level windows in a
// picture of its own, and answers the dialogs it opens. Exits with COMMAND's status (128 + the signal when a
// signal ended it).
//
// Each new top-level window is redirected (Composite, automatic: the server still shows it), so that what
// reads a window back (paintbeforeclose.c, when the window closes) gets the window's own picture even where
// another window covers it. A dialog the command opens (a requester) is closed as a user would
// (CloseDialog), half a second after it appears, each try logged in DIR/dialogs.txt as "TITLE: HOW". The
// command should be the only one showing windows on the display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xcomposite.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

typedef struct {
    Window window;
    int ours;  // -1 not yet known, 0 another program's, 1 the command's
    char title[256];
    double closeat;  // a dialog: when to ask it to close (again); 0 for other windows
    int tries;       // how often it was asked
} tracked;

static tracked windows[256];
static int count;
static const char *folder;
static pid_t child;

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int NoteError(Display *display, XErrorEvent *error) {
    (void)display;
    (void)error;  // a window gone before its request arrived
    return 0;
}

static tracked *Find(Window window) {
    for (int i = 0; i < count; i++)
        if (windows[i].window == window) return &windows[i];
    return NULL;
}

static long Cardinal(Display *display, Window window, const char *name) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char *data = NULL;
    long value = -1;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &items, &after, &data) == Success &&
        data && items == 1 && format == 32)
        value = *(long *)data;
    if (data) XFree(data);
    return value;
}

static void ReadTitle(Display *display, tracked *t) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char *data = NULL;
    if (XGetWindowProperty(display, t->window, XInternAtom(display, "_NET_WM_NAME", False), 0, 64, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &items, &after,
                           &data) == Success &&
        data && format == 8) {
        snprintf(t->title, sizeof t->title, "%s", (char *)data);
    }
    if (data) XFree(data);
}

// A requester is a window of the dialog type. Being transient for another window does not make one.
static int IsDialog(Display *display, Window window) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char *data = NULL;
    int dialog = 0;
    Atom wanted = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), 0, 16, False,
                           XA_ATOM, &type, &format, &items, &after, &data) == Success &&
        data && format == 32) {
        for (unsigned long i = 0; i < items; i++)
            if (((Atom *)data)[i] == wanted) dialog = 1;
    }
    if (data) XFree(data);
    return dialog;
}

static void Append(const char *file, const char *line) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", folder, file);
    FILE *f = fopen(path, "a");
    if (f) {
        fprintf(f, "%s\n", line);
        fclose(f);
    }
}

// As a user would close it: first the window manager's close button (WM_DELETE_WINDOW), then Escape, then
// Return (a requester with one button answers only to it), typed into the dialog given the focus. A request
// that comes before the program runs the dialog may be lost, as a user's very quick click could be: the
// three are repeated in turn while the dialog stays.
static void CloseDialog(Display *display, tracked *t) {
    static const char *ways[] = {"close", "Escape", "Return"};
    const char *way = ways[t->tries++ % 3];
    t->closeat = Now() + 2;
    char line[512];
    snprintf(line, sizeof line, "%s: %s", t->title, way);
    Append("dialogs.txt", line);
    if (way[0] == 'c') {
        XEvent e;
        memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = t->window;
        e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, t->window, False, NoEventMask, &e);
    } else {
        XSetInputFocus(display, t->window, RevertToParent, CurrentTime);
        KeyCode key = XKeysymToKeycode(display, XStringToKeysym(way));
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XTestFakeKeyEvent(display, key, False, CurrentTime);
    }
    XSync(display, False);
}

// A window of ours shown: a dialog among them is closed half a second later.
static void Shown(Display *display, tracked *t) {
    if (t->ours < 0) t->ours = Cardinal(display, t->window, "_NET_WM_PID") == child;
    if (t->ours == 1 && IsDialog(display, t->window)) {
        ReadTitle(display, t);
        t->closeat = Now() + 0.5;
    }
}

static void Handle(Display *display, Window root, XEvent *e) {
    tracked *t;
    XWindowAttributes attributes;
    switch (e->type) {
        case CreateNotify:
            if (e->xcreatewindow.parent != root || e->xcreatewindow.override_redirect ||
                count == (int)(sizeof windows / sizeof windows[0]))
                break;
            t = &windows[count++];
            memset(t, 0, sizeof *t);
            t->window = e->xcreatewindow.window;
            t->ours = -1;
            XCompositeRedirectWindow(display, t->window, CompositeRedirectAutomatic);
            XSelectInput(display, t->window, StructureNotifyMask | PropertyChangeMask);
            // A busy machine can leave us behind the command: a window it mapped before we asked for its
            // events gives us no MapNotify, so its state is read once they are asked for.
            if (XGetWindowAttributes(display, t->window, &attributes) && attributes.map_state != IsUnmapped)
                Shown(display, t);
            break;
        case MapNotify:
            if (e->xmap.event != e->xmap.window || !(t = Find(e->xmap.window))) break;
            Shown(display, t);
            break;
        case UnmapNotify:
            if (e->xunmap.event != e->xunmap.window || !(t = Find(e->xunmap.window))) break;
            t->closeat = 0;
            break;
        case DestroyNotify:
            if (e->xdestroywindow.event != e->xdestroywindow.window || !(t = Find(e->xdestroywindow.window)))
                break;
            *t = windows[--count];
            break;
        default:
            break;
    }
}

static void Drain(Display *display, Window root) {
    while (XPending(display)) {
        XEvent e;
        XNextEvent(display, &e);
        Handle(display, root, &e);
    }
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: windowshots DIR COMMAND...\n");
        return 2;
    }
    folder = argv[1];
    Display *display = XOpenDisplay(NULL);
    int event, error, major = 0, minor = 2;
    if (!display) {
        fprintf(stderr, "windowshots: no X display\n");
        return 2;
    }
    if (!XCompositeQueryExtension(display, &event, &error) ||
        !XCompositeQueryVersion(display, &major, &minor) || (major == 0 && minor < 2)) {
        fprintf(stderr, "windowshots: the X server lacks Composite 0.2\n");
        return 2;
    }
    XSetErrorHandler(NoteError);
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
    child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        // The command does not outlive a runner that was stopped.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execvp(argv[2], argv + 2);
        fprintf(stderr, "windowshots: cannot run %s: %s\n", argv[2], strerror(errno));
        _exit(127);
    }
    int status = 0;
    for (;;) {
        Drain(display, root);
        if (waitpid(child, &status, WNOHANG) == child) break;
        for (int i = 0; i < count; i++)
            if (windows[i].closeat && Now() >= windows[i].closeat) CloseDialog(display, &windows[i]);
        struct pollfd p = {ConnectionNumber(display), POLLIN, 0};
        poll(&p, 1, 20);
    }
    XCloseDisplay(display);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
