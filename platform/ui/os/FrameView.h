#pragma once
// os::FrameView: a layout view drawn as a titled frame around a group of
// views. Its layout tree fills the space inside the frame line and below
// the title.

#include "os/LayoutView.h"

#include <mutex>

namespace os {

class FrameView : public LayoutView {
public:
    FrameView(const Rect& frame, const String& name, const String& title, uint32_t resizeMask = 0, uint32_t flags = 0);
    ~FrameView() override;

    // The title may be read from any thread.
    void SetTitle(const String& title);
    String GetTitle() const;

    void Paint(const Rect& updateRect) override;
    void DescribeAccessible(AccessibleNode& node) const override;

private:
    mutable std::mutex m_Mutex;
    String m_Title;
};

} // namespace os
