#pragma once
// JobDescription: what a disc job is, read from its command line, so that
// the Dock's words can name it: the burn of an image (by its name) or a
// fast or full erase, and the drive it runs on. The command line is the
// plug-in's ("cdrecord gracetime=0 speed='16' dev='/dev/disk/ata/cdc/raw'
// '/home/me/sample.iso'"); anything else is named by its tool alone.

#include <string>

class JobDescription {
public:
    enum class Kind { Burn, FastErase, FullErase, Erase, Other };

    // Reads `command` as the shell splits it into words (quotes taken off,
    // leading NAME=value words skipped, up to the first unquoted ; & | or
    // line break).
    static JobDescription Of(const std::string& command);

    Kind kind = Kind::Other;
    std::string tool;  // the base name of the program run; "" for none
    std::string image; // the image burnt, as the command line names it
    std::string drive; // "c" for /dev/disk/ata/cdc/raw, else the device as given

    // The image's base name ("sample.iso").
    std::string ImageName() const;
    // The drive as a person reads it: "drive c"; "" when there is none.
    std::string DriveName() const;
    // What the job does, to open a sentence: "Burn of sample.iso on drive
    // c", "Fast erase of drive a"; the tool's name for another command
    // line, "A disc job" when even that is missing.
    std::string Title() const;
    // What the job does, on its own: "sample.iso", "Fast erase".
    std::string What() const;
};
