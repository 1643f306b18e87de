#pragma once
// Script: the Dock's commands, one a line, read from a file or standard
// input. Words are separated by blanks (spaces and tabs). A word with
// blanks is written in double quotes, inside which \" \\ and \n stand for
// a quote, a backslash and a line break. Blank lines and lines whose first
// non-blank character is '#' carry no command.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class Script {
public:
    // One line of the script. `words` is empty for a blank line or a
    // comment, and `error` says why a line could not be split.
    struct Line {
        int number = 0;
        std::vector<std::string> words;
        std::string error;
    };

    // Reads from `file`, which stays the caller's.
    explicit Script(FILE* file);

    // The next line; false at the end of the input, and also when the
    // input can't be read on (GetReadError then says why).
    bool Next(Line& line);
    // 0 while the input reads well, else the errno value of the read that
    // failed. A failed read is not the end of the script.
    int GetReadError() const { return m_ReadError; }

    // Splits one line (without its line break) into words. On a malformed
    // line returns false with the reason in `error` and `words` cleared.
    static bool Tokenise(std::string_view text, std::vector<std::string>& words, std::string& error);

private:
    FILE* m_File;
    int m_Number = 0;
    int m_ReadError = 0;
};
