// sandbox-args: --drives ac
// The file requester and the device list as a person meets them through
// the screen: every act on the requester is a screen command or a key,
// aimed where the Dock's `state` says its rows are; the recorder shows
// what each burn got, and the screenshot what the device list's box shows.

#include "DockSession.h"
#include "SandboxDockTest.h"
#include "StateFrames.h"
#include "TestSupport.h"
#include "TextFinder.h"

#include <os/ControlLook.h>
#include <os/DefaultColors.h>
#include <os/FileList.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sys/stat.h>

using namespace testsupport;
using nlohmann::json;

namespace {

const std::string kDriveC = "/dev/disk/ata/cdc/raw";

class Requester : public SandboxDockTest {
protected:
    // Drive c stored as the write device, by the named commands.
    void Configure(LiveDock& dock)
    {
        json state = Act(dock, "right-click 12 12\npick Configure...\ndevice " + kDriveC + "\napply\nclose\n");
        ASSERT_TRUE(state["windows"].empty()) << state.dump();
    }
    // Where the requester's row showing `name` is on the screen.
    static std::string Row(const json& requester, const std::string& name)
    {
        json shown = requester["shown"];
        auto at = std::find(shown.begin(), shown.end(), name);
        EXPECT_NE(at, shown.end()) << name << " is not in view: " << shown.dump();
        json frame = View(requester, "requester_list")["frame"];
        double row = static_cast<double>(at - shown.begin());
        return ScriptPoint(frame[0].get<double>() + 20,
                           frame[1].get<double>() + (row + 0.5) * os::FileList::ROW_HEIGHT);
    }
    // The image paths the recorder saw burnt since the test began.
    std::vector<std::string> Burnt()
    {
        EXPECT_TRUE(WaitForCallsToEnd());
        std::vector<Call> all = RecordedCalls();
        std::vector<std::string> images;
        for (size_t i = m_CallsBefore; i < all.size(); ++i)
            if (all[i].program == "cdrecord" && !all[i].argv.empty()) images.push_back(all[i].argv.back());
        return images;
    }
    static void MakeImage(const std::string& path)
    {
        TempDir content;
        WriteFile(content / "hello.txt", "Burnt by a test.\n");
        std::string command = "xorriso -as mkisofs -quiet -o '" + path + "' '" + content.Path() + "' 2>/dev/null";
        ASSERT_EQ(system(command.c_str()), 0);
    }
};

TEST_F(Requester, TheSecondRequesterOpensAtTheLastImageAndAWholePathTypedThereIsBurntAsTyped)
{
    std::filesystem::create_directories(m_Work / "one");
    std::filesystem::create_directories(m_Work / "two");
    std::string first = m_Work / "one/first.iso", second = m_Work / "two/second.iso";
    MakeImage(first);
    MakeImage(second);
    LiveDock dock(m_Options);
    Configure(dock);
    json state = Act(dock, "screen-double-click 12 12\ntype " + first + "\nkey Return\nwait-jobs\n");
    ASSERT_TRUE(state["requesters"].empty()) << state.dump();

    // The next requester opens at that image, its name selected: typing
    // replaces it.
    state = Act(dock, "wait 600\nscreen-double-click 12 12\n");
    ASSERT_EQ(state["requesters"].size(), 1u) << state.dump();
    json requester = state["requesters"][0];
    EXPECT_EQ(requester["folder"], m_Work / "one");
    EXPECT_EQ(requester["field"], "first.iso");
    EXPECT_EQ(requester["field_selection"], json::array({0, 9}));
    Act(dock, "type " + second + "\nkey Return\nwait-jobs\n");
    EXPECT_EQ(dock.Finish(), 0);
    EXPECT_EQ(Burnt(), (std::vector<std::string>{first, second}));
}

TEST_F(Requester, ANameClickedInOneFolderStaysThereAndANameTypedInTheNextIsBurntThere)
{
    std::filesystem::create_directories(m_Work / "inner");
    MakeImage(m_Work / "outer.iso");
    MakeImage(m_Work / "inner/wanted.iso");
    LiveDock dock(m_Options);
    Configure(dock);
    json state = Act(dock, "screen-double-click 12 12\ntype " + m_Work.Path() + "\nkey Return\n");
    ASSERT_EQ(state["requesters"].size(), 1u) << state.dump();
    json requester = state["requesters"][0];
    ASSERT_EQ(requester["folder"], m_Work.Path());

    // A click on a file puts its name in the field; a double click on a
    // folder opens it with the field empty, and the keys go there again.
    state = Act(dock, "wait 600\nscreen-click " + Row(requester, "outer.iso") + "\n");
    EXPECT_EQ(state["requesters"][0]["field"], "outer.iso");
    state = Act(dock, "wait 600\nscreen-double-click " + Row(requester, "inner/") + "\n");
    requester = state["requesters"][0];
    EXPECT_EQ(requester["folder"], m_Work / "inner");
    EXPECT_EQ(requester["field"], "");
    Act(dock, "type wanted.iso\nkey Return\nwait-jobs\n");
    EXPECT_EQ(dock.Finish(), 0);
    EXPECT_EQ(Burnt(), std::vector<std::string>{m_Work / "inner/wanted.iso"});
}

TEST_F(Requester, ARequesterWhoseFolderWasDeletedShowsItsParentsEntries)
{
    std::filesystem::create_directories(m_Work / "gone");
    std::string image = m_Work / "gone/image.iso";
    MakeImage(image);
    WriteFile(m_Work / "kept.iso", "");
    LiveDock dock(m_Options);
    Configure(dock);
    Act(dock, "screen-double-click 12 12\ntype " + image + "\nkey Return\nwait-jobs\n");
    std::filesystem::remove_all(m_Work / "gone");

    json state = Act(dock, "wait 600\nscreen-double-click 12 12\n");
    ASSERT_EQ(state["requesters"].size(), 1u) << state.dump();
    json requester = state["requesters"][0];
    EXPECT_EQ(requester["folder"], m_Work.Path());
    EXPECT_EQ(requester["shown"], json::array({"../", "kept.iso"}));
    EXPECT_EQ(requester["note"], "") << "nothing alarming";
    EXPECT_TRUE(state["alerts"].empty()) << state.dump();
    EXPECT_EQ(requester["field"], "image.iso");
    EXPECT_EQ(dock.Finish(), 0);
}

TEST_F(Requester, TheDeviceListsBoxShowsTheEndOfALongDeviceAndItsOpenListTheWholeOfIt)
{
    LiveDock dock(m_Options);
    json state = Act(dock, "right-click 12 12\npick Configure...\ndevice " + kDriveC + "\n");
    ASSERT_EQ(state["windows"].size(), 1u) << state.dump();
    json box = View(state["windows"][0], "DeviceDropdown")["frame"];
    os::Rect area(box[0].get<float>(), box[1].get<float>(), box[2].get<float>() - 1, box[3].get<float>() - 1);
    std::string shot = m_Work / "settings.png";
    Act(dock, "screenshot " + shot + "\n");
    std::unique_ptr<os::Bitmap> picture = ReadPng(shot);
    ASSERT_TRUE(picture);
    const TextLook field{os::ControlLook::Text(), os::ControlLook::Field()};
    // Shortened as far as the box needs, its end is always there.
    const std::string ellipsis = "\xe2\x80\xa6";
    bool endShown = false;
    for (const std::string& text :
         {kDriveC, "/dev/" + ellipsis + "/cdc/raw", ellipsis + "/ata/cdc/raw", ellipsis + "/cdc/raw"})
        endShown = endShown || FindText(*picture, area, text, field);
    EXPECT_TRUE(endShown) << "the box does not end in cdc/raw: see " << shot;

    state = Act(dock, "screen-click " + Centre(box) + "\n");
    ASSERT_TRUE(state["menu"].is_array()) << state.dump();
    json items = state["menu"];
    auto driveC = std::find(items.begin(), items.end(), kDriveC);
    ASSERT_NE(driveC, items.end());
    json item = state["menu_item_frames"][driveC - items.begin()];
    Act(dock, "screenshot " + shot + "\n");
    picture = ReadPng(shot);
    ASSERT_TRUE(picture);
    os::Rect itemArea(item[0].get<float>(), item[1].get<float>(), item[2].get<float>() - 1, item[3].get<float>() - 1);
    const TextLook menu{os::get_default_color(os::COL_SEL_MENU_TEXT),
                        os::get_default_color(os::COL_SEL_MENU_BACKGROUND)};
    const TextLook plainMenu{os::get_default_color(os::COL_MENU_TEXT), os::get_default_color(os::COL_MENU_BACKGROUND)};
    EXPECT_TRUE(FindText(*picture, itemArea, kDriveC, menu) || FindText(*picture, itemArea, kDriveC, plainMenu))
        << "the open list does not show the whole device";
    EXPECT_EQ(dock.Finish(), 0);
}

} // namespace
