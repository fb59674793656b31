/* A clipboard manager as desktops run one, reduced to the freedesktop protocol: it owns
 * CLIPBOARD_MANAGER, saves every target of the clipboard when the owner asks with SAVE_TARGETS,
 * and serves the saved targets once the owner has gone. Prints "ready" when it owns the manager
 * selection; runs until it is terminated. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Bounds the table of saved targets; owners offering more have the rest left out.
#define MAX_TARGETS 64

// One target as it was received. The type and format are kept because a requestor must get the
// bytes back under the same ones.
struct saved {
    Atom target;
    Atom type;
    int format;
    unsigned char *data;
    unsigned long length; /* in items of `format` bits */
};

static Display *display;
static Window window;
static Atom aClipboard, aManager, aSaveTargets, aTargets, aMultiple, aTimestamp, aIncr, aTransfer, aDelete;
static struct saved saved[MAX_TARGETS];
static int savedCount;
// Set by saveTargets when it has saved something, cleared in main once this window takes
// CLIPBOARD. While it is set, serve refuses clipboard requests.
static int holding; /* saved data waits for the owner to go */

// Blocks until an event of this type comes and drops the events of other types before it.
static void waitEvent(XEvent *event, int type)
{
    for (;;) {
        XNextEvent(display, event);
        if (event->type == type)
            return;
    }
}

// Xlib hands format 32 data over as an array of long whatever the size of long, so 3 such items
// fill 24 bytes where long has 8. Formats 8 and 16 give 1 and 2 bytes.
static size_t itemBytes(int format)
{
    return format == 32 ? sizeof(long) : (size_t)format / 8;
}

/* Reads the transfer property, following INCR. Returns 0 when the owner refused the target. */
static int fetch(Atom target, struct saved *out)
{
    XEvent event;
    XConvertSelection(display, aClipboard, target, aTransfer, window, CurrentTime);
    waitEvent(&event, SelectionNotify);
    if (event.xselection.property == None)
        return 0;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    // Reading with delete set to True also drives INCR: removing the property tells the owner to
    // send the first piece, and each later read asks for the next.
    XGetWindowProperty(display, window, aTransfer, 0, 0x7fffffff, True, AnyPropertyType, &type, &format, &count, &after,
                       &data);
    if (type != aIncr) {
        *out = (struct saved){target, type, format, data, count};
        return 1;
    }
    XFree(data);
    unsigned char *all = NULL;
    unsigned long total = 0;
    for (;;) {
        // Our own deletions raise PropertyNotify too, with state PropertyDelete, so only a new
        // value of the transfer property counts as a piece.
        do
            waitEvent(&event, PropertyNotify);
        while (event.xproperty.atom != aTransfer || event.xproperty.state != PropertyNewValue);
        XGetWindowProperty(display, window, aTransfer, 0, 0x7fffffff, True, AnyPropertyType, &type, &format, &count,
                           &after, &data);
        // An empty piece ends an INCR transfer; what was gathered until then is the whole value.
        if (count == 0) {
            XFree(data);
            *out = (struct saved){target, type, format, all, total};
            return 1;
        }
        // Sizes are in items: 1000 held and 500 new items of format 8 make 1500 bytes.
        unsigned char *grown = realloc(all, (total + count) * itemBytes(format));
        if (grown == NULL) { // out of memory: nothing is kept of this target
            XFree(data);
            free(all);
            return 0;
        }
        all = grown;
        memcpy(all + total * itemBytes(format), data, count * itemBytes(format));
        total += count;
        XFree(data);
    }
}

static void saveTargets(void)
{
    struct saved list;
    if (!fetch(aTargets, &list))
        return;
    // The cast works because format 32 items arrive as longs, the size of an Atom.
    const Atom *targets = (const Atom *)list.data;
    for (unsigned long i = 0; i < list.length && savedCount < MAX_TARGETS; ++i) {
        const Atom target = targets[i];
        // These are requests to the owner or facts about the selection, not contents; converting
        // DELETE would ask the owner to delete the data.
        if (target == aTargets || target == aMultiple || target == aTimestamp || target == aSaveTargets
            || target == aDelete)
            continue;
        // A refused target leaves savedCount alone, so the next one reuses the slot.
        if (fetch(target, &saved[savedCount]))
            ++savedCount;
    }
    XFree(list.data);
    holding = savedCount > 0;
}

// Tells the requestor how its request ended; a property of None means refused.
static void reply(const XSelectionRequestEvent *request, Atom property)
{
    XEvent notify = {0};
    notify.xselection.type = SelectionNotify;
    notify.xselection.requestor = request->requestor;
    notify.xselection.selection = request->selection;
    notify.xselection.target = request->target;
    notify.xselection.property = property;
    notify.xselection.time = request->time;
    XSendEvent(display, request->requestor, False, NoEventMask, &notify);
    XFlush(display);
}

static void serve(const XSelectionRequestEvent *request)
{
    // Older clients may send no property; by convention the target's name then serves as one.
    const Atom property = request->property != None ? request->property : request->target;
    // The answer goes out only after every target is fetched, as the owner may exit once it has
    // it.
    if (request->selection == aManager && request->target == aSaveTargets) {
        saveTargets();
        reply(request, holding ? property : None);
        return;
    }
    if (request->selection != aClipboard || holding) {
        reply(request, None);
        return;
    }
    if (request->target == aTargets) {
        // One place more than the table, for TARGETS itself: 2 saved targets give 3 atoms.
        Atom list[MAX_TARGETS + 1];
        list[0] = aTargets;
        for (int i = 0; i < savedCount; ++i)
            list[i + 1] = saved[i].target;
        XChangeProperty(display, request->requestor, property, XA_ATOM, 32, PropModeReplace, (unsigned char *)list,
                        savedCount + 1);
        reply(request, property);
        return;
    }
    for (int i = 0; i < savedCount; ++i) {
        if (saved[i].target == request->target) {
            XChangeProperty(display, request->requestor, property, saved[i].type, saved[i].format, PropModeReplace,
                            saved[i].data, (int)saved[i].length);
            reply(request, property);
            return;
        }
    }
    reply(request, None);
}

int main(void)
{
    display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "ClipboardKeeper: no display\n");
        return 1;
    }
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Without this mask no PropertyNotify would arrive and an INCR transfer in fetch would wait
    // forever.
    XSelectInput(display, window, PropertyChangeMask);
    aClipboard = XInternAtom(display, "CLIPBOARD", False);
    aManager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
    aSaveTargets = XInternAtom(display, "SAVE_TARGETS", False);
    aTargets = XInternAtom(display, "TARGETS", False);
    aMultiple = XInternAtom(display, "MULTIPLE", False);
    aTimestamp = XInternAtom(display, "TIMESTAMP", False);
    aIncr = XInternAtom(display, "INCR", False);
    aTransfer = XInternAtom(display, "CLIPBOARD_KEEPER_TRANSFER", False);
    aDelete = XInternAtom(display, "DELETE", False);
    XSetSelectionOwner(display, aManager, window, CurrentTime);
    // Setting an owner reports no outcome, so the server is asked who holds the selection now.
    if (XGetSelectionOwner(display, aManager) != window) {
        fprintf(stderr, "ClipboardKeeper: another clipboard manager runs\n");
        return 1;
    }
    printf("ready\n");
    // Into a pipe stdout is buffered, and the desktop test waits for this line before it starts
    // the program.
    fflush(stdout);

    struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        // Empties Xlib's own queue before sleeping: events already read from the socket would not
        // wake poll.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionRequest)
                serve(&event.xselectionrequest);
            else if (event.type == SelectionClear && event.xselectionclear.selection == aClipboard)
                savedCount = 0; /* someone copied something new */
        }
        /* Once the owner that handed its clipboard over is gone, the clipboard is ours to serve. */
        if (holding && XGetSelectionOwner(display, aClipboard) == None) {
            XSetSelectionOwner(display, aClipboard, window, CurrentTime);
            holding = 0;
        }
        // The timeout matters, as no event here reports the owner's exit; the check above runs at
        // least about every 50 ms.
        poll(&connection, 1, 50);
    }
}
