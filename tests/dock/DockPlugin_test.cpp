// os::DockPlugin's side of the contract: the messages AddView and
// RemoveView post, and GetPath found from the image id.

#include "DockSession.h"

#include <os/Activity.h>
#include <os/DockPlugin.h>
#include <os/Looper.h>
#include <os/Message.h>
#include <os/PlatformError.h>
#include <os/System.h>
#include <os/View.h>

#include "MessageRecorder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// The smallest plug-in that can be instantiated. Its overrides do nothing of their own, so what
// the tests observe comes from os::DockPlugin.
class Plugin : public os::DockPlugin {
public:
    int Initialize() override { return 0; }
    void Delete() override {}
    os::String GetIdentifier() override { return "plugin"; }
};

// Gives each test a running looper in the Dock's place, which records the messages posted to it.
class DockPluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Looper = new testsupport::MessageRecorder();
        m_Looper->Run();
    }
    void TearDown() override { m_Looper->Quit(); }
    // Posting does not wait for delivery, so the messages are read only once the looper has become
    // idle, for at most 10 seconds. EXPECT is used since ASSERT can't return from a function that
    // has a result.
    std::vector<os::Message> Received()
    {
        EXPECT_TRUE(os::Activity::WaitForIdle(std::chrono::seconds(10)));
        return m_Looper->Messages();
    }
    testsupport::MessageRecorder* m_Looper = nullptr;
};

// The id starts as -1, which names no image. Setting 42 needs no such image to exist, as the id is
// merely stored here.
TEST_F(DockPluginTest, StartsClearedAndKeepsWhatTheDockSets)
{
    Plugin plugin;
    EXPECT_EQ(plugin.GetApp(), nullptr);
    EXPECT_EQ(plugin.GetPluginId(), -1);
    EXPECT_EQ(plugin.GetDockWord(), 0u);
    EXPECT_FALSE(plugin.GetDockFlag());
    plugin.SetDockInfo(m_Looper, 42);
    EXPECT_EQ(plugin.GetApp(), m_Looper);
    EXPECT_EQ(plugin.GetPluginId(), 42);
}

TEST_F(DockPluginTest, AddAndRemoveViewPostOneMessageEachToTheDock)
{
    Plugin plugin;
    plugin.SetDockInfo(m_Looper, 1);
    os::View view(os::Rect(0, 0, 9, 9), "view");
    plugin.AddView(&view);
    plugin.RemoveView(&view, -1);
    // A null view is not refused: the message is posted all the same, and its view reads back as
    // null.
    plugin.RemoveView(nullptr, 7);

    std::vector<os::Message> messages = Received();
    ASSERT_EQ(messages.size(), 3u);
    // The codes are written as numbers on purpose of the check: comparing with the named constants
    // would not notice a changed value.
    EXPECT_EQ(messages[0].GetCode(), 100);
    EXPECT_EQ(testsupport::PointerIn(messages[0], "plugin"), &plugin);
    EXPECT_EQ(testsupport::PointerIn(messages[0], "view"), &view);
    EXPECT_FALSE(messages[0].HasName("thread"));
    EXPECT_EQ(messages[1].GetCode(), 101);
    EXPECT_EQ(testsupport::PointerIn(messages[1], "plugin"), &plugin);
    EXPECT_EQ(testsupport::PointerIn(messages[1], "view"), &view);
    // Starts at a value other than the expected -1, so a lookup that leaves it alone can't pass.
    int32_t thread = 0;
    EXPECT_EQ(messages[1].FindInt32("thread", &thread), 0);
    EXPECT_EQ(thread, -1);
    EXPECT_EQ(testsupport::PointerIn(messages[2], "view"), nullptr);
    EXPECT_EQ(messages[2].FindInt32("thread", &thread), 0);
    EXPECT_EQ(thread, 7);
    EXPECT_EQ(os::DOCK_REMOVE_PLUGIN, 103);
}

TEST_F(DockPluginTest, PostingBeforeTheDockHasSetItsLooperThrows)
{
    Plugin plugin;
    // The missing looper is what counts for RemoveView: the test above posts a null view without
    // trouble once a looper is set.
    EXPECT_THROW(plugin.AddView(nullptr), os::PlatformError);
    EXPECT_THROW(plugin.RemoveView(nullptr, -1), os::PlatformError);
}

TEST(DockPluginPath, IsTheFileTheImageWasLoadedFrom)
{
    std::string file = testsupport::TestPlugin("empty-plugin.so");
    char real[PATH_MAX];
    // GetPath gives the resolved path, so the expected one must have its symbolic links and
    // relative parts resolved too.
    ASSERT_NE(realpath(file.c_str(), real), nullptr) << file;
    int image = os::load_image(file.c_str());
    Plugin plugin;
    // No looper is needed, since finding the path takes only the image id.
    plugin.SetDockInfo(nullptr, image);
    EXPECT_EQ(plugin.GetPath().GetPath(), real);
    EXPECT_EQ(plugin.GetPath().GetLeaf(), "empty-plugin.so");
    // The plug-in keeps the old id after this, so the next check asks for an image that is no
    // longer loaded.
    os::unload_image(image);

    // An image that is gone, or never was, gives an empty path.
    EXPECT_TRUE(plugin.GetPath().IsEmpty());
    plugin.SetDockInfo(nullptr, -1);
    EXPECT_TRUE(plugin.GetPath().IsEmpty());
}

// get_directory_path knows the descriptors open_image_file gave out; once
// one is closed its number may come back for another file, which must be
// named for what it is.
TEST(DockPluginPath, ADescriptorNumberReusedForAnotherFileNamesThatFile)
{
    std::string file = testsupport::TestPlugin("empty-plugin.so");
    std::string other = testsupport::TestPlugin("no-entry-plugin.so");
    char real[PATH_MAX], otherReal[PATH_MAX];
    ASSERT_NE(realpath(file.c_str(), real), nullptr) << file;
    ASSERT_NE(realpath(other.c_str(), otherReal), nullptr) << other;
    int image = os::load_image(file.c_str());
    char buffer[PATH_MAX];

    int fd = os::open_image_file(image);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(os::get_directory_path(fd, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, real);
    close(fd);

    // open returns the lowest free number, which is the one just closed as long as nothing else in
    // the process opens a file in between. Without the same number the test would prove nothing,
    // hence the assertion.
    int reused = open(otherReal, O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(reused, fd) << "the lowest free number comes back";
    ASSERT_EQ(os::get_directory_path(reused, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, otherReal);
    close(reused);

    // Too small a buffer fails on either path.
    fd = os::open_image_file(image);
    ASSERT_GE(fd, 0);
    // Four bytes hold three characters and the terminating zero, too few for this path. The
    // failure comes back as a negative errno value.
    EXPECT_EQ(os::get_directory_path(fd, buffer, 4), -ENAMETOOLONG);
    close(fd);
    os::unload_image(image);
}

} // namespace
