#pragma once
// CommandLine: the Dock's options, read from argv.
//
//   torchlet-dock [--plugin FILE] [--script FILE] [--events FILE]
//                 [--manual-clock] [--display] [--help]

#include <stdexcept>
#include <string>

class CommandLine {
public:
    // A bad command line; what() is the one line for standard error.
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Reads argv. Throws CommandLine::Error for an unknown option, a
    // missing value or an option given twice.
    CommandLine(int argc, const char* const* argv);

    // The plug-in file given, or the Torchlet.so built beside the Dock
    // ("../plugins/Torchlet.so" from the directory of the running binary).
    std::string GetPluginFile() const;
    // Empty: read the script from standard input.
    const std::string& GetScriptFile() const { return m_Script; }
    // Empty: no JSON Lines file.
    const std::string& GetEventsFile() const { return m_Events; }
    bool GetManualClock() const { return m_ManualClock; }
    // Show the screen live on the user's display.
    bool GetDisplay() const { return m_Display; }
    bool GetHelp() const { return m_Help; }

    // The usage text of --help.
    static const char* GetUsage();

private:
    std::string m_Plugin;
    std::string m_Script;
    std::string m_Events;
    bool m_ManualClock = false;
    bool m_Display = false;
    bool m_Help = false;
};
