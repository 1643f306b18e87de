#pragma once
// Console: the Dock's commands typed at a terminal. It shows a prompt and
// gives line editing and a history (Up recalls the lines typed before)
// through libedit; lines are split into words as a script's are. Ctrl-D
// on an empty line ends the input. A pipe or a file is read by Script,
// unchanged.

#include "Script.h"

#include <cstdio>

struct editline;
struct history;

class Console {
public:
    // Reads from `in`, a terminal; the prompt and the editing go to
    // `out` (standard error, so standard output holds only events).
    Console(FILE* in, FILE* out);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // The next line, numbered as in a script; false at the end.
    bool Next(Script::Line& line);

private:
    FILE* m_Out;
    editline* m_Editor = nullptr;
    history* m_History = nullptr;
    int m_Number = 0;
};
