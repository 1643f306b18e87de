/* The least a program showing the live screen holds: one 1024x768 window
 * fed from a shared-memory image, as the Dock's display backend does, in
 * plain C with Xlib and nothing else, so that its resident memory is the
 * floor under any program drawing that screen. It paints the image once,
 * again on each expose, and waits for events until it is killed. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>

enum { WIDTH = 1024, HEIGHT = 768, BACKGROUND = 0x40 };

int main(void)
{
    Display* x = XOpenDisplay(NULL);
    if (!x) return 1;
    int screen = DefaultScreen(x);
    XVisualInfo visual;
    if (!XMatchVisualInfo(x, screen, 24, TrueColor, &visual)) return 1;
    XSetWindowAttributes attributes = {0};
    attributes.colormap = XCreateColormap(x, RootWindow(x, screen), visual.visual, AllocNone);
    attributes.event_mask = ExposureMask | PointerMotionMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask;
    Window window = XCreateWindow(x, RootWindow(x, screen), 0, 0, WIDTH, HEIGHT, 0, 24, InputOutput, visual.visual,
                                  CWColormap | CWEventMask, &attributes);
    XMapWindow(x, window);
    GC gc = XCreateGC(x, window, 0, NULL);
    XShmSegmentInfo info = {0};
    XImage* image = XShmCreateImage(x, visual.visual, 24, ZPixmap, NULL, &info, WIDTH, HEIGHT);
    if (!image) return 1;
    size_t bytes = (size_t)image->bytes_per_line * HEIGHT;
    info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (info.shmid < 0) return 1;
    info.shmaddr = image->data = shmat(info.shmid, NULL, 0);
    info.readOnly = True;
    XShmAttach(x, &info);
    XSync(x, False);
    shmctl(info.shmid, IPC_RMID, NULL);
    memset(image->data, BACKGROUND, bytes);
    for (;;) {
        XShmPutImage(x, window, gc, image, 0, 0, 0, 0, WIDTH, HEIGHT, False);
        XFlush(x);
        XEvent event;
        do XNextEvent(x, &event);
        while (event.type != Expose);
    }
}
