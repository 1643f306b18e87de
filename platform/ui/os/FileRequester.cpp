#include "os/FileRequester.h"

#include "os/FileFilter.h"
#include "os/Messenger.h"
#include "os/PlatformError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace os {

// Headless, nothing depends on the node type, multiple selection or
// modality: the host chooses one path at a time and nobody waits on the
// window.
FileRequester::FileRequester(file_req_mode_t mode, Messenger* target, const String& path, uint32_t /*nodeType*/,
                             bool /*multiSelect*/, Message* message, FileFilter* filter, bool /*modal*/,
                             bool hideWhenDone, const String& okLabel, const String& cancelLabel)
    : Window(Rect(0, 0, 399, 299), "file_requester", mode == SAVE_REQ ? "Save" : "Open"),
      m_Mode(mode), m_Target(target), m_Path(path), m_Message(message), m_Filter(filter),
      m_HideWhenDone(hideWhenDone), m_OkLabel(okLabel), m_CancelLabel(cancelLabel)
{
}

FileRequester::~FileRequester()
{
    delete m_Target;
    delete m_Message;
}

String FileRequester::GetPath() const { return m_Path; }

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
        if (!folder) throw PlatformError(std::string("can't find the working directory: ") + std::strerror(errno), errno);
        path = MakeAbsolute(chosen, String(folder));
        std::free(folder);
    }
    auto choose = [this, path] {
        if (m_Filter && !m_Filter->FileIsValid(path)) return;
        Message message = m_Message ? *m_Message : Message(FILE_CHOSEN);
        message.AddString("file/path", path);
        if (m_Target) m_Target->SendMessage(&message);
        Finish();
    };
    if (IsRunning()) PostTask(choose);
    else choose();
}

void FileRequester::Cancel()
{
    if (IsRunning()) PostTask([this] { Finish(); });
    else Finish();
}

void FileRequester::Finish()
{
    if (m_HideWhenDone) Show(false);
}

} // namespace os
