#pragma once
// CommandLine: the Dock's options, read from argv.
//
//   torchlet-dock [--plugin FILE] [--script FILE] [--events FILE]
//                 [--manual-clock] [--screen WxH] [--display] [--notice TEXT]...
//                 [--no-progress] [--help] [--version]

#include <stdexcept>
#include <string>
#include <vector>

class CommandLine {
public:
    // A bad command line; what() is the one line for standard error.
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Reads argv. Throws CommandLine::Error for an unknown option, a
    // missing value or an option given twice (all but --notice).
    CommandLine(int argc, const char* const* argv);

    // The plug-in file given, or else the Torchlet.so that came with the
    // running binary: the one built beside it ("../plugins/Torchlet.so"
    // from its folder) where that file exists, else the installed one
    // ("../lib/torchlet/plugins/Torchlet.so" from there, as the install
    // layout puts it).
    std::string GetPluginFile() const;
    // Empty: read the script from standard input.
    const std::string& GetScriptFile() const { return m_Script; }
    // Empty: no JSON Lines file.
    const std::string& GetEventsFile() const { return m_Events; }
    bool GetManualClock() const { return m_ManualClock; }
    // Show the screen live on the user's display.
    bool GetDisplay() const { return m_Display; }
    // With --display: each window on a window of its own (--windows).
    bool GetWindows() const { return m_Windows; }
    bool GetAccessibility() const { return m_Accessibility; }
    // The screen's size; 0 x 0 when not given (the platform's default).
    int GetScreenWidth() const { return m_ScreenWidth; }
    int GetScreenHeight() const { return m_ScreenHeight; }
    // The sizes --screen takes: a screen smaller than this holds no
    // window a person could use, a larger one is no display's.
    static constexpr int MIN_SCREEN_WIDTH = 320, MIN_SCREEN_HEIGHT = 200, MAX_SCREEN_SIDE = 8192;
    // The Dock's own words to show on the screen from the start, in the
    // order given (a launcher's word about the drives, say).
    const std::vector<std::string>& GetNotices() const { return m_Notices; }
    // Follow no job's progress (the Dock's terminal and screen show none).
    bool GetNoProgress() const { return m_NoProgress; }
    bool GetHelp() const { return m_Help; }
    bool GetVersion() const { return m_Version; }

    // The usage text of --help.
    static const char* GetUsage();
    // The one line of --version: program name and version.
    static const char* GetVersionLine();

private:
    void ParseScreen(const std::string& text);

    std::string m_Plugin;
    std::string m_Script;
    std::string m_Events;
    bool m_ManualClock = false;
    bool m_Display = false;
    bool m_Windows = false;
    bool m_Accessibility = false;
    int m_ScreenWidth = 0, m_ScreenHeight = 0;
    std::vector<std::string> m_Notices;
    bool m_NoProgress = false;
    bool m_Help = false;
    bool m_Version = false;
};
