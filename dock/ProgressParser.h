#pragma once
// ProgressParser: reads a disc tool's words as they come and says how far
// its job is. The words are a recorder's standard error (and its standard
// output, which the recorder sends there too), taken in whatever pieces
// they arrive: a piece may end anywhere, inside a line or a number, and
// the readings are the same however the words were cut.
//
// The words are split on carriage returns and line breaks. A tool
// rewrites its progress line in place (a carriage return before each),
// and the last one may stand unended for seconds, so a progress line is
// taken as soon as it is whole, at its closing mark:
//   "Track 01:    9 of   20 MB written (fifo 100%) [buf  50%]  4.1x."
//   "cdrskin: blanking ( done 42.3% , 12 seconds elapsed )"
//   "verify:    4 of   20 MB checked."
// The lines that change the phase are taken at their end:
//   "Starting to write ..."                        write begins
//   "Track NN: Total bytes read/written: R/W ..."  that track's write is done
//                                                  (R bytes): the disc is being closed
//   "Fixating..."                                  the disc is being closed
//   "Blanking ..."                                 a blank (a tool that
//                                                  gives no figures for it)
//   "verified: ..." / "verify: ..."                the written disc is read back
//
// The words are the tool's, so anything may be in them: a line longer
// than MOST_LINE_BYTES is dropped whole, and a NUL byte (what a stretch
// of the file that the copier already gave back reads as) spoils the
// line it falls in, which is dropped too. Figures too large to be real
// are not readings.
//
// Threads: none of its own; one caller at a time.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ProgressParser {
public:
    enum class Phase { None, Write, Fixate, Blank, Verify };

    // What one line said. Figures the line did not give are -1.
    struct Reading {
        Phase phase = Phase::None;
        int64_t doneMb = -1;  // written (write) or checked (verify), in MB
        int64_t totalMb = -1; // the track's size (write) or the image's (verify), in MB
        double percent = -1;  // a blank's progress, 0 to 100
        double speed = -1;    // the write's speed, as a multiple of the CD's 1x
        int track = -1;       // the track being written
        int64_t bytes = -1;   // the bytes a track's closing line says were read

        bool operator==(const Reading&) const = default;
    };

    // The longest line that is read; a longer one is no tool's.
    static constexpr size_t MOST_LINE_BYTES = 512;
    // The largest figures taken: more MB, and bytes, than any disc holds.
    static constexpr int64_t MOST_MB = 1 << 24;
    static constexpr int64_t MOST_BYTES = MOST_MB << 20;

    // Reads `words`, the next piece of the tool's output, and adds to
    // `readings` what each line that became whole in it said.
    void Feed(std::string_view words, std::vector<Reading>& readings);

    // The reading of one whole line (no carriage return or line break in
    // it); phase None when the line says nothing of the job's progress.
    static Reading ReadLine(std::string_view line);

    static const char* NameOf(Phase phase);

private:
    void EndLine(std::vector<Reading>& readings);

    std::string m_Line;    // the line so far
    bool m_Taken = false;  // it was read already, at its closing mark
    bool m_Spoilt = false; // too long, or a NUL in it: dropped at its end
};
