/*
 * Logs its construction, Initialize, Delete and destruction, each line written before a chosen
 * failure can throw. GetIdentifier logs nothing.
 */
#include "TestPlugin.h"

#include "TestLog.h"
#include "TestView.h"

#include <os/Looper.h>

#include <stdexcept>

TestPlugin::TestPlugin() { TestLog("constructed"); }

TestPlugin::~TestPlugin() { TestLog("destroyed"); }

int TestPlugin::Initialize()
{
    TestLog(std::string("initialize looper=") + (GetApp() ? GetApp()->GetName().c_str() : "none") +
            " id=" + std::to_string(GetPluginId()));
    if (TestMode("throw-initialize")) throw std::runtime_error("Initialize fails on purpose");
    m_View = new TestView(this, GetApp());
    AddView(m_View);
    // The failure code is returned after AddView, so the view has already been handed over when
    // the caller learns of it; with throw-initialize no view exists.
    return TestMode("fail-initialize") ? 7 : 0;
}

void TestPlugin::Delete()
{
    TestLog("delete");
    if (!TestMode("keep-view")) RemoveView(m_View, -1);
    if (TestMode("throw-delete")) throw std::runtime_error("Delete fails on purpose");
}

os::String TestPlugin::GetIdentifier()
{
    if (TestMode("throw-identifier")) throw std::runtime_error("GetIdentifier fails on purpose");
    return TestMode("bad-utf8") ? "Test\xff\xfePlugin" : "TestPlugin";
}
