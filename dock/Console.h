#pragma once
// Console: the Dock's commands typed at a terminal. It shows a prompt and
// gives line editing and a history (Up recalls the lines typed before)
// through libedit; Tab completes a command name. Lines are split into
// words as a script's are. Ctrl-D on an empty line ends the input. A pipe
// or a file is read by Script, unchanged.
//
// Lines printed from any thread while the prompt waits (Print: the
// events; PrintWords: a job's words) go above it, and the prompt, with
// what has been typed so far, is drawn again below them. A job's line not
// yet ended (a progress line the tool rewrites after each carriage
// return) is shown as one row just above the prompt, rewritten in place.

#include "Script.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

struct editline;
struct history;

class Console {
public:
    // Reads from `in`, a terminal; the prompt and the editing go to
    // `out` (standard error, so standard output holds only events). With
    // an `interrupt` descriptor, Next also ends as soon as that turns
    // readable, even while a line is being typed. `commands` are the names
    // Tab completes.
    Console(FILE* in, FILE* out, int interrupt = -1, std::vector<std::string> commands = {});
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // The next line, numbered as in a script; false at the end or on the
    // interrupt. The main thread's.
    bool Next(Script::Line& line);
    bool WasInterrupted() const { return m_Interrupted; }

    // Writes `line` and a line break to `stream` (standard output), above
    // the prompt while one waits. Any thread; returns at once.
    void Print(FILE* stream, const std::string& line);
    // Draws the prompt and its line again where the cursor is, if one
    // waits: something else wrote to the terminal and may have left the
    // cursor below them. Any thread; returns at once.
    void Refresh();
    // Shows a job's words on `out`: each line it ends, and the line it
    // has not ended yet as it stands after its last carriage return.
    // `text` is already safe for a terminal (os::TerminalFilter). Any
    // thread; returns at once.
    void PrintWords(const std::string& text);

    // `names` in columns for a terminal `columns` wide, each row ended by
    // a line break: as many across as fit whole, each as wide as the
    // widest name and two blanks; one a row when even one is wider.
    static std::string LayOut(const std::vector<std::string>& names, int columns);

private:
    struct Pending {
        FILE* stream;
        std::string line;
    };

    // libedit's reader of one character: waits on the terminal, the
    // interrupt and printed lines together.
    static int ReadChar(editline* editor, wchar_t* c);
    // libedit's function for Tab.
    static unsigned char Complete(editline* editor, int key);
    static Console* Of(editline* editor);
    // Writes what is pending; with `redraw`, above the prompt and its line,
    // which are drawn again below. The main thread's.
    void PrintPending(bool redraw);

    FILE* m_In;
    FILE* m_Out;
    int m_Interrupt;
    int m_Wake = -1; // readable while lines wait to be printed
    bool m_Interrupted = false;
    editline* m_Editor = nullptr;
    history* m_History = nullptr;
    int m_Number = 0;
    std::vector<std::string> m_Commands;

    std::mutex m_Mutex;
    bool m_Prompting = false; // the main thread is in el_gets
    std::vector<Pending> m_Pending;
    bool m_RefreshAsked = false;
    // A job's line not yet ended, and whether a carriage return came
    // after it (what comes next then starts it afresh).
    std::string m_Live;
    bool m_LiveReturned = false;
    bool m_LiveChanged = false;
    // The live line is on the cursor's row with nothing after it (written
    // while no prompt waited)...
    bool m_LiveOnRow = false;
    // ... or on the row above the prompt, drawn there: the main thread's.
    bool m_LiveAbovePrompt = false;
};
