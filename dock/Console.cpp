#include "Console.h"

#include <histedit.h>

#include <stdexcept>
#include <string>

namespace {

// Enough to page back through a long session; libedit keeps them in memory.
const int kHistoryLines = 500;

char* Prompt(EditLine*)
{
    static char prompt[] = "torchlet> ";
    return prompt;
}

} // namespace

Console::Console(FILE* in, FILE* out) : m_Out(out)
{
    m_Editor = el_init("torchlet-dock", in, out, out);
    m_History = history_init();
    if (!m_Editor || !m_History) {
        if (m_Editor) el_end(m_Editor);
        if (m_History) history_end(m_History);
        throw std::runtime_error("cannot set up line editing on the terminal");
    }
    HistEvent event;
    history(m_History, &event, H_SETSIZE, kHistoryLines);
    history(m_History, &event, H_SETUNIQUE, 1);
    el_set(m_Editor, EL_EDITOR, "emacs");
    // libedit puts the terminal back as it was before a signal such as
    // Ctrl-C ends the Dock.
    el_set(m_Editor, EL_SIGNAL, 1);
    el_set(m_Editor, EL_PROMPT, &Prompt);
    el_set(m_Editor, EL_HIST, history, m_History);
    std::fputs("Up and Down go through the lines typed before; Ctrl-D ends.\n", m_Out);
}

Console::~Console()
{
    el_end(m_Editor);
    history_end(m_History);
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
