#pragma once
// Quoting for the POSIX shell: the whole value in single quotes, each
// single quote written as '\''. Inside single quotes the shell gives
// every byte its literal meaning, so no value, whatever bytes it holds
// (bar NUL, which a C string can't carry), can end the quoting: the shell
// hands it on as exactly one argument.

#include <os/String.h>

os::String ShellQuote(const os::String& value);
