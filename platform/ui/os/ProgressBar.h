#pragma once
// os::ProgressBar: how far a task is, as a bar that fills from the left.
// It shows a fraction from 0 to 1, or that the task runs with no figure
// to show (an unknown value: the track is striped instead). It takes no
// input and no focus.
//
// The same bar is drawn outside a window too: Draw paints it with any
// painter, so a picture the desktop makes for itself (a notice) shows the
// bar a window does.

#include "os/Color32.h"
#include "os/View.h"

namespace os {

class Painter;

class ProgressBar : public View {
public:
    // The value that says the task runs with no figure to show.
    static constexpr float UNKNOWN = -1;
    // The bar's height, which a layout keeps.
    static constexpr float HEIGHT = 10;

    ProgressBar(const Rect& frame, const String& name, uint32_t resizeMask = 0, uint32_t flags = 0);
    ~ProgressBar() override;

    // Sets the fraction done, cut to 0..1; a negative one is UNKNOWN.
    // Repaints only when it changes what is drawn.
    void SetValue(float fraction);
    float GetValue() const { return m_Value; }

    Point GetPreferredSize(bool largest) const override;
    void Paint(const Rect& updateRect) override;
    // A progress bar; its value the fraction done, none while unknown.
    void DescribeAccessible(AccessibleNode& node) const override;

    // Paints the bar for `fraction` (as SetValue takes it) into `box`, in
    // the painter's coordinates, edges included.
    static void Draw(const Painter& painter, const Rect& box, float fraction);

    // The filled part's colour, and the empty track's.
    static Color32_s Fill();
    static Color32_s Track();

private:
    float m_Value = 0;
};

} // namespace os
