#pragma once
// ProgressPanel: the picture of a running disc job on the screen, which
// stands at the lower right above the notices (Notices places it): what
// the job does and where ("sample.iso on drive c"), a bar (os::ProgressBar)
// and its figures ("Writing 9 of 20 MB · 45 % · 4.1x · 0:12 left",
// "Closing the disc…" while it fixates, "Checking 4 of 20 MB" while it
// verifies). Past MOST_SHOWN jobs, one line says how many more run.

#include "JobProgress.h"

#include <memory>
#include <string>

namespace os {
class Bitmap;
}

class ProgressPanel {
public:
    // The most running jobs shown, each in a panel of its own.
    static constexpr size_t MOST_SHOWN = 3;
    // A panel's width: the same for every job, so that panels do not
    // change their width as their figures do.
    static constexpr int WIDTH = 300;

    // The first line: what the job does, and where.
    static std::string Heading(const JobProgress::Job& job);
    // The figures under the bar.
    static std::string Figures(const JobProgress::Job& job);
    // The bar's fraction (os::ProgressBar::UNKNOWN where there is none).
    static float Fraction(const JobProgress::Job& job);

    static std::shared_ptr<const os::Bitmap> Draw(const JobProgress::Job& job);
    // The line that says `more` jobs run besides those shown.
    static std::shared_ptr<const os::Bitmap> DrawMore(size_t more);
};
