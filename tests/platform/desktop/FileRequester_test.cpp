// The file requester as a person uses it: what it lists, and how a double
// click, a typed name, Return, Escape and the way up choose or move on;
// and what it reports for a name taken in a folder: always an absolute
// path, built from the text alone; and that a device, a FIFO or a
// socket is never chosen.

#include "MessageRecorder.h"
#include "TestSupport.h"

#include <os/DefaultColors.h>
#include <os/Desktop.h>
#include <os/FileList.h>
#include <os/FileRequester.h>
#include <os/InputRouter.h>
#include <os/Message.h>
#include <os/Messenger.h>
#include <os/PlatformError.h>
#include <os/Raster.h>
#include <os/StringView.h>
#include <os/TextField.h>
#include <os/WindowDecor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using testsupport::TempDir;
using testsupport::WaitForIdle;
using testsupport::WriteFile;

class FileRequesterTest : public ::testing::Test {
protected:
    void SetUp() override { m_Target->Run(); }
    void TearDown() override
    {
        EXPECT_TRUE(WaitForIdle());
        if (m_Requester) m_Requester->Quit();
        m_Target->Quit();
    }

    // A shown requester starting at `path`, reporting to m_Target.
    os::FileRequester* Open(const std::string& path)
    {
        m_Requester = new os::FileRequester(os::FileRequester::LOAD_REQ, new os::Messenger(m_Target), os::String(path),
                                            os::FileRequester::NODE_FILE, false);
        m_Requester->Show(true);
        m_Requester->MakeFocus(true);
        EXPECT_TRUE(WaitForIdle());
        return m_Requester;
    }
    os::FileList* List() { return dynamic_cast<os::FileList*>(m_Requester->FindView("requester_list")); }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const os::FileList::Entry& entry : List()->GetEntries())
            names.push_back(entry.name.str() + (entry.folder ? "/" : ""));
        return names;
    }
    // The paths chosen so far.
    std::vector<std::string> Chosen()
    {
        std::vector<std::string> paths;
        for (const os::Message& message : m_Target->Messages(os::FileRequester::FILE_CHOSEN)) {
            os::String path;
            message.FindString("file/path", &path);
            paths.push_back(path.str());
        }
        return paths;
    }
    void DoubleClick(int index)
    {
        os::FileList* list = List();
        os::Rect row = list->GetRowFrame(index);
        ASSERT_TRUE(row.IsValid()) << "entry " << index << " is not in view";
        os::Point at = list->ConvertToScreen(os::Point(row.left + 10, (row.top + row.bottom) / 2));
        for (int i = 0; i < 2; ++i) {
            router.ButtonDown(1, at);
            router.ButtonUp(at);
        }
    }
    void Type(const std::string& text)
    {
        for (char c : text) router.Key(os::String(std::string(1, c)));
    }

    testsupport::MessageRecorder* m_Target = new testsupport::MessageRecorder;
    os::FileRequester* m_Requester = nullptr;
    os::InputRouter& router = os::InputRouter::Get();
    TempDir m_Folder;
};

TEST_F(FileRequesterTest, ListsFoldersFirstEachSortedWithTheWayUpAndAnyByteInANameAndChoosesByDoubleClick)
{
    for (const char* name : {"z.iso", "a.iso", "\xff\xfe bad.iso"}) WriteFile(m_Folder / name, "");
    for (const char* name : {"b folder", "A folder"}) ASSERT_EQ(mkdir((m_Folder / name).c_str(), 0777), 0);
    Open(m_Folder / "a.iso");
    EXPECT_EQ(m_Requester->GetFolder().str(), m_Folder.Path());
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"../", "A folder/", "b folder/", "a.iso", "z.iso", "\xff\xfe bad.iso"}));
    auto* field = dynamic_cast<os::TextField*>(m_Requester->FindView("requester_field"));
    EXPECT_EQ(field->GetText().str(), "a.iso") << "a start file's name is in the field";
    EXPECT_TRUE(field->HasFocus());

    // Into a folder, up again, and a file chosen by its absolute path.
    DoubleClick(2);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(m_Requester->GetFolder().str(), m_Folder / "b folder");
    EXPECT_EQ(Names(), std::vector<std::string>{"../"});
    EXPECT_EQ(List()->GetNote().str(), "This folder is empty.");
    DoubleClick(0);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(m_Requester->GetFolder().str(), m_Folder.Path());
    DoubleClick(5);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(Chosen(), std::vector<std::string>{m_Folder / "\xff\xfe bad.iso"});
    EXPECT_FALSE(m_Requester->IsVisible()) << "done, it hides";
}

TEST_F(FileRequesterTest, ReturnChoosesWhatTheFieldNamesInTheFolderShownAndEscapeChoosesNothing)
{
    ASSERT_EQ(mkdir((m_Folder / "sub").c_str(), 0777), 0);
    Open(m_Folder.Path());
    // A folder's name opens it; a name is taken in the folder shown; an
    // absolute path is taken as it is.
    Type("sub");
    router.Key("Return");
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(m_Requester->GetFolder().str(), m_Folder / "sub");
    Type("new.iso");
    router.Key("BackSpace");
    router.Key("BackSpace");
    router.Key("BackSpace");
    Type("img");
    router.Key("Return");
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(Chosen(), std::vector<std::string>{m_Folder / "sub/new.img"});

    m_Requester->Show(true);
    m_Requester->MakeFocus(true);
    ASSERT_TRUE(WaitForIdle());
    Type("/elsewhere/x.iso");
    router.Key("Escape");
    ASSERT_TRUE(WaitForIdle());
    EXPECT_FALSE(m_Requester->IsVisible());
    EXPECT_EQ(Chosen().size(), 1u) << "Escape chose nothing";
}

// One focus mark, where the keys go: a click in the list takes the focus
// (and its mark) from the field; a path begun over the list with "/" or "~"
// goes on in the field; "~" at a path's start is the home folder.
TEST_F(FileRequesterTest, TheFocusMarkIsWhereTheKeysGoAndAPathTypedOverTheListGoesToTheField)
{
    for (const char* name : {"alpha.iso", "beta.iso"}) WriteFile(m_Folder / name, "");
    const std::string home = m_Folder / "home";
    ASSERT_EQ(mkdir(home.c_str(), 0777), 0);
    WriteFile(home + "/gamma.iso", "");
    Open(m_Folder.Path());
    auto* field = dynamic_cast<os::TextField*>(m_Requester->FindView("requester_field"));
    os::FileList* list = List();
    // The colour of a view's top-left border pixel, as drawn.
    auto border = [&](os::View* view) {
        os::Point at = view->ConvertToWindow(os::Point(0, 0));
        auto drawing = m_Requester->LockDrawing();
        return m_Requester->GetRaster()->GetPixel(static_cast<int>(at.x), static_cast<int>(at.y));
    };
    const uint32_t accent = os::Raster::Pack(os::get_default_color(os::COL_SEL_WND_BORDER));
    EXPECT_EQ(border(field), accent);
    EXPECT_NE(border(list), accent);

    // Shift+Tab from the field goes back round to the last control.
    router.Dispatch(os::InputEvent::ForKey("Tab", os::MOD_SHIFT));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(m_Requester->GetFocusChild(), m_Requester->FindView("requester_cancel"));

    const char* oldHome = getenv("HOME");
    std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", home.c_str(), 1);
    // Each clicks another row, so that no two presses make a double click.
    const struct {
        int row;
        std::string typed;
        std::string chosen;
    } cases[] = {
        {2, m_Folder / "beta.iso", m_Folder / "beta.iso"},
        {3, "~/gamma.iso", home + "/gamma.iso"},
    };
    for (const auto& c : cases) {
        m_Requester->Show(true);
        m_Requester->MakeFocus(true);
        // A click on a file: the list has the keys and the mark.
        os::Rect row = list->GetRowFrame(c.row);
        ASSERT_TRUE(row.IsValid());
        os::Point at = list->ConvertToScreen(os::Point(row.left + 10, (row.top + row.bottom) / 2));
        router.ButtonDown(1, at);
        router.ButtonUp(at);
        ASSERT_TRUE(WaitForIdle());
        EXPECT_TRUE(list->HasFocus());
        EXPECT_EQ(border(list), accent) << "the list shows no focus mark";
        EXPECT_NE(border(field), accent) << "the field keeps its focus mark";
        Type(c.typed);
        ASSERT_TRUE(WaitForIdle());
        EXPECT_TRUE(field->HasFocus()) << c.typed;
        EXPECT_EQ(field->GetText().str(), c.typed) << "the path typed over the list was swallowed";
        router.Key("Return");
        ASSERT_TRUE(WaitForIdle());
        EXPECT_EQ(Chosen().back(), c.chosen) << c.typed;
    }
    if (oldHome) setenv("HOME", savedHome.c_str(), 1);
    else unsetenv("HOME");
    EXPECT_EQ(Chosen().size(), 2u);
}

TEST_F(FileRequesterTest, AFolderThatCannotBeReadSaysSoAndALongOneScrolls)
{
    // A folder that is there but can't be opened (a link to itself; a
    // folder without read permission is readable to root).
    TempDir other;
    ASSERT_EQ(symlink("loop", (other / "loop").c_str()), 0);
    Open(other / "loop/image.iso");
    EXPECT_EQ(m_Requester->GetFolder().str(), other / "loop");
    EXPECT_EQ(List()->GetNote().str().rfind("This folder can't be read: ", 0), 0u) << List()->GetNote().str();
    m_Requester->Quit();
    m_Requester = nullptr;

    for (int i = 0; i < 100; ++i) WriteFile(m_Folder / ("file" + std::to_string(1000 + i)), "");
    Open(m_Folder.Path());
    os::FileList* list = List();
    ASSERT_TRUE(list->GetScrollBarFrame().IsValid());
    EXPECT_FALSE(list->GetRowFrame(100).IsValid()) << "the last entry is out of view at first";
    m_Requester->PostTask([list] { list->MakeFocus(true); });
    router.Key("End");
    router.Key("Return");
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(list->GetRowFrame(100).IsValid()) << "the selection scrolled into view";
    EXPECT_EQ(Chosen(), std::vector<std::string>{m_Folder / "file1099"});
}

TEST_F(FileRequesterTest, ANameNeverFollowsIntoAnotherFolderAndAStartNameIsSelectedSoTypingReplacesIt)
{
    WriteFile(m_Folder / "first.iso", "");
    ASSERT_EQ(mkdir((m_Folder / "other").c_str(), 0777), 0);
    Open(m_Folder / "first.iso");
    auto* field = dynamic_cast<os::TextField*>(m_Requester->FindView("requester_field"));
    size_t from = 99, to = 99;
    field->GetSelection(&from, &to);
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, 9u) << "the start name is selected";

    // A name clicked in the list, then a double click into another folder:
    // the field is empty there and has the keys again.
    os::FileList* list = List();
    os::Rect row = list->GetRowFrame(2);
    os::Point onFile = list->ConvertToScreen(os::Point(row.left + 10, (row.top + row.bottom) / 2));
    router.ButtonDown(1, onFile);
    router.ButtonUp(onFile);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(field->GetText().str(), "first.iso");
    EXPECT_FALSE(field->HasFocus());
    DoubleClick(1);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(m_Requester->GetFolder().str(), m_Folder / "other");
    EXPECT_EQ(field->GetText().str(), "");
    EXPECT_TRUE(field->HasFocus());
    Type("second.iso");
    router.Key("Return");
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(Chosen(), std::vector<std::string>{m_Folder / "other/second.iso"});

    // Opened at that file again, a whole path typed replaces the name.
    m_Requester->Quit();
    Open(m_Folder / "other/second.iso");
    Type("/else/where.iso");
    router.Key("Return");
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(Chosen().back(), "/else/where.iso");
}

TEST_F(FileRequesterTest, AFolderThatIsGoneOpensTheNearestFolderAboveWithTheNameKept)
{
    WriteFile(m_Folder / "here.iso", "");
    Open(m_Folder / "gone/deeper/image.iso");
    EXPECT_EQ(m_Requester->GetFolder().str(), m_Folder.Path());
    EXPECT_EQ(Names(), (std::vector<std::string>{"../", "here.iso"}));
    EXPECT_EQ(List()->GetNote().str(), "") << "nothing alarming";
    auto* field = dynamic_cast<os::TextField*>(m_Requester->FindView("requester_field"));
    EXPECT_EQ(field->GetText().str(), "image.iso");
}

// A large folder is read on the requester's own thread while a person
// scrolls, moves the selection and types in the list: in the end every
// entry is listed once, in order, and the marks a person set stayed on
// the entries they were set on while the list grew.
TEST_F(FileRequesterTest, AFolderReadOnItsOwnThreadListsEveryEntrySortedWhileAPersonUsesTheList)
{
    std::vector<std::string> expected{"../"};
    for (int i = 0; i < 40; ++i) {
        std::string name = "dir" + std::to_string(100 + i);
        ASSERT_EQ(mkdir((m_Folder / name).c_str(), 0777), 0);
        expected.push_back(name + "/");
    }
    std::vector<std::string> files;
    for (int i = 0; i < 6000; ++i) files.push_back("file" + std::to_string(10000 + i * 7 % 6000));
    for (const std::string& name : files) WriteFile(m_Folder / name, "");
    std::sort(files.begin(), files.end());
    expected.insert(expected.end(), files.begin(), files.end());

    m_Requester = new os::FileRequester(os::FileRequester::LOAD_REQ, new os::Messenger(m_Target),
                                        os::String(m_Folder.Path()), os::FileRequester::NODE_FILE, false);
    // The requester's thread is held after the first batch until the
    // person's acts are queued, so they land between two batches however
    // fast the machine reads the folder.
    std::promise<void> actsQueued;
    std::shared_future<void> released = actsQueued.get_future().share();
    m_Requester->PostTask([released] { released.wait_for(std::chrono::seconds(10)); });
    m_Requester->Show(true);
    m_Requester->MakeFocus(true);
    os::FileList* list = List();
    os::Point inList = list->ConvertToScreen(os::Point(20, 20));
    bool readingMeanwhile = false;
    m_Requester->PostTask([&] {
        readingMeanwhile = m_Requester->IsReading();
        list->MakeFocus(true);
    });
    router.Wheel(inList, 2);
    for (int i = 0; i < 3; ++i) router.Key("Down");
    std::string topThen, selectedThen;
    m_Requester->PostTask([&] {
        topThen = list->GetEntries()[static_cast<size_t>(list->GetTopIndex())].name.str();
        selectedThen = list->GetEntries()[static_cast<size_t>(list->GetSelection())].name.str();
    });
    actsQueued.set_value();
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(readingMeanwhile) << "the folder was still being read as the person began";
    EXPECT_FALSE(m_Requester->IsReading());
    EXPECT_EQ(Names(), expected);
    EXPECT_EQ(list->GetEntries()[static_cast<size_t>(list->GetTopIndex())].name.str(), topThen);
    EXPECT_EQ(list->GetEntries()[static_cast<size_t>(list->GetSelection())].name.str(), selectedThen);

    // Typed in the list, a name's start finds its first entry.
    Type("FILE1050");
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(list->GetEntries()[static_cast<size_t>(list->GetSelection())].name.str(), "file10500");
}

TEST_F(FileRequesterTest, TheListScrollsByTheWheelAndByItsThumb)
{
    for (int i = 0; i < 60; ++i) WriteFile(m_Folder / ("file" + std::to_string(100 + i)), "");
    Open(m_Folder.Path());
    os::FileList* list = List();
    const int most = 61 - list->GetVisibleRows();
    os::Point inList = list->ConvertToScreen(os::Point(20, 20));
    router.Wheel(inList, 1);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(list->GetTopIndex(), os::FileList::WHEEL_ROWS);
    router.Wheel(inList, -5);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(list->GetTopIndex(), 0) << "not above the start";

    // The thumb, held, follows the pointer down the bar to the end and back.
    os::Rect thumb = list->GetThumbFrame();
    os::Rect bar = list->GetScrollBarFrame();
    os::Point grip = list->ConvertToScreen(os::Point((thumb.left + thumb.right) / 2, thumb.top + 2));
    router.PointerMoved(grip);
    router.ButtonDown(1, grip);
    router.PointerMoved(grip + os::Point(0, bar.Height()));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(list->GetTopIndex(), most);
    router.PointerMoved(grip + os::Point(0, (bar.Height() + 1) / 2));
    router.ButtonUp(grip + os::Point(0, (bar.Height() + 1) / 2));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_NEAR(list->GetTopIndex(), 30, 1) << "half way down the bar, half way down the list";
    EXPECT_EQ(List()->GetSelection(), -1) << "the thumb selects nothing";
}

TEST_F(FileRequesterTest, OnASmallScreenItFitsWithItsDecoration)
{
    os::Desktop::Get().SetScreenSize(320, 200);
    Open(m_Folder.Path());
    os::Desktop::Get().SetScreenSize(os::Desktop::DEFAULT_SCREEN_WIDTH, os::Desktop::DEFAULT_SCREEN_HEIGHT);
    os::Rect outer = os::WindowDecor::OuterFrame(m_Requester->GetFrame());
    EXPECT_TRUE(outer.left >= 0 && outer.top >= 0 && outer.right <= 319 && outer.bottom <= 199)
        << outer.left << "," << outer.top << " - " << outer.right << "," << outer.bottom;
    EXPECT_TRUE(List()->GetRowFrame(0).IsValid()) << "the list keeps a row";
}

// A name that exists and is neither a file nor a folder is never chosen:
// Choose says what it is, and so does the drawn requester, which stays
// open; a name that does not exist still passes.
TEST_F(FileRequesterTest, ADeviceAFifoOrASocketIsNotChosenAndSaysWhatItIs)
{
    ASSERT_EQ(mkfifo((m_Folder / "pipe").c_str(), 0600), 0);
    int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = m_Folder / "sock";
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(symlink("/dev/zero", (m_Folder / "zero link").c_str()), 0);
    Open(m_Folder.Path());

    struct Case {
        std::string path;
        const char* what;
    };
    const Case cases[] = {
        {"/dev/zero", "a device"},
        {m_Folder / "pipe", "a FIFO"},
        {socketPath, "a socket"},
        {m_Folder / "zero link", "a device"}, // what it names counts
    };
    for (const Case& c : cases) {
        try {
            m_Requester->Choose(os::String(c.path));
            ADD_FAILURE() << c.path << " was taken";
        } catch (const os::PlatformError& error) {
            EXPECT_NE(std::string(error.what()).find(c.path + " is " + c.what), std::string::npos) << error.what();
        }
    }
    auto* note = dynamic_cast<os::StringView*>(m_Requester->FindView("requester_note"));
    ASSERT_NE(note, nullptr);
    Type("pipe");
    router.Key("Return");
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(note->GetText().str(), "pipe is a FIFO, not a file");
    EXPECT_TRUE(m_Requester->IsVisible());
    int socketRow = -1;
    for (size_t i = 0; i < List()->GetEntries().size(); ++i)
        if (List()->GetEntries()[i].name.str() == "sock") socketRow = static_cast<int>(i);
    DoubleClick(socketRow);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(note->GetText().str(), "sock is a socket, not a file");
    EXPECT_TRUE(Chosen().empty());

    m_Requester->Choose(os::String(m_Folder / "not yet.iso"));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(Chosen(), std::vector<std::string>{m_Folder / "not yet.iso"});
    close(socketFd);
}

TEST(FileRequester, MakeAbsoluteJoinsOnlyRelativeNames)
{
    struct Case {
        const char* chosen;
        const char* folder;
        const char* reported;
    } cases[] = {
        {"/abs/x.iso", "/work", "/abs/x.iso"},     {"//abs//x.iso", "/work", "//abs//x.iso"},
        {"x.iso", "/work", "/work/x.iso"},         {"-version", "/work", "/work/-version"},
        {"blank=all", "/", "/blank=all"},          {"../up/./x", "/work/", "/work/../up/./x"},
        {"a b\n\"c\"", "/w d", "/w d/a b\n\"c\""}, {"", "/work", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        EXPECT_EQ(os::FileRequester::MakeAbsolute(c.chosen, c.folder), c.reported);
    }
}

} // namespace
