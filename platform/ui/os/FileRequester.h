#pragma once
// os::FileRequester: the window in which the user picks a file. It is a
// window with its own thread; when the user has chosen, it sends its
// message (or, without one, FILE_CHOSEN with the string field
// "file/path") to its target and, if asked to, hides itself. Every
// path it reports is absolute.
//
// What a person sees: the folder's path; a field to type a path into,
// which has the keyboard when the requester opens; the folder's entries,
// folders first, each group sorted, with ".." first to go up to the
// parent; and the buttons Load (Save in save mode, or the OK label given)
// and Cancel (or the cancel label given). A double click on a file chooses
// it and on a folder opens it; Return or Load chooses what the field
// names (a name is taken in the folder shown; a folder named there is
// opened instead; a leading "~" is the home folder); Escape or Cancel
// closes without a choice; Tab moves the keyboard on from the field to the
// list and the buttons, Shift+Tab back, and "/" or "~" typed over the list
// goes to the field, starting a path there. A start path that names a file
// opens its folder with the name in the field, selected (typing replaces
// it); an empty one opens the working directory. Opening another folder
// empties the field. A folder that is gone opens the nearest folder above
// it that is there; one that can't be read, or an empty one, says so in
// the list. A name that exists and is neither a file nor a folder (a
// device, a FIFO, a socket) is not chosen: a note by the buttons says what
// it is.
//
// Opening never waits for the disk: the folder is read on the requester's
// own thread in batches, each merged into the list in its order, so the
// list is usable while it grows (os::Activity counts the reading as work).
//
// A host can also play the user through Choose() and Cancel(). The
// requester owns the messenger and the message it is given; a filter
// stays the caller's.

#include "os/Window.h"

#include <dirent.h>
#include <memory>

namespace os {

class Button;
class FileFilter;
class FileList;
class Messenger;
class StringView;
class TextField;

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

    // The folder or file the requester opened at, as given.
    String GetPath() const;
    file_req_mode_t GetMode() const { return m_Mode; }
    // The folder shown now (absolute).
    String GetFolder() const;

    // As the user choosing `path` (any thread; acts on the requester's
    // thread). The requester reports it made absolute against the
    // process's working directory (see MakeAbsolute), taken now; a
    // relative path while that can't be known throws os::PlatformError,
    // and so does a name that exists and is neither a file nor a folder (a
    // device, a FIFO, a socket). A path the filter refuses is not chosen.
    void Choose(const String& path);
    // What a requester reports for `chosen`, a name taken in `folder`
    // (an absolute path): an absolute or empty `chosen` as it is, any
    // other joined to `folder` with one slash. Only text: nothing is
    // resolved or checked, so a name that reads as an option of some
    // program ("-x", "a=b") still reaches that program as a path.
    static String MakeAbsolute(const String& chosen, const String& folder);
    // As the user closing the requester without a choice: sends nothing.
    void Cancel();

    void HandleMessage(Message* message) override;
    // Its close box cancels: the requester hides and stays its creator's
    // to release, as after any other end.
    bool OkToQuit() override;

private:
    // Shows `folder` (absolute), or the nearest folder above it when it is
    // gone: its path at once, then its entries as they are read, or why
    // there are none.
    void OpenFolder(const String& folder);
    // Reads the next batch of the folder of `generation` (a later open
    // makes it stale) into the list; on the requester's thread.
    void ReadFolder(uint64_t generation);
    uint64_t GetGeneration() const;

public:
    // True while the folder shown is still being read (the requester's
    // thread, or before it runs).
    bool IsReading() const;
    // Entries read between two turns of the requester's thread, at least.
    static constexpr size_t READ_BATCH = 512;

private:
    // What Return and Load do with the field's text.
    void Accept();
    // Reports `path` to the target (if it may be chosen and the filter takes
    // it) and finishes.
    void Report(const String& path);
    void Finish();

    file_req_mode_t m_Mode;
    Messenger* m_Target;
    String m_Path;
    Message* m_Message;
    FileFilter* m_Filter;
    bool m_HideWhenDone;
    String m_OkLabel;
    String m_CancelLabel;

    struct CloseDir {
        void operator()(DIR* dir) const { closedir(dir); }
    };

    mutable std::mutex m_FolderMutex;
    String m_Folder;
    uint64_t m_Generation = 0;
    std::unique_ptr<DIR, CloseDir> m_Reading; // the requester's thread only
    StringView* m_FolderView;
    TextField* m_Field;
    FileList* m_List;
    Button* m_Load;
    Button* m_Cancel;
    StringView* m_Note;
};

} // namespace os
