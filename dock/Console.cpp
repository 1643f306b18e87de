#include "Console.h"

#include <histedit.h>

#include <cerrno>
#include <cwchar>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// Enough to page back through a long session; libedit keeps them in memory.
const int HISTORY_LINES = 500;

char* Prompt(EditLine*)
{
    static char prompt[] = "torchlet> ";
    return prompt;
}

} // namespace

Console::Console(FILE* in, FILE* out, int interrupt) : m_In(in), m_Out(out), m_Interrupt(interrupt)
{
    m_Editor = el_init("torchlet-dock", in, out, out);
    m_History = history_init();
    if (!m_Editor || !m_History) {
        if (m_Editor) el_end(m_Editor);
        if (m_History) history_end(m_History);
        throw std::runtime_error("cannot set up line editing on the terminal");
    }
    HistEvent event;
    history(m_History, &event, H_SETSIZE, HISTORY_LINES);
    history(m_History, &event, H_SETUNIQUE, 1);
    el_set(m_Editor, EL_EDITOR, "emacs");
    // libedit puts the terminal back as it was before a signal such as
    // Ctrl-C ends the Dock.
    el_set(m_Editor, EL_SIGNAL, 1);
    el_set(m_Editor, EL_PROMPT, &Prompt);
    el_set(m_Editor, EL_HIST, history, m_History);
    if (interrupt >= 0) {
        el_set(m_Editor, EL_CLIENTDATA, this);
        el_set(m_Editor, EL_GETCFN, &Console::ReadChar);
    }
    std::fputs("Up and Down go through the lines typed before; Ctrl-D ends.\n", m_Out);
}

Console::~Console()
{
    el_end(m_Editor);
    history_end(m_History);
}

int Console::ReadChar(editline* editor, wchar_t* c)
{
    Console* self = nullptr;
    el_get(editor, EL_CLIENTDATA, &self);
    int fd = fileno(self->m_In);
    std::mbstate_t state{};
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {self->m_Interrupt, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (fds[1].revents & POLLIN) {
            self->m_Interrupted = true;
            return 0; // the end of the input, for libedit
        }
        char byte;
        ssize_t n = read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return static_cast<int>(n);
        // A character may take several bytes; a byte that is none is taken
        // as it is.
        size_t used = std::mbrtowc(c, &byte, 1, &state);
        if (used == static_cast<size_t>(-2)) continue;
        if (used == static_cast<size_t>(-1)) *c = static_cast<unsigned char>(byte);
        return 1;
    }
}

bool Console::Next(Script::Line& line)
{
    int count = 0;
    const char* read = el_gets(m_Editor, &count);
    if (!read || count <= 0) {
        // Ctrl-D: the shell's prompt starts on a line of its own.
        std::fputc('\n', m_Out);
        std::fflush(m_Out);
        return false;
    }
    std::string text(read, static_cast<size_t>(count));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.find_first_not_of(" \t") != std::string::npos) {
        HistEvent event;
        history(m_History, &event, H_ENTER, text.c_str());
    }
    line = Script::Line();
    line.number = ++m_Number;
    Script::Tokenise(text, line.words, line.error);
    return true;
}
