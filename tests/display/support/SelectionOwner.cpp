/*
 * Holds an X selection and serves its text to whoever asks for it, so that a test can paste from
 * it. The constructor takes the selection and only then starts the thread; from there on Serve
 * alone talks to the server, until the destructor wakes and joins the thread and closes the
 * connection. A short text goes in one property write, a longer one step by step, driven by the
 * requester deleting the property. The counters are atomic because other threads may read them
 * while Serve changes them.
 */
#include "SelectionOwner.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace testsupport {

// A piece of 0 is raised to 1: with pieces of no length, the first one sent would already be the
// empty one that ends a transfer.
SelectionOwner::SelectionOwner(const std::string& display, std::string text, size_t piece, const char* selection)
    : m_Text(std::move(text)), m_Piece(std::max<size_t>(piece, 1))
{
    m_Display = XOpenDisplay(display.c_str());
    if (!m_Display) {
        ADD_FAILURE() << "cannot open the display " << display;
        return;
    }
    m_Window = XCreateSimpleWindow(m_Display, DefaultRootWindow(m_Display), 0, 0, 1, 1, 0, 0, 0);
    Atom taken = XInternAtom(m_Display, selection, False);
    XSetSelectionOwner(m_Display, taken, m_Window, CurrentTime);
    XSync(m_Display, False);
    if (XGetSelectionOwner(m_Display, taken) != m_Window) ADD_FAILURE() << "the selection was not taken";
    m_Stop = eventfd(0, EFD_CLOEXEC);
    // Started last, so that the Xlib calls above and those in Serve never use the connection from
    // two threads at once.
    m_Thread = std::thread([this] { Serve(); });
}

SelectionOwner::~SelectionOwner()
{
    // When the display could not be opened no thread runs, m_Stop is still -1 and m_Display null,
    // and the checks here skip all three. An eventfd takes its writes as eight bytes, hence the
    // uint64_t.
    if (m_Thread.joinable()) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(m_Stop, &one, sizeof one);
        m_Thread.join();
    }
    if (m_Stop >= 0) close(m_Stop);
    if (m_Display) XCloseDisplay(m_Display);
}

void SelectionOwner::Serve()
{
    Atom utf8 = XInternAtom(m_Display, "UTF8_STRING", False);
    Atom incr = XInternAtom(m_Display, "INCR", False);
    // Where each transfer in pieces stands: the requester's window and
    // property, and how much of the text has gone.
    struct Transfer {
        Atom property;
        size_t sent;
        bool ended;
    };
    std::map<Window, Transfer> transfers;
    for (;;) {
        while (XPending(m_Display) > 0) {
            XEvent event;
            XNextEvent(m_Display, &event);
            if (event.type == SelectionRequest) {
                const XSelectionRequestEvent& request = event.xselectionrequest;
                XSelectionEvent answer{};
                answer.type = SelectionNotify;
                answer.requestor = request.requestor;
                answer.selection = request.selection;
                answer.target = request.target;
                answer.time = request.time;
                // None tells the requester that it is refused; it stays so for any target but
                // UTF8_STRING, TARGETS included.
                answer.property = None;
                if (request.target == utf8 && request.property != None) {
                    answer.property = request.property;
                    if (m_Text.size() <= m_Piece) {
                        XChangeProperty(m_Display, request.requestor, request.property, utf8, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(m_Text.data()),
                                        static_cast<int>(m_Text.size()));
                        ++m_Finished;
                    } else {
                        // Its deletions of the property say when to send on.
                        XSelectInput(m_Display, request.requestor, PropertyChangeMask);
                        // For format 32 Xlib reads an array of long, even where a long has 64
                        // bits, so the size goes through one.
                        long size = static_cast<long>(m_Text.size());
                        XChangeProperty(m_Display, request.requestor, request.property, incr, 32, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(&size), 1);
                        transfers[request.requestor] = Transfer{request.property, 0, false};
                        ++m_Waiting;
                    }
                }
                XSendEvent(m_Display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
            } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
                auto found = transfers.find(event.xproperty.window);
                if (found == transfers.end() || found->second.property != event.xproperty.atom) continue;
                Transfer& transfer = found->second;
                if (transfer.ended) {
                    // The empty piece taken off: the transfer is done.
                    XSelectInput(m_Display, found->first, NoEventMask);
                    transfers.erase(found);
                    --m_Waiting;
                    ++m_Finished;
                    continue;
                }
                // With a text of 10 bytes and pieces of 4, successive deletions bring 4, 4, 2 and
                // then 0 bytes; the zero length sets `ended`, and the deletion after it finishes
                // the transfer.
                size_t length = std::min(m_Piece, m_Text.size() - transfer.sent);
                XChangeProperty(m_Display, found->first, transfer.property, utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(m_Text.data() + transfer.sent),
                                static_cast<int>(length));
                transfer.sent += length;
                transfer.ended = length == 0;
            }
        }
        // A flush may read what the server sent into the connection's own
        // queue, where a wait on the socket would never see it: looked at
        // again first, and the wait is short besides.
        XFlush(m_Display);
        if (XEventsQueued(m_Display, QueuedAlready) > 0) continue;
        pollfd fds[2] = {{ConnectionNumber(m_Display), POLLIN, 0}, {m_Stop, POLLIN, 0}};
        constexpr int LOOK_AGAIN_MS = 50;
        if (poll(fds, 2, LOOK_AGAIN_MS) < 0) continue;
        // Reached once the queued events are answered; a transfer still waiting for its requester
        // is dropped here.
        if (fds[1].revents & POLLIN) return;
    }
}

} // namespace testsupport
