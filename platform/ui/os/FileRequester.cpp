#include "os/FileRequester.h"

#include "os/Button.h"
#include "os/FileFilter.h"
#include "os/FileList.h"
#include "os/Messenger.h"
#include "os/Path.h"
#include "os/PlatformError.h"
#include "os/StringView.h"
#include "os/TextField.h"
#include "os/WindowHost.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

namespace {

// What the requester's own views send it.
enum : int32_t {
    REQ_FIELD_RETURN = 20000040,
    REQ_LOAD = 20000041,
    REQ_CANCEL = 20000042,
    REQ_LIST_OPEN = 20000043,
    REQ_LIST_SELECT = 20000044,
};

// The layout of the window, 400 x 300 or less to fit a small screen with
// its decoration: a margin round everything, the folder's path, the field,
// the list, and the buttons at the bottom right.
constexpr float WIDTH = 400, HEIGHT = 300;
constexpr float MARGIN = 8, GAP = 6;
constexpr float PATH_HEIGHT = 18, FIELD_HEIGHT = 22, BUTTON_WIDTH = 76, BUTTON_HEIGHT = 24;

// The window's size on the current screen: at most WIDTH x HEIGHT, and
// small enough that its title bar and border stay on the screen when it is
// centred; never smaller than its fixed rows need.
Point WindowSize()
{
    Rect screen = WindowHost::Get().GetScreenFrame();
    // How far the decoration reaches above and beside the contents.
    Rect decorated = WindowHost::Get().DecoratedFrame(Rect(0, 0, 0, 0));
    float decor = -decorated.top, border = -decorated.left;
    float width = std::clamp(screen.Width() + 1 - 2 * border, 2 * BUTTON_WIDTH + 3 * MARGIN, WIDTH);
    float height =
        std::clamp(screen.Height() + 1 - 2 * decor,
                   PATH_HEIGHT + FIELD_HEIGHT + BUTTON_HEIGHT + FileList::ROW_HEIGHT + 2 * MARGIN + 3 * GAP, HEIGHT);
    return Point(std::floor(width), std::floor(height));
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// What an existing name that is neither a file nor a folder is ("a
// device", say), so it is not chosen: reading one never ends or reads
// something else than a file. "" for a file, a folder, or a name that
// does not exist (it passes as it is; what takes it says so).
std::string NotAFile(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return std::string();
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device";
    if (S_ISFIFO(info.st_mode)) return "a FIFO";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    return "not a file";
}

// The characters that begin a typed path: the root, and the home folder.
constexpr const char* PATH_STARTS = "/~";

// `typed` with a leading "~" (alone or before a "/") read as the home
// folder: $HOME when it is an absolute path, else the user's entry in the
// password database; unchanged when neither gives one. "~name" stays a
// name.
String HomeExpanded(const String& typed)
{
    const std::string& text = typed.str();
    if (text.empty() || text[0] != '~' || (text.size() > 1 && text[1] != '/')) return typed;
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable && variable[0] == '/') home = variable;
    else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        home = entry->pw_dir;
    if (home.empty()) return typed;
    if (home.size() > 1 && home.back() == '/' && text.size() > 1) home.pop_back();
    return String(home + text.substr(1));
}

std::string WorkingDirectory()
{
    std::string buffer(4096, '\0');
    if (!getcwd(buffer.data(), buffer.size())) return "/";
    return std::string(buffer.c_str());
}

} // namespace

// Nothing here depends on the node type, multiple selection or modality:
// a person chooses one file at a time and nobody waits on the window.
FileRequester::FileRequester(file_req_mode_t mode, Messenger* target, const String& path, uint32_t /*nodeType*/,
                             bool /*multiSelect*/, Message* message, FileFilter* filter, bool /*modal*/,
                             bool hideWhenDone, const String& okLabel, const String& cancelLabel)
    : Window(Rect(0, 0, WindowSize().x - 1, WindowSize().y - 1), "file_requester", mode == SAVE_REQ ? "Save" : "Open"),
      m_Mode(mode),
      m_Target(target),
      m_Path(path),
      m_Message(message),
      m_Filter(filter),
      m_HideWhenDone(hideWhenDone),
      m_OkLabel(okLabel),
      m_CancelLabel(cancelLabel)
{
    const Point size = WindowSize();
    float right = size.x - 1 - MARGIN;
    float top = MARGIN;
    m_FolderView = new StringView(Rect(MARGIN, top, right, top + PATH_HEIGHT - 1), "requester_folder", String());
    top += PATH_HEIGHT + GAP;
    m_Field = new TextField(Rect(MARGIN, top, right, top + FIELD_HEIGHT - 1), "requester_field", String(),
                            new Message(REQ_FIELD_RETURN));
    top += FIELD_HEIGHT + GAP;
    float buttonsTop = size.y - 1 - MARGIN - BUTTON_HEIGHT + 1;
    m_List = new FileList(Rect(MARGIN, top, right, buttonsTop - GAP - 1), "requester_list", new Message(REQ_LIST_OPEN),
                          new Message(REQ_LIST_SELECT));
    String cancel = cancelLabel.empty() ? String("Cancel") : cancelLabel;
    String ok = !okLabel.empty() ? okLabel : mode == SAVE_REQ ? String("Save") : String("Load");
    m_Cancel = new Button(Rect(right - BUTTON_WIDTH + 1, buttonsTop, right, buttonsTop + BUTTON_HEIGHT - 1),
                          "requester_cancel", cancel, new Message(REQ_CANCEL));
    float loadRight = right - BUTTON_WIDTH - GAP;
    m_Load = new Button(Rect(loadRight - BUTTON_WIDTH + 1, buttonsTop, loadRight, buttonsTop + BUTTON_HEIGHT - 1),
                        "requester_load", ok, new Message(REQ_LOAD));
    // Left of the buttons: why a name was not chosen.
    m_Note = new StringView(
        Rect(MARGIN, buttonsTop, std::max(MARGIN, loadRight - BUTTON_WIDTH - GAP), buttonsTop + BUTTON_HEIGHT - 1),
        "requester_note", String());
    AddChild(m_FolderView);
    AddChild(m_Field);
    AddChild(m_List);
    AddChild(m_Load);
    AddChild(m_Cancel);
    AddChild(m_Note);

    // Where to open: the folder named, or the folder of the file named
    // with its name in the field, selected, so that typing replaces it and
    // Return alone takes it; or the working directory.
    std::string start = path.str();
    if (!start.empty() && start[0] != '/') start = MakeAbsolute(path, String(WorkingDirectory())).str();
    if (start.empty()) {
        OpenFolder(String(WorkingDirectory()));
    } else if (IsFolder(start)) {
        OpenFolder(String(start));
    } else {
        Path file{String(start)};
        Path folder = file.GetDir();
        OpenFolder(folder.IsEmpty() ? String("/") : String(folder));
        m_Field->SetText(file.GetLeaf(), true);
    }
    // The keyboard is the field's from the start; a path begun over the
    // list goes to the field too, and Escape is the requester's own.
    m_Field->MakeFocus(true);
    m_List->SetPassedOn(PATH_STARTS);
    SetEscapeCloses(false);
    CenterInScreen();
}

FileRequester::~FileRequester()
{
    delete m_Target;
    delete m_Message;
}

String FileRequester::GetPath() const { return m_Path; }

String FileRequester::GetFolder() const
{
    std::lock_guard lock(m_FolderMutex);
    return m_Folder;
}

namespace {

// The order of the list: the way up first, then folders, then files, each
// group by its bytes.
bool ListedBefore(const FileList::Entry& a, const FileList::Entry& b)
{
    bool aUp = a.name == "..", bUp = b.name == "..";
    if (aUp != bUp) return aUp;
    if (a.folder != b.folder) return a.folder;
    return a.name.str() < b.name.str();
}

// The folder a requester asked for `folder` shows: that folder, or when it
// is gone, the nearest folder above it that is there. One that is there
// but can't be read is kept, so that the list says why.
std::string NearestFolder(std::string folder)
{
    while (folder.size() > 1) {
        struct stat info;
        if (stat(folder.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR)) break;
        Path parent{String(folder)};
        parent = parent.GetDir();
        folder = parent.IsEmpty() ? std::string("/") : String(parent).str();
    }
    return folder;
}

} // namespace

void FileRequester::OpenFolder(const String& asked)
{
    String folder(NearestFolder(asked.str()));
    {
        std::lock_guard lock(m_FolderMutex);
        m_Folder = folder;
        ++m_Generation;
    }
    m_FolderView->SetText(folder);
    m_Note->SetText(String());
    m_Reading.reset();
    std::vector<FileList::Entry> entries;
    if (folder.str() != "/") entries.push_back(FileList::Entry{String(".."), true});
    m_List->SetEntries(std::move(entries));
    m_List->SetNote(String());
    // The folder is read on the requester's own thread, a batch a turn, so
    // that opening returns at once and a person can use the list as it grows.
    uint64_t generation = GetGeneration();
    PostTask([this, generation] { ReadFolder(generation); });
}

uint64_t FileRequester::GetGeneration() const
{
    std::lock_guard lock(m_FolderMutex);
    return m_Generation;
}

void FileRequester::ReadFolder(uint64_t generation)
{
    if (generation != GetGeneration()) return;
    String folder = GetFolder();
    if (!m_Reading) {
        DIR* dir = opendir(folder.str().c_str());
        if (!dir) {
            int error = errno;
            m_List->SetNote(String(std::string("This folder can't be read: ") + std::strerror(error)));
            return;
        }
        m_Reading.reset(dir);
    }
    // Batches grow with the list, so merging them costs little in all.
    size_t batchSize = std::max(READ_BATCH, m_List->GetEntries().size() / 4);
    std::vector<FileList::Entry> batch;
    bool done = false;
    while (batch.size() < batchSize) {
        dirent* entry = readdir(m_Reading.get());
        if (!entry) {
            done = true;
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
            isFolder = IsFolder(MakeAbsolute(String(name), folder).str());
        batch.push_back(FileList::Entry{String(name), isFolder});
    }
    m_List->MergeEntries(std::move(batch), ListedBefore);
    if (!done) {
        PostTask([this, generation] { ReadFolder(generation); });
        return;
    }
    m_Reading.reset();
    const auto& entries = m_List->GetEntries();
    if (entries.empty() || (entries.size() == 1 && entries[0].name == "..")) m_List->SetNote("This folder is empty.");
}

bool FileRequester::IsReading() const { return m_Reading != nullptr; }

void FileRequester::Accept()
{
    String text = HomeExpanded(m_Field->GetText());
    if (text.empty()) return;
    String path = MakeAbsolute(text, GetFolder());
    if (IsFolder(path.str())) {
        OpenFolder(path);
        m_Field->SetText(String());
        return;
    }
    Report(path);
}

void FileRequester::HandleMessage(Message* message)
{
    switch (message->GetCode()) {
    case REQ_FIELD_RETURN:
    case REQ_LOAD: Accept(); return;
    case REQ_CANCEL: Finish(); return;
    case REQ_LIST_SELECT: {
        // A file picked in the list is the name in the field, selected as a
        // start file's is.
        int index = m_List->GetSelection();
        const auto& entries = m_List->GetEntries();
        if (index >= 0 && !entries[static_cast<size_t>(index)].folder)
            m_Field->SetText(entries[static_cast<size_t>(index)].name, true);
        return;
    }
    case REQ_LIST_OPEN: {
        int32_t index = -1;
        message->FindInt32("index", &index);
        const auto& entries = m_List->GetEntries();
        if (index < 0 || index >= static_cast<int32_t>(entries.size())) return;
        FileList::Entry entry = entries[static_cast<size_t>(index)];
        String folder = GetFolder();
        if (entry.folder) {
            // A name from one folder never follows a person into another;
            // opened by the pointer, the keyboard goes back to the field.
            bool byKey = false;
            message->FindBool("by_key", &byKey);
            if (entry.name == "..") {
                Path parent = Path(folder).GetDir();
                OpenFolder(parent.IsEmpty() ? String("/") : String(parent));
            } else {
                OpenFolder(MakeAbsolute(entry.name, folder));
            }
            m_Field->SetText(String());
            if (!byKey) m_Field->MakeFocus(true);
        } else {
            Report(MakeAbsolute(entry.name, folder));
        }
        return;
    }
    case View::UNHANDLED_KEY: {
        const char* key = nullptr;
        if (message->FindString("key", &key) != 0 || !key) return;
        std::string name = key;
        if (name == "Escape") {
            Finish();
        } else if (name.size() == 1 && std::strchr(PATH_STARTS, name[0]) && !m_Field->HasFocus()) {
            // Typed over the list, the start of a path takes the keyboard to
            // the field, where it begins the path.
            m_Field->MakeFocus(true);
            m_Field->SetText(String(name));
        }
        return;
    }
    default: Window::HandleMessage(message);
    }
}

void FileRequester::Report(const String& path)
{
    if (std::string what = NotAFile(path.str()); !what.empty()) {
        m_Note->SetText(String(Path(path).GetLeaf().str() + " is " + what + ", not a file"));
        return;
    }
    if (m_Filter && !m_Filter->FileIsValid(path)) return;
    Message message = m_Message ? *m_Message : Message(FILE_CHOSEN);
    message.AddString("file/path", path);
    if (m_Target) m_Target->SendMessage(&message);
    Finish();
}

String FileRequester::MakeAbsolute(const String& chosen, const String& folder)
{
    const std::string& name = chosen.str();
    if (name.empty() || name.front() == '/') return chosen;
    std::string joined = folder.str();
    if (joined.empty() || joined.back() != '/') joined += '/';
    return String(joined + name);
}

void FileRequester::Choose(const String& chosen)
{
    String path = chosen;
    if (!chosen.empty() && chosen.str().front() != '/') {
        char* folder = ::getcwd(nullptr, 0);
        if (!folder)
            throw PlatformError(std::string("can't find the working directory: ") + std::strerror(errno), errno);
        path = MakeAbsolute(chosen, String(folder));
        std::free(folder);
    }
    if (std::string what = NotAFile(path.str()); !what.empty())
        throw PlatformError(path.str() + " is " + what + ", not a file");
    if (IsRunning()) PostTask([this, path] { Report(path); });
    else Report(path);
}

void FileRequester::Cancel()
{
    if (IsRunning()) PostTask([this] { Finish(); });
    else Finish();
}

bool FileRequester::OkToQuit()
{
    Show(false);
    return false;
}

void FileRequester::Finish()
{
    if (m_HideWhenDone) Show(false);
}

} // namespace os
