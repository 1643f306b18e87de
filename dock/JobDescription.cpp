/*
 * Reads a recorder's shell command line and puts into words what it does. Of splits the first
 * command into words, takes the tool from the first one and sorts the rest into options, device
 * and image, from which it settles the kind of job. The naming methods then build their texts from
 * those fields alone. Nothing is expanded as a shell would: a variable or wildcard stays as typed.
 */
#include "JobDescription.h"

#include <vector>

namespace {

// A shell word's text: quotes taken off, backslashes honoured outside
// single quotes. Stops at the first unquoted blank; `end` is set at an
// unquoted ; & | or line break, where the command ends. `at` moves past it.
std::string ShellWord(const std::string& line, size_t& at, bool& end)
{
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    // Quoted and bare pieces that touch form one word: a"b c"d gives ab cd. A quote left open
    // takes in the rest of the line, and a backslash at the very end is kept.
    std::string word;
    char quote = 0;
    for (; at < line.size(); ++at) {
        char c = line[at];
        if (quote == '\'') {
            if (c == '\'') quote = 0;
            else word += c;
        } else if (quote == '"') {
            if (c == '"') quote = 0;
            else if (c == '\\' && at + 1 < line.size()) word += line[++at];
            else word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '\\' && at + 1 < line.size()) {
            word += line[++at];
        } else if (c == ' ' || c == '\t') {
            break;
        } else if (c == ';' || c == '&' || c == '|' || c == '\n') {
            end = true;
            break;
        } else {
            word += c;
        }
    }
    return word;
}

// NAME=value with NAME a shell variable's name.
bool IsAssignment(const std::string& word)
{
    size_t equals = word.find('=');
    if (equals == std::string::npos || equals == 0) return false;
    for (size_t i = 0; i < equals; ++i) {
        char c = word[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        // A digit may not come first: A1=x is an assignment, 1A=x is not.
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

// A recorder's name=value option (speed=16, dev=..., fs=4m): a name of
// small letters.
bool IsOption(const std::string& word)
{
    size_t equals = word.find('=');
    if (equals == std::string::npos || equals == 0) return false;
    for (size_t i = 0; i < equals; ++i)
        if (word[i] < 'a' || word[i] > 'z') return false;
    return true;
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

JobDescription JobDescription::Of(const std::string& command)
{
    JobDescription job;
    std::vector<std::string> words;
    size_t at = 0;
    bool end = false;
    while (!end && at < command.size()) {
        std::string word = ShellWord(command, at, end);
        if (word.empty() && at < command.size() && !end) {
            ++at; // an empty quoted word, or a lone blank
            continue;
        }
        // Counts only ahead of the tool: in LANG=C record a.iso the tool is record. A later
        // NAME=value goes through the option tests below.
        if (words.empty() && IsAssignment(word)) continue;
        // Empty words are not stored, so word[0] can be read below without a check.
        if (!word.empty()) words.push_back(std::move(word));
    }
    if (words.empty()) return job;
    job.tool = BaseName(words[0]);
    std::string blank, device;
    // The last word that is neither a switch nor an option wins as the image: record -v speed=16
    // a.iso gives a.iso.
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.rfind("blank=", 0) == 0) blank = word.substr(6);
        else if (word.rfind("dev=", 0) == 0) device = word.substr(4);
        else if (word[0] != '-' && !IsOption(word)) job.image = word;
    }
    // A device of exactly this form is cut to its letter: /dev/disk/ata/cda/raw becomes a. Any
    // other device is kept whole.
    constexpr std::string_view drivePrefix = "/dev/disk/ata/cd", driveSuffix = "/raw";
    if (device.size() == drivePrefix.size() + 1 + driveSuffix.size() && device.rfind(drivePrefix, 0) == 0 &&
        device.compare(drivePrefix.size() + 1, std::string::npos, driveSuffix) == 0 &&
        device[drivePrefix.size()] >= 'a' && device[drivePrefix.size()] <= 'z')
        job.drive = device.substr(drivePrefix.size(), 1);
    else job.drive = device;
    if (!blank.empty()) {
        // Erasing wins over burning: with blank=fast a.iso the image is dropped and the job is a
        // FastErase. A blank= value other than fast or all gives the plain Erase.
        job.image.clear();
        job.kind = blank == "fast" ? Kind::FastErase : blank == "all" ? Kind::FullErase : Kind::Erase;
    } else if (!job.image.empty()) {
        job.kind = Kind::Burn;
    }
    return job;
}

std::string JobDescription::ImageName() const
{
    std::string name = BaseName(image);
    // /tmp/disc.iso gives disc.iso; a path ending in a slash has no last part, so it is shown
    // whole.
    return name.empty() ? image : name;
}

std::string JobDescription::DriveName() const { return drive.empty() ? std::string() : "drive " + drive; }

std::string JobDescription::What() const
{
    switch (kind) {
    case Kind::Burn: return ImageName();
    case Kind::FastErase: return "Fast erase";
    case Kind::FullErase: return "Full erase";
    case Kind::Erase: return "Erase";
    case Kind::Other: break;
    }
    return tool.empty() ? std::string("A disc job") : tool;
}

std::string JobDescription::Title() const
{
    // Empty without a drive, and the joining word is then left out: "Burn of disc.iso on drive a"
    // becomes "Burn of disc.iso". For Kind::Other the drive is not mentioned.
    std::string where = DriveName();
    switch (kind) {
    case Kind::Burn: return "Burn of " + ImageName() + (where.empty() ? "" : " on " + where);
    case Kind::FastErase:
    case Kind::FullErase:
    case Kind::Erase: return What() + (where.empty() ? "" : " of " + where);
    case Kind::Other: break;
    }
    return What();
}
