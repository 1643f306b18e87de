#pragma once
// os::View: a rectangle of a window that draws itself and takes the
// pointer. Views form a tree inside a window; the window's thread calls
// every callback. Drawing goes straight into the window's software
// raster, clipped to the view and its parents, so what a view painted can
// be read back as pixels. Each view keeps its painter (os::Painter: the
// raster, the view's origin in it, the clip in whole pixels) until its
// window's layout changes, so a drawing call walks no tree.
//
// Coordinates: a view's frame is in its parent's coordinates, its bounds
// are its own (left-top at 0, 0). Edges are inclusive, as with os::Rect.

#include "os/Accessible.h"
#include "os/Color32.h"
#include "os/Handler.h"
#include "os/InputEvent.h"
#include "os/Painter.h"
#include "os/Point.h"
#include "os/Rect.h"

#include <cstdint>
#include <vector>

namespace os {

class Bitmap;
class Message;
class Window;

// A view's resize mask: the edges of its parent it keeps its distance to
// when the parent changes size. This headless platform keeps the mask
// for the view to report and lays nothing out by it.
enum resize_mask : uint32_t {
    FOLLOW_NONE = 0x00,
    FOLLOW_LEFT = 0x01,
    FOLLOW_RIGHT = 0x02,
    FOLLOW_TOP = 0x04,
    FOLLOW_BOTTOM = 0x08,
    FOLLOW_ALL = FOLLOW_LEFT | FOLLOW_RIGHT | FOLLOW_TOP | FOLLOW_BOTTOM,
};

// A view's flags: what it asks of its window. Kept for the view to report;
// the headless window paints and reports every view alike.
enum view_flags : uint32_t {
    VIEW_FRAME_EVENTS = 0x01,          // told when its frame moves or is sized
    VIEW_FOCUS_EVENTS = 0x02,          // told when it gains or loses the focus
    VIEW_WILL_DRAW = 0x04,             // paints itself
    VIEW_FULL_UPDATE_ON_RESIZE = 0x10, // repainted whole when its size changes
};

// Where a mouse move finds the pointer, passed to View::MouseMove.
enum mouse_transit {
    MOUSE_INSIDE = 0,  // moved within the view
    MOUSE_OUTSIDE = 1, // moved outside the view, which still follows the pointer
    MOUSE_ENTERED = 2, // came into the view
    MOUSE_EXITED = 3,  // went out of the view
};

class View : public Handler {
public:
    View(const Rect& frame, const String& name, uint32_t resizeMask = 0, uint32_t flags = 0);
    // Deletes the child views still attached.
    ~View() override;

    // Called when the view (or an ancestor) joins or leaves a window, on
    // the thread that adds or removes it.
    virtual void AttachedToWindow();
    virtual void DetachedFromWindow();
    // Paints the part `updateRect` (view coordinates). The default does
    // nothing.
    virtual void Paint(const Rect& updateRect);
    // `transit` is a mouse_transit; an int so that subclasses keep the
    // desktop's signature.
    virtual void MouseMove(const Point& position, int transit, uint32_t buttons, Message* data);
    virtual void MouseDown(const Point& position, uint32_t buttons);
    virtual void MouseUp(const Point& position, uint32_t buttons, Message* data);
    // A key went down and up while this view had the focus (`key` is an
    // InputEvent of kind KEY). The default hands it to the parent view;
    // from the top view a key nobody took goes to the window
    // (Window::KeyUnhandled), which may answer it itself or hand it on as a
    // message UNHANDLED_KEY with the string field "key"
    // (InputEvent::GetKeyName) and the int32 "modifiers".
    virtual void KeyDown(const InputEvent& key);
    // The wheel turned `steps` notches with the pointer over the view:
    // positive towards the person (the content moves up, as a list scrolls
    // down). The default hands it to the parent view; a wheel nobody takes
    // does nothing.
    virtual void WheelMoved(float steps);
    // Text from the display's selection, pasted while the view has the
    // focus; the default takes none.
    virtual void Paste(const String& text);
    static constexpr int32_t UNHANDLED_KEY = 20000050;
    // The size the view wants; the default is its frame's size. `largest`
    // is kept for the desktop's signature: no view here tells a largest
    // size from its preferred one, so every view ignores it.
    virtual Point GetPreferredSize(bool largest) const;
    virtual void FrameSized(const Point& delta);
    virtual void FrameMoved(const Point& delta);

    virtual void SetFrame(const Rect& frame);
    Rect GetFrame() const { return m_Frame; }
    Rect GetBounds() const;
    uint32_t GetResizeMask() const { return m_ResizeMask; }
    uint32_t GetFlags() const { return m_Flags; }

    // Adds `child` at the end; the view owns it from then on. When
    // `assignHandler` is true the child's messages go through this
    // window's looper (always so in this platform).
    virtual void AddChild(View* child, bool assignHandler = false);
    virtual void RemoveChild(View* child);
    View* GetParent() const { return m_Parent; }
    const std::vector<View*>& GetChildren() const { return m_Children; }
    // Depth-first search of this view's subtree by name.
    View* FindView(const String& name);
    Window* GetWindow() const { return m_Window; }

    void SetFgColor(const Color32_s& color)
    {
        m_FgColor = color;
        m_FgPixel = Raster::Pack(color);
    }
    void SetBgColor(const Color32_s& color)
    {
        m_BgColor = color;
        SetPainterMode();
    }
    Color32_s GetFgColor() const { return m_FgColor; }
    Color32_s GetBgColor() const { return m_BgColor; }
    void SetDrawingMode(drawing_mode mode)
    {
        m_DrawingMode = mode;
        SetPainterMode();
    }
    void SetDrawingMode(int mode) { SetDrawingMode(static_cast<drawing_mode>(mode)); }
    drawing_mode GetDrawingMode() const { return m_DrawingMode; }

    // Draws a one-pixel line in the foreground colour, ends included.
    // Inline: a repaint is mostly rows, each its own call, and inside a
    // round of painting a row needs only the kept painter's checks and
    // its stores; the general painter's path costs about twice that.
    [[gnu::always_inline]] inline void DrawLine(const Point& from, const Point& to);
    void FillRect(const Rect& rect, const Color32_s& color);
    // Draws part `source` of `bitmap` into `destination` (same size; no
    // scaling) with the current drawing mode.
    void DrawBitmap(const Bitmap* bitmap, const Rect& source, const Rect& destination);

    // Text in the desktop's font, in the foreground colour. `baseline` is
    // the left end of the text's baseline in view coordinates. Labels are
    // UTF-8; bytes that are not valid draw a replacement glyph.
    void DrawString(const String& text, const Point& baseline);
    // How wide `text` draws, in pixels.
    float GetStringWidth(const String& text) const;
    // A control's label: as DrawString, but "_x" draws x underlined (the
    // key that reaches the control) and "__" draws one underscore.
    void DrawLabel(const String& label, const Point& baseline);
    float GetLabelWidth(const String& label) const;
    struct FontHeight {
        float ascender = 0;  // above the baseline
        float descender = 0; // below it
        float lineGap = 0;
    };
    FontHeight GetFontHeight() const;

    // Schedules a repaint of `rect` on the window's thread.
    void Invalidate(const Rect& rect, bool recurse = false);
    void Invalidate(bool recurse = false);
    // Sends pending drawing on at once. Drawing here is immediate, so this
    // only counts the flushes that a host may want to see.
    void Flush();
    void Sync() { Flush(); }

    virtual void MakeFocus(bool focus = true);
    bool HasFocus() const;

    Point ConvertToWindow(const Point& point) const;
    Point ConvertToScreen(const Point& point) const;
    Point ConvertFromScreen(const Point& point) const;

    // Starts dragging `message` with `bitmap` shown under the pointer,
    // its point `hotSpot` at the pointer's tip, until the buttons come up.
    // The platform keeps a copy of the message and of the bitmap (null:
    // nothing is shown) and reports the drag to the desktop's listener;
    // `replyTarget` is kept for the desktop's signature and unused, as
    // nothing replies.
    void BeginDrag(Message* message, const Point& hotSpot, const Bitmap* bitmap, Handler* replyTarget = nullptr);

    // How a screen reader reads the view (os/Accessible.h), on the
    // window's thread: `node` comes with the view's id, its frame on the
    // screen and the states its window gives (showing, visible, focused);
    // the view sets its role, name, value and actions. The default is a
    // filler; what a host set below wins over it. A control's label without its
    // mnemonic mark is its name.
    virtual void DescribeAccessible(AccessibleNode& node) const;
    // Parts of the view that are not views of their own (a list's items),
    // added as children of node `index`; the default adds none.
    virtual void AddAccessibleParts(AccessibleTree& tree, int index) const;
    // A host names a view it did not make (the Dock's icon by the plug-in's
    // identifier), gives its role and what a reader may do with it; these
    // take the place of the view's own description. The actions' points are
    // the view's centre.
    void SetAccessibleName(const String& name, accessible_role role, std::vector<AccessibleAction> actions = {});
    uint64_t GetAccessibleId() const { return m_AccessibleId; }
    // A reader's acts, on the window's thread, done as a person's hand does
    // them: the view sends the message it sends for that hand. False when
    // the view (or, for a part, its part number `part`) has no such act or
    // refuses it now (disabled, out of range); the default
    // refuses.
    virtual bool SetAccessibleValue(double value);
    virtual bool SelectAccessibleChild(uint32_t part, int index);

private:
    friend class Window;
    void SetWindow(Window* window);
    // What a host set with SetAccessibleName, over the view's own words.
    void ApplyHostDescription(AccessibleNode& node) const;
    // Clipped drawing area of this view in window pixels; `offset` is
    // where the view's origin lies in the window.
    Rect VisibleWindowRect(const Bitmap* raster, const Point& offset) const;
    // The painter over the window's raster, clipped to what shows of the
    // view, its origin the view's, in the view's drawing mode; null when
    // nothing of the view can be drawn. While the window repaints a
    // region, it is cut to that region. Drawing calls come in runs with
    // nothing changed between them, so the answer is kept and only checked
    // against the window's raster and layout generation.
    // Only for a view in a window.
    Painter* DrawingPainter();
    // Whether what DrawingPainter last answered still holds.
    inline bool PainterHolds() const;
    Painter* RefreshPainter();
    // DrawLine for all but the rows DrawLine fills itself: when the thread
    // does not hold the drawing lock, the painter is to be worked out
    // again, or the line is not such a row.
    [[gnu::noinline]] void DrawLineUnlocked(const Point& from, const Point& to);
    // The pixels of the region the window repaints (window coordinates,
    // edges included), which the view's drawing stays inside meanwhile.
    struct PaintClip {
        int left, top, right, bottom;
    };
    // Set by the window round the view's Paint; null otherwise.
    void SetPaintClip(const PaintClip* clip)
    {
        m_PaintClip = clip;
        m_PainterStale = true;
    }
    void SetPainterMode()
    {
        m_Painter.SetMode(m_DrawingMode, Raster::Pack(m_BgColor));
        m_ClippedPainter.SetMode(m_DrawingMode, Raster::Pack(m_BgColor));
    }
    const PaintClip* m_PaintClip = nullptr;
    Painter m_ClippedPainter;
    // What DrawingPainter answers while nothing changes: m_Painter,
    // m_ClippedPainter or null.
    Painter* m_DrawingPainter = nullptr;
    // m_DrawingPainter's clip and origin in target coordinates, as a row
    // drawn inline reads them: the clip's edges as floats (right and bottom
    // one past the last pixel) and as pixels.
    struct RowClip {
        float originX = 0, originY = 0;
        float left = 0, top = 0, pastRight = 0, pastBottom = 0;
        int first = 0, last = -1;
        Bitmap* target = nullptr;
    };
    RowClip m_RowClip;
    bool m_PainterStale = true;
    void DrawText(const String& text, const Point& baseline, uint32_t fontFlags);

    const uint64_t m_AccessibleId = AccessibilityObserver::NewId();
    struct HostDescription {
        String name;
        accessible_role role;
        std::vector<AccessibleAction> actions;
    };
    std::unique_ptr<HostDescription> m_HostDescription;

    Rect m_Frame;
    uint32_t m_ResizeMask;
    uint32_t m_Flags;
    View* m_Parent = nullptr;
    Window* m_Window = nullptr;
    std::vector<View*> m_Children;
    Color32_s m_FgColor{0, 0, 0, 255};
    uint32_t m_FgPixel = Raster::Pack(m_FgColor); // as the raster holds it
    Color32_s m_BgColor{255, 255, 255, 255};
    drawing_mode m_DrawingMode = DM_COPY;
    // Frames change rarely and drawing calls come often: the painter's
    // geometry is kept until the window's layout generation or raster
    // changes, and its mode follows the view's as it is set.
    uint64_t m_GeometryGeneration = 0;
    Painter m_Painter;
};

} // namespace os

// The window is complete only here: it names views without their members.
#include "os/Window.h"

namespace os {

inline bool View::PainterHolds() const
{
    return !m_PainterStale && m_Window->PeekRaster() == m_Painter.GetTarget() &&
           m_Window->GetLayoutGeneration() == m_GeometryGeneration;
}

inline void View::DrawLine(const Point& from, const Point& to)
{
    // Inside a round of painting the thread holds the lock already and the
    // kept painter still holds. A left-to-right row in DM_COPY whose row
    // lies inside the clip is then filled here, with the painter's own
    // arithmetic (each end moved to target coordinates in float, floored,
    // held to the clip), so it lands on the pixels the painter would fill;
    // every other line and every other state is left to a call of its own,
    // which keeps this short enough to be inlined where it is called.
    if (m_Window && Window::DrawingLock::IsHeld(m_Window) && PainterHolds()) [[likely]] {
        const RowClip& clip = m_RowClip;
        const float x0 = from.x + clip.originX, x1 = to.x + clip.originX, y = from.y + clip.originY;
        if (m_DrawingPainter && m_DrawingMode == DM_COPY && from.y == to.y && x0 <= x1 && y >= clip.top &&
            y < clip.pastBottom) [[likely]] {
            // Both ends are numbers here, and y is at least the clip's top
            // (never below 0), so truncation floors it; an end is only
            // truncated where it is at least the clip's left edge.
            if (x1 < clip.left || x0 >= clip.pastRight) return;
            const int a = x0 > clip.left ? static_cast<int>(x0) : clip.first;
            const int b = x1 < clip.pastRight ? static_cast<int>(x1) : clip.last;
            uint32_t* row = Raster::Row(clip.target->LockRaster(), clip.target->GetBytesPerRow(), static_cast<int>(y));
            Raster::FillRun(row + a, b - a + 1, m_FgPixel);
            return;
        }
    }
    DrawLineUnlocked(from, to);
}

} // namespace os
