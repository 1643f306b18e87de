#pragma once
// os::FileRequester: the window in which the user picks a file. It is a
// window with its own thread; when the user has chosen, it sends its
// message (or, without one, REQ_FILE_CHOSEN with the string field
// "file/path") to its target and, if asked to, hides itself. Headless, a
// host plays the user through Choose() and Cancel().
//
// The requester owns the messenger and the message it is given; a filter
// stays the caller's.

#include "os/Window.h"

namespace os {

class FileFilter;
class Messenger;

class FileRequester : public Window {
public:
    enum file_req_mode_t { LOAD_REQ = 0, SAVE_REQ = 1 };
    enum node_type { NODE_FILE = 0x01, NODE_DIR = 0x02 };
    // The message a requester without a message of its own sends.
    static constexpr int32_t FILE_CHOSEN = 20000008;

    // `nodeType`, `multiSelect` and `modal` are kept for the desktop's
    // signature and unused: this requester is driven only by Choose (one
    // path, whatever it names) and Cancel.
    FileRequester(file_req_mode_t mode = LOAD_REQ, Messenger* target = nullptr, const String& path = String(),
                  uint32_t nodeType = NODE_FILE, bool multiSelect = true, Message* message = nullptr,
                  FileFilter* filter = nullptr, bool modal = false, bool hideWhenDone = true,
                  const String& okLabel = String(), const String& cancelLabel = String());
    ~FileRequester() override;

    // The folder or file the requester opened at.
    String GetPath() const;
    file_req_mode_t GetMode() const { return m_Mode; }

    // As the user choosing `path` (any thread; acts on the requester's
    // thread). The requester reports it made absolute against the
    // process's working directory (see MakeAbsolute), taken now; a
    // relative path while that can't be known throws os::PlatformError.
    // A path the filter refuses is not chosen.
    void Choose(const String& path);
    // What a requester reports for `chosen`, a name taken in `folder`
    // (an absolute path): an absolute or empty `chosen` as it is, any
    // other joined to `folder` with one slash. Only text: nothing is
    // resolved or checked, so a name that reads as an option of some
    // program ("-x", "a=b") still reaches that program as a path.
    static String MakeAbsolute(const String& chosen, const String& folder);
    // As the user closing the requester without a choice: sends nothing.
    void Cancel();

private:
    void Finish();

    file_req_mode_t m_Mode;
    Messenger* m_Target;
    String m_Path;
    Message* m_Message;
    FileFilter* m_Filter;
    bool m_HideWhenDone;
    String m_OkLabel;
    String m_CancelLabel;
};

} // namespace os
