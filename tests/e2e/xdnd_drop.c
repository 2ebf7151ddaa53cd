// Drops one file on an X window with the XDND protocol, as a file manager does: for the
// end-to-end tests, since xdotool cannot drag files.
//   xdnd_drop WINDOW_ID PATH
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Plays the source side of one XDND drag against the given window. `main` makes a tiny source
// window that owns the XdndSelection, announces the drag with XdndEnter and XdndPosition, then
// runs an event loop in which the target's replies drive the rest. An accepting XdndStatus
// triggers XdndDrop, a SelectionRequest is answered with the file's URI, and XdndFinished ends the
// program with 0. A refusal, a missing display or about five seconds without completion gives 1,
// wrong arguments 2.
static Display* d;
static Atom A(const char* n) { return XInternAtom(d, n, False); }

static void Send(Window to, Window from, Atom type, long l1, long l2, long l3, long l4)
{
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)from;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    // With an empty event mask the server delivers to the client that created `to`, whatever
    // events it selected.
    XSendEvent(d, to, False, NoEventMask, &e);
    XFlush(d);
}

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    d = XOpenDisplay(NULL);
    if (!d) return 1;
    Window target = (Window)strtoul(argv[1], NULL, 0);
    char uri[4200];
    snprintf(uri, sizeof uri, "file://%s\r\n", argv[2]);
    Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom uriList = A("text/uri-list"), selection = A("XdndSelection");
    XSetSelectionOwner(d, selection, source, CurrentTime);
    XWindowAttributes wa;
    XGetWindowAttributes(d, target, &wa);
    int rx, ry;
    Window child;
    // XdndPosition carries root coordinates, so the window's centre is translated first.
    XTranslateCoordinates(d, target, DefaultRootWindow(d), wa.width / 2, wa.height / 2, &rx, &ry, &child);
    Send(target, source, A("XdndEnter"), 5L << 24, (long)uriList, 0, 0);
    // x goes in the high 16 bits and y in the low: (300, 200) becomes 300 * 65536 + 200 =
    // 19661000.
    Send(target, source, A("XdndPosition"), 0, ((long)rx << 16) | ry, CurrentTime, (long)A("XdndActionCopy"));
    time_t deadline = time(NULL) + 5;
    int dropped = 0;
    while (time(NULL) < deadline) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            // A target may send several statuses; `dropped` keeps a later one from sending a
            // second drop.
            if (e.type == ClientMessage && e.xclient.message_type == A("XdndStatus") && !dropped) {
                if (!(e.xclient.data.l[1] & 1)) { fprintf(stderr, "drop refused\n"); return 1; }
                Send(target, source, A("XdndDrop"), 0, CurrentTime, 0, 0);
                dropped = 1;
            } else if (e.type == SelectionRequest) {
                XSelectionRequestEvent* r = &e.xselectionrequest;
                // The data must be on the requestor's property before SelectionNotify tells it to
                // read.
                XChangeProperty(d, r->requestor, r->property, r->target, 8, PropModeReplace, (unsigned char*)uri,
                                (int)strlen(uri));
                XEvent n;
                memset(&n, 0, sizeof n);
                n.xselection.type = SelectionNotify;
                n.xselection.requestor = r->requestor;
                n.xselection.selection = r->selection;
                n.xselection.target = r->target;
                n.xselection.property = r->property;
                n.xselection.time = r->time;
                XSendEvent(d, r->requestor, False, NoEventMask, &n);
                XFlush(d);
            } else if (e.type == ClientMessage && e.xclient.message_type == A("XdndFinished")) {
                return 0;
            }
        }
        struct timespec pause = {0, 10000000};
        nanosleep(&pause, NULL);
    }
    fprintf(stderr, dropped ? "no XdndFinished\n" : "no XdndStatus\n");
    return 1;
}
