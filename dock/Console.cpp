#include "Console.h"

#include <histedit.h>
#include <os/Utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <dlfcn.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace {

// Enough to page back through a long session; libedit keeps them in memory.
const int HISTORY_LINES = 500;
const char PROMPT[] = "torchlet> ";
// Where the terminal does not say.
const int DEFAULT_COLUMNS = 80;

char* Prompt(EditLine*)
{
    static char prompt[sizeof PROMPT];
    std::copy(std::begin(PROMPT), std::end(PROMPT), prompt);
    return prompt;
}

// The characters in `text` (os::Utf8: a bad byte is one).
size_t Characters(const char* begin, const char* end)
{
    return os::Utf8::Count(std::string_view(begin, static_cast<size_t>(end - begin)));
}

// The terminal's width in columns.
int TerminalColumns(FILE* out)
{
    winsize size{};
    return ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : DEFAULT_COLUMNS;
}

// `line` cut to what one row of `columns` shows without wrapping (a
// character a column; a wide one may take two, so one column is spare).
std::string OneRow(const std::string& line, int columns)
{
    size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 1, characters = 0;
    for (size_t i = 0; i < line.size(); i = os::Utf8::NextEdge(line, i))
        if (++characters > room) return line.substr(0, i);
    return line;
}

// libedit, loaded when a console is first made: a Dock whose input is a
// pipe or a file (a script, the live screen started from a desktop) never
// maps it, nor the terminal libraries it brings. Loaded once, kept for the
// process.
struct Edit {
    decltype(&::el_init) init;
    decltype(&::el_end) end;
    decltype(&::el_set) set;
    decltype(&::el_wset) wset;
    decltype(&::el_get) get;
    decltype(&::el_gets) gets;
    decltype(&::el_line) line;
    decltype(&::el_insertstr) insertstr;
    decltype(&::history_init) historyInit;
    decltype(&::history_end) historyEnd;
    decltype(&::history) history;
};

// The library's functions; throws when it cannot be loaded.
const Edit& Editing()
{
    static const Edit* edit = []() -> const Edit* {
        void* library = dlopen("libedit.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        auto* found = new Edit;
        bool all = true;
        auto bind = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            all = all && function;
        };
        bind(found->init, "el_init");
        bind(found->end, "el_end");
        bind(found->set, "el_set");
        bind(found->wset, "el_wset");
        bind(found->get, "el_get");
        bind(found->gets, "el_gets");
        bind(found->line, "el_line");
        bind(found->insertstr, "el_insertstr");
        bind(found->historyInit, "history_init");
        bind(found->historyEnd, "history_end");
        bind(found->history, "history");
        if (all) return found;
        delete found;
        return nullptr;
    }();
    if (!edit) throw std::runtime_error("cannot load the line editing library (libedit.so.2)");
    return *edit;
}

} // namespace

Console::Console(FILE* in, FILE* out, int interrupt, std::vector<std::string> commands)
    : m_In(in), m_Out(out), m_Interrupt(interrupt), m_Commands(std::move(commands))
{
    const Edit& edit = Editing(); // throws before anything is made
    m_Wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_Editor = edit.init("torchlet-dock", in, out, out);
    m_History = Editing().historyInit();
    if (m_Wake < 0 || !m_Editor || !m_History) {
        if (m_Editor) Editing().end(m_Editor);
        if (m_History) Editing().historyEnd(m_History);
        if (m_Wake >= 0) close(m_Wake);
        throw std::runtime_error("cannot set up line editing on the terminal");
    }
    HistEvent event;
    Editing().history(m_History, &event, H_SETSIZE, HISTORY_LINES);
    Editing().history(m_History, &event, H_SETUNIQUE, 1);
    Editing().set(m_Editor, EL_EDITOR, "emacs");
    // libedit puts the terminal back as it was before a signal such as
    // Ctrl-C ends the Dock.
    Editing().set(m_Editor, EL_SIGNAL, 1);
    Editing().set(m_Editor, EL_PROMPT, &Prompt);
    Editing().set(m_Editor, EL_HIST, Editing().history, m_History);
    Editing().set(m_Editor, EL_CLIENTDATA, this);
    Editing().set(m_Editor, EL_GETCFN, &Console::ReadChar);
    // Wide, so that libedit keeps these (static) names as they are: it
    // copies narrow ones and never frees the copies.
    Editing().wset(m_Editor, EL_ADDFN, L"torchlet-complete", L"complete a command name", &Console::Complete);
    Editing().set(m_Editor, EL_BIND, "^I", "torchlet-complete", nullptr);
    std::fputs("Up and Down go through the lines typed before, Tab completes a command; Ctrl-D ends.\n", m_Out);
}

Console::~Console()
{
    Editing().end(m_Editor);
    Editing().historyEnd(m_History);
    close(m_Wake);
}

Console* Console::Of(editline* editor)
{
    Console* self = nullptr;
    Editing().get(editor, EL_CLIENTDATA, &self);
    return self;
}

void Console::Print(FILE* stream, const std::string& line)
{
    std::lock_guard lock(m_Mutex);
    if (m_Prompting) {
        // The main thread draws the prompt: it prints the line for us.
        m_Pending.push_back(Pending{stream, line});
        uint64_t one = 1;
        (void)!write(m_Wake, &one, sizeof one);
        return;
    }
    // A job's line left unended on the row goes on a row of its own.
    std::string text = (std::exchange(m_LiveOnRow, false) ? "\n" : "") + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

void Console::Refresh()
{
    std::lock_guard lock(m_Mutex);
    if (!m_Prompting) return; // the next prompt is drawn below anyway
    m_RefreshAsked = true;
    uint64_t one = 1;
    (void)!write(m_Wake, &one, sizeof one);
}

void Console::PrintPending(bool redraw)
{
    std::vector<Pending> pending;
    bool refresh;
    bool liveChanged;
    std::string live;
    {
        std::lock_guard lock(m_Mutex);
        pending.swap(m_Pending);
        refresh = std::exchange(m_RefreshAsked, false);
        liveChanged = std::exchange(m_LiveChanged, false);
        live = m_Live;
        uint64_t count;
        (void)!read(m_Wake, &count, sizeof count);
    }
    if (pending.empty() && !refresh && !(redraw && liveChanged)) return;
    std::fflush(m_Out);
    int columns = TerminalColumns(m_Out);
    if (redraw) {
        // Back to the start of the prompt's first row (and to the live
        // line's above it), and everything from there on cleared: the
        // prompt and its line may have wrapped.
        const LineInfo* info = Editing().line(m_Editor);
        size_t before = (sizeof PROMPT - 1) + Characters(info->buffer, info->cursor);
        size_t rows = before / static_cast<size_t>(columns) + (m_LiveAbovePrompt ? 1 : 0);
        if (rows > 0) std::fprintf(m_Out, "\033[%zuA", rows);
        std::fputs("\r\033[J", m_Out);
        std::fflush(m_Out);
    }
    for (const Pending& one : pending) {
        std::string text = one.line + "\n";
        std::fwrite(text.data(), 1, text.size(), one.stream);
        std::fflush(one.stream);
    }
    if (redraw) {
        // The line a job has not ended yet, on one row of its own.
        m_LiveAbovePrompt = !live.empty();
        if (m_LiveAbovePrompt) {
            std::string row = OneRow(live, columns) + "\n";
            std::fwrite(row.data(), 1, row.size(), m_Out);
            std::fflush(m_Out);
        }
        // libedit draws the prompt and the line afresh where the cursor is now.
        Editing().set(m_Editor, EL_REFRESH);
    }
}

void Console::PrintWords(const std::string& text)
{
    std::lock_guard lock(m_Mutex);
    std::string shown; // what goes out now when no prompt waits
    for (char c : text) {
        if (c == '\n') {
            if (m_Prompting) m_Pending.push_back(Pending{m_Out, m_Live});
            m_Live.clear();
            m_LiveReturned = false;
        } else if (c == '\r') {
            m_LiveReturned = true;
        } else {
            if (m_LiveReturned) m_Live.clear();
            m_LiveReturned = false;
            m_Live += c;
        }
        if (!m_Prompting) shown += c;
    }
    if (m_Prompting) {
        m_LiveChanged = true;
        uint64_t one = 1;
        (void)!write(m_Wake, &one, sizeof one);
        return;
    }
    // No prompt: the terminal itself rewrites the row at a carriage return.
    std::fwrite(shown.data(), 1, shown.size(), m_Out);
    std::fflush(m_Out);
    m_LiveOnRow = !m_Live.empty() || (!shown.empty() && shown.back() != '\n');
}

int Console::ReadChar(editline* editor, wchar_t* c)
{
    Console* self = Of(editor);
    int fd = fileno(self->m_In);
    std::mbstate_t state{};
    for (;;) {
        pollfd fds[3] = {{fd, POLLIN, 0}, {self->m_Interrupt, POLLIN, 0}, {self->m_Wake, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (fds[1].revents & POLLIN) {
            self->m_Interrupted = true;
            return 0; // the end of the input, for libedit
        }
        if (fds[2].revents & POLLIN) {
            self->PrintPending(true);
            continue;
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

unsigned char Console::Complete(editline* editor, int)
{
    Console* self = Of(editor);
    const LineInfo* info = Editing().line(editor);
    std::string before(info->buffer, info->cursor);
    // The words before the one being typed: the first word names a
    // command, and so does help's.
    std::vector<std::string> done;
    size_t at = 0;
    for (;;) {
        size_t begin = before.find_first_not_of(" \t", at);
        if (begin == std::string::npos) break;
        size_t end = before.find_first_of(" \t", begin);
        if (end == std::string::npos) break; // the word being typed
        done.push_back(before.substr(begin, end - begin));
        at = end;
    }
    if (!done.empty() && !(done.size() == 1 && done[0] == "help")) return CC_REFRESH_BEEP;
    size_t last = before.find_last_of(" \t");
    std::string word = last == std::string::npos ? before : before.substr(last + 1);
    std::vector<std::string> matches;
    for (const std::string& name : self->m_Commands)
        if (name.compare(0, word.size(), word) == 0) matches.push_back(name);
    if (matches.empty()) return CC_REFRESH_BEEP;
    std::string common = matches.front();
    for (const std::string& name : matches) {
        size_t same = 0;
        while (same < common.size() && same < name.size() && common[same] == name[same]) ++same;
        common.resize(same);
    }
    if (matches.size() == 1) common += ' ';
    if (common.size() > word.size()) {
        Editing().insertstr(editor, common.substr(word.size()).c_str());
        return CC_REFRESH;
    }
    // Nothing more in common: the names, in columns below.
    std::string list = "\n" + LayOut(matches, TerminalColumns(self->m_Out));
    std::fputs(list.c_str(), self->m_Out);
    // The prompt is drawn again below the list, away from the live row.
    self->m_LiveAbovePrompt = false;
    return CC_REDISPLAY;
}

std::string Console::LayOut(const std::vector<std::string>& names, int columns)
{
    const size_t GAP = 2;
    size_t widest = 0;
    for (const std::string& name : names) widest = std::max(widest, Characters(name.data(), name.data() + name.size()));
    // The last column of a row is left free: a terminal that wraps at
    // the last one would add a blank row.
    size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 1;
    size_t across = std::max<size_t>(1, (room + GAP) / (widest + GAP));
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        text += name;
        bool rowEnds = (i + 1) % across == 0 || i + 1 == names.size();
        if (rowEnds) text += '\n';
        else text.append(widest + GAP - Characters(name.data(), name.data() + name.size()), ' ');
    }
    return text;
}

bool Console::Next(Script::Line& line)
{
    {
        std::lock_guard lock(m_Mutex);
        m_Prompting = true;
        // A job's line left unended on the cursor's row is drawn again on
        // a row of its own above the prompt, where it goes on updating.
        if (m_LiveOnRow) {
            std::fputs("\r\033[K", m_Out);
            m_LiveOnRow = false;
        }
        m_LiveAbovePrompt = !m_Live.empty();
        if (m_LiveAbovePrompt) {
            std::string row = OneRow(m_Live, TerminalColumns(m_Out)) + "\n";
            std::fwrite(row.data(), 1, row.size(), m_Out);
        }
        std::fflush(m_Out);
    }
    int count = 0;
    const char* read = Editing().gets(m_Editor, &count);
    {
        std::lock_guard lock(m_Mutex);
        m_Prompting = false;
        // The typed line went below it: the live row is the prompt's no more.
        m_LiveAbovePrompt = false;
    }
    PrintPending(false);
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
        Editing().history(m_History, &event, H_ENTER, text.c_str());
    }
    line = Script::Line();
    line.number = ++m_Number;
    Script::Tokenise(text, line.words, line.error);
    return true;
}
