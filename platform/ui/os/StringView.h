#pragma once
// os::StringView: a line of text, such as a control's caption.
// Text too long for the view is shown shortened with "…" (see
// os::ControlLook::Shorten); GetText gives it whole.

#include "os/View.h"

#include <mutex>

namespace os {

class StringView : public View {
public:
    enum alignment { ALIGN_LEFT = 0, ALIGN_RIGHT = 1, ALIGN_CENTER = 2 };

    StringView(const Rect& frame, const String& name, const String& text, alignment align = ALIGN_LEFT,
               uint32_t resizeMask = 0, uint32_t flags = 0);
    ~StringView() override;

    // The text may be read from any thread.
    void SetText(const String& text);
    String GetText() const;
    alignment GetAlignment() const { return m_Alignment; }

    // Pixels kept clear around the text.
    static constexpr float TEXT_MARGIN = 1.0f;

    // The text's width and one line's height, with the margin round them.
    Point GetPreferredSize(bool largest) const override;
    void Paint(const Rect& updateRect) override;
    void DescribeAccessible(AccessibleNode& node) const override;

private:
    mutable std::mutex m_Mutex;
    String m_Text;
    alignment m_Alignment;
};

} // namespace os
