#pragma once
// LiveWindows: the desktop's windows as a display that shows each on a
// window of its own lists them (WindowSource): the strip, settings
// windows, alerts and requesters with their owners, the open menu, the
// notices and the picture of a drag. What the window manager does with
// them comes back here: a window it placed moves there on the desktop
// too, so screen points are the X screen's; its close is the window's
// own; the window it focuses takes the keys.

#include "WindowSource.h"

#include <os/Bitmap.h>
#include <os/ScreenLayer.h>

#include <cstdint>
#include <map>

class LiveWindows : public WindowSource {
public:
    // `inUse` says whether the strip still holds the plug-in: a strip
    // left empty is not shown, so it keeps no band. Set before the
    // display lists anything.
    void SetStripInUse(std::function<bool()> inUse) { m_StripInUse = std::move(inUse); }
    // `told` hears of the desktop's work area (WorkArea), on the display's
    // thread. Set before the display lists anything.
    void SetWorkAreaListener(std::function<void(const os::Rect&)> told) { m_WorkArea = std::move(told); }

    std::vector<Shown> List() override;
    bool Present(uintptr_t id, bool whole, const Put& put) override;
    void Placed(uintptr_t id, const os::Point& leftTop) override;
    void Close(uintptr_t id) override;
    void Focused(uintptr_t id) override;
    void WorkArea(const os::Rect& area) override;

private:
    std::function<bool()> m_StripInUse;
    std::function<void(const os::Rect&)> m_WorkArea;
    // The menu drawn for its window, and how often it was.
    os::Bitmap m_Menu{1, 1};
    uintptr_t m_MenuId = 0;
    uint64_t m_MenuDraws = 0;
    // The notices' pictures by the id they are listed under.
    std::map<uintptr_t, os::ScreenLayer::Piece> m_Pieces;
    // The drag's picture, as last listed.
    os::ScreenLayer::Piece m_Drag;
};
