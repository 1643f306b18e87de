#pragma once
// TestPlugin: the Dock's test plug-in. Its view (TestView) has a fixed
// preferred size and logs every call; modes (see TestLog.h) make its
// calls fail the ways a plug-in can:
//   throw-initialize  Initialize throws before making the view
//   fail-initialize   Initialize returns 7
//   throw-identifier  GetIdentifier throws
//   bad-utf8          the identifier and one menu label are not UTF-8
//   keep-view         Delete does not ask for the view back
//   throw-delete      Delete throws (after asking for the view back)
//   throw-attach      the view's AttachedToWindow throws

#include <os/DockPlugin.h>

class TestView;

class TestPlugin : public os::DockPlugin {
public:
    TestPlugin();
    ~TestPlugin() override;
    int Initialize() override;
    void Delete() override;
    os::String GetIdentifier() override;

private:
    TestView* m_View = nullptr;
};
