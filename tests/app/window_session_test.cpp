// The window side of the application: Open, drops, the recent list, Close Movie, Create
// Projector, About, zoom, quality and timeline commands, and host commands, run against the
// headless player and a recording window.
#include "app/window_session.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "display/timeline.h"
#include "app/fake_window_controls.h"
#include "app/projector.h"
#include "app/test_files.h"
#include "app/test_movies.h"
#include "platform/headless/headless_host.h"

namespace vexel {
namespace {

using testing::FakeWindowControls;
using testing::makeMovie;
using testing::TempDir;
using testing::writeFile;

// Returns the canned answers, and an empty optional stands for a cancelled dialog. `asked` counts
// calls to either choose method, so a test can prove the chooser was never consulted.
class FakeChooser final : public FileChooser {
public:
    bool available = true;
    std::optional<std::string> openAnswer;
    std::optional<std::string> saveAnswer;
    int asked = 0;
    bool isAvailable() const override { return available; }
    std::optional<std::string> chooseMovieToOpen() override {
        ++asked;
        return openAnswer;
    }
    std::optional<std::string> chooseProjectorTarget() override {
        ++asked;
        return saveAnswer;
    }
};

class WindowSessionTest : public ::testing::Test {
protected:
    // The player file is 4000 bytes of 0x90; the projector size check later counts on that size.
    // five.qvj holds an uncompressed 5-frame movie and two.qvj a zlib-compressed 2-frame movie, so
    // a frame count tells which one is loaded.
    void SetUp() override {
        writeFile(dir.file("player"), std::vector<uint8_t>(4000, 0x90));
        writeFile(dir.file("five.qvj"), makeMovie(5, MovieCompression::None));
        writeFile(dir.file("two.qvj"), makeMovie(2, MovieCompression::Zlib));
    }

    // Starts the app on `argument` (nullopt: no movie) and builds the session.
    void start(const std::optional<std::string>& argument, const std::string& executable = "player") {
        // The recent-movie list goes under config/, which does not exist yet. The raw chooser
        // pointer is taken before the unique_ptr moves into the session setup, so tests can still
        // set answers afterwards.
        StandaloneSetup setup;
        setup.executablePath = dir.file(executable);
        setup.recentMoviesFile = dir.file("config/recent-movies");
        setup.currentDirectory = dir.path();
        app = std::make_unique<StandaloneApp>(host, setup);
        app->start(argument);
        auto fakeChooser = std::make_unique<FakeChooser>();
        chooser = fakeChooser.get();
        WindowSessionSetup sessionSetup;
        sessionSetup.chooser = std::move(fakeChooser);
        session = std::make_unique<WindowSession>(*app, window, std::move(sessionSetup));
    }

    // Dereferences the level 0 timeline, so it needs a loaded movie.
    Timeline& root() { return *app->player().stage().levelTimeline(0); }

    // Members are destroyed in reverse order. The session goes first and the app next, both before
    // the window and host they use, and the temporary folder is removed last.
    TempDir dir;
    HeadlessHost host;
    FakeWindowControls window;
    std::unique_ptr<StandaloneApp> app;
    std::unique_ptr<WindowSession> session;
    FakeChooser* chooser = nullptr;
};

// A successful Open loads the movie, titles the window with the file name and puts the path on the
// recent list.
TEST_F(WindowSessionTest, OpenUsesTheChooserAndTheRecentList) {
    start(std::nullopt);
    chooser->openAnswer = dir.file("five.qvj");
    session->windowCommand(WindowCommand::Open);
    ASSERT_NE(app->player().rootMovie(), nullptr);
    EXPECT_EQ(app->player().rootMovie()->frameCount(), 5);
    EXPECT_EQ(window.title, "five.qvj");
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(app->recentMovies(), std::vector<std::string>{dir.file("five.qvj")});

    // A cancelled chooser changes nothing.
    chooser->openAnswer.reset();
    session->windowCommand(WindowCommand::Open);
    EXPECT_EQ(app->player().rootMovie()->frameCount(), 5);

    // A file that cannot be opened is told in a message box and stays off the list.
    chooser->openAnswer = dir.file("missing.qvj");
    session->windowCommand(WindowCommand::Open);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].kind, MessageKind::Error);
    EXPECT_NE(window.messages[0].text.find("no such file"), std::string::npos) << window.messages[0].text;
    EXPECT_EQ(app->recentMovies(), std::vector<std::string>{dir.file("five.qvj")});
}

TEST_F(WindowSessionTest, OpenWithoutAChooserSaysWhatToDo) {
    start(std::nullopt);
    chooser->available = false;
    session->windowCommand(WindowCommand::Open);
    EXPECT_EQ(chooser->asked, 0);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_NE(window.messages[0].text.find("zenity"), std::string::npos);
}

// The recent list puts the newest first: after two.qvj then five.qvj, five.qvj is first, so
// kFirstRecentMovie + 1 opens two.qvj. kLastRecentMovie is past a two-item list.
TEST_F(WindowSessionTest, DropAndRecentMoviesOpen) {
    start(std::nullopt);
    session->fileDropped(dir.file("two.qvj"));
    EXPECT_EQ(app->player().rootMovie()->frameCount(), 2);
    session->fileDropped(dir.file("five.qvj"));
    EXPECT_EQ(app->recentMovies(), (std::vector<std::string>{dir.file("five.qvj"), dir.file("two.qvj")}));
    // The second recent item is two.qvj.
    session->runCommand(MenuCommand::kFirstRecentMovie + 1);
    EXPECT_EQ(app->player().rootMovie()->frameCount(), 2);
    // A slot past the list does nothing.
    session->runCommand(MenuCommand::kLastRecentMovie);
    EXPECT_EQ(app->player().rootMovie()->frameCount(), 2);
}

// The projector file is the 4000 player bytes, a 3-frame movie, kProjectorMagic and the movie
// length. Drops, Open, Close Movie and Create Projector all leave it alone: the chooser is never
// asked, the 3-frame movie stays loaded and no quit is requested.
TEST_F(WindowSessionTest, ProjectorIgnoresDropsOpenAndClose) {
    std::vector<uint8_t> projector(4000, 0x90);
    const std::vector<uint8_t> movie = makeMovie(3, MovieCompression::None);
    projector.insert(projector.end(), movie.begin(), movie.end());
    testing::appendLittleU32(projector, kProjectorMagic);
    testing::appendLittleU32(projector, static_cast<uint32_t>(movie.size()));
    writeFile(dir.file("projector"), projector);
    start(std::nullopt, "projector");
    ASSERT_TRUE(app->isProjector());
    chooser->openAnswer = dir.file("five.qvj");
    session->fileDropped(dir.file("five.qvj"));
    session->windowCommand(WindowCommand::Open);
    session->windowCommand(WindowCommand::CloseMovie);
    session->windowCommand(WindowCommand::CreateProjector);
    EXPECT_EQ(chooser->asked, 0);
    EXPECT_EQ(app->player().rootMovie()->frameCount(), 3);
    EXPECT_EQ(window.quitRequests, 0);
}

// Close Movie empties the stage, resets the title, clears the zoom and repaints without quitting.
TEST_F(WindowSessionTest, CloseMovieEmptiesTheStage) {
    start(dir.file("five.qvj"));
    window.zoom = Rect::fromEdges(0, 100, 0, 100);
    session->windowCommand(WindowCommand::CloseMovie);
    EXPECT_EQ(app->player().rootMovie(), nullptr);
    EXPECT_EQ(window.title, "Vexel Player");
    EXPECT_TRUE(window.zoom.isEmpty());
    EXPECT_GE(window.repaints, 1);
    EXPECT_EQ(window.quitRequests, 0);
    // Without a movie it is disabled.
    const int repaints = window.repaints;
    session->windowCommand(WindowCommand::CloseMovie);
    EXPECT_EQ(window.repaints, repaints);
}

// Saving into a folder that does not exist gives one error message. The second save adds none. The
// output is the 4000 player bytes, then the same bytes as five.qvj, then 8 more bytes, as many as
// the two four-byte words after the movie in a projector file.
TEST_F(WindowSessionTest, CreateProjectorWritesThePlayerWithTheMovie) {
    start(dir.file("five.qvj"));
    chooser->saveAnswer = dir.file("out/projector");
    session->windowCommand(WindowCommand::CreateProjector);
    // The folder does not exist: the failure is told.
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].kind, MessageKind::Error);
    chooser->saveAnswer = dir.file("projector");
    session->windowCommand(WindowCommand::CreateProjector);
    EXPECT_EQ(window.messages.size(), 1u);
    const std::vector<uint8_t> written = testing::readFile(dir.file("projector"));
    const std::vector<uint8_t> movie = makeMovie(5, MovieCompression::None);
    ASSERT_EQ(written.size(), 4000 + movie.size() + 8);
    EXPECT_TRUE(std::equal(movie.begin(), movie.end(), written.begin() + 4000));
}

// About presents the window once before the message box. ToggleFullScreen flips the state each
// time, LeaveFullScreen only clears it, and Exit requests one quit.
TEST_F(WindowSessionTest, AboutAndExitAndFullScreen) {
    start(std::nullopt);
    session->windowCommand(WindowCommand::About);
    // The window shows its current state before the modal box blocks it.
    EXPECT_EQ(window.presents, 1);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].title, "About Vexel Player");
    EXPECT_NE(window.messages[0].text.find("10,0,45,2"), std::string::npos);
    session->windowCommand(WindowCommand::ToggleFullScreen);
    EXPECT_TRUE(window.fullScreen);
    session->windowCommand(WindowCommand::ToggleFullScreen);
    EXPECT_FALSE(window.fullScreen);
    window.fullScreen = true;
    session->windowCommand(WindowCommand::LeaveFullScreen);
    EXPECT_FALSE(window.fullScreen);
    session->windowCommand(WindowCommand::Exit);
    EXPECT_EQ(window.quitRequests, 1);
}

// At 20 twips per pixel, pixel (100, 50) is stage point (2000, 1000). Halving around it would
// start at -750, so the view is pulled to 0..5500 and 0..4000. kZoomIn then halves around that
// view's centre (2750, 2000), giving 1375..4125 and 1000..3000. Two zoom-outs reach 5500, then
// 11000, the whole frame, so the zoom clears. The menu is dismissed before kZoomInAtClick, yet the
// click point is still used.
TEST_F(WindowSessionTest, ZoomScaleAndQualityCommands) {
    start(dir.file("five.qvj")); // 550 x 400 pixels: 11000 x 8000 twips
    // Pixel (100, 50) is stage point (2000, 1000): the view halves around it, kept in the frame.
    session->contextMenuRequested(100, 50);
    session->contextMenu().dismiss();
    session->runCommand(MenuCommand::kZoomInAtClick);
    EXPECT_EQ(window.zoom, Rect::fromEdges(0, 5500, 0, 4000));
    session->runCommand(MenuCommand::kZoomIn);
    EXPECT_EQ(window.zoom, Rect::fromEdges(1375, 4125, 1000, 3000));
    session->runCommand(MenuCommand::kZoomOut);
    session->runCommand(MenuCommand::kZoomOut);
    EXPECT_TRUE(window.zoom.isEmpty());
    // Zoom out without a zoom is disabled.
    session->runCommand(MenuCommand::kZoomOut);
    EXPECT_TRUE(window.zoom.isEmpty());

    session->runCommand(MenuCommand::kZoomIn);
    // Actual Size drops the zoom and switches to NoScale. Show All replaces NoScale, but leaves
    // ExactFit as it is.
    session->runCommand(MenuCommand::kActualSize);
    EXPECT_TRUE(window.zoom.isEmpty());
    EXPECT_EQ(window.mode, StageScaleMode::NoScale);
    session->runCommand(MenuCommand::kShowAll);
    EXPECT_EQ(window.mode, StageScaleMode::ShowAll);
    window.mode = StageScaleMode::ExactFit;
    session->runCommand(MenuCommand::kShowAll);
    EXPECT_EQ(window.mode, StageScaleMode::ExactFit);

    session->runCommand(MenuCommand::kQualityLow);
    EXPECT_EQ(window.currentQuality, WindowQuality::Low);
    session->runCommand(MenuCommand::kQualityMedium);
    EXPECT_EQ(window.currentQuality, WindowQuality::Medium);
}

// The movie starts playing at frame 0. kPlay toggles playback and kLoop toggles the loop flag.
// Forward moves one frame and stops playback. Back stops at frame 0, and ten Forwards stop at
// frame 4, the last of the five.
TEST_F(WindowSessionTest, TimelineCommands) {
    start(dir.file("five.qvj"));
    ASSERT_EQ(root().currentFrame(), 0);
    EXPECT_TRUE(root().isPlaying());
    session->runCommand(MenuCommand::kPlay);
    EXPECT_FALSE(root().isPlaying());
    session->runCommand(MenuCommand::kPlay);
    EXPECT_TRUE(root().isPlaying());
    const bool looping = root().hasFlag(Timeline::kFlagLoop);
    session->runCommand(MenuCommand::kLoop);
    EXPECT_NE(root().hasFlag(Timeline::kFlagLoop), looping);

    session->runCommand(MenuCommand::kForward);
    session->runCommand(MenuCommand::kForward);
    EXPECT_EQ(root().currentFrame(), 2);
    EXPECT_FALSE(root().isPlaying());
    session->runCommand(MenuCommand::kBack);
    EXPECT_EQ(root().currentFrame(), 1);
    session->runCommand(MenuCommand::kRewind);
    EXPECT_EQ(root().currentFrame(), 0);
    // At frame 0 back and rewind are disabled; at the last frame forward is.
    session->runCommand(MenuCommand::kBack);
    EXPECT_EQ(root().currentFrame(), 0);
    for (int i = 0; i < 10; ++i) {
        session->runCommand(MenuCommand::kForward);
    }
    EXPECT_EQ(root().currentFrame(), 4);
}

// The menu opens at the clicked pixel. End moves to the last item, Exit, and Enter runs it and
// closes the overlay. hostCommand returns true for ShowMenu, and the next menu holds only About.
TEST_F(WindowSessionTest, MenuOpensAtTheClickAndRunsTheChosenItem) {
    start(dir.file("five.qvj"));
    session->contextMenuRequested(40, 30);
    WindowOverlay* overlay = session->overlay();
    ASSERT_TRUE(overlay->isOpen());
    EXPECT_EQ(overlay->bounds().x, 40);
    EXPECT_EQ(overlay->bounds().y, 30);
    // The last item is Exit.
    overlay->keyDown(OverlayKey::End, 0);
    overlay->keyDown(OverlayKey::Enter, 0);
    EXPECT_FALSE(overlay->isOpen());
    EXPECT_EQ(window.quitRequests, 1);

    // The reduced menu after "showmenu false".
    EXPECT_TRUE(session->hostCommand("ShowMenu", "false"));
    session->contextMenuRequested(40, 30);
    EXPECT_EQ(session->contextMenu().items().size(), 1u);
    EXPECT_EQ(session->contextMenu().items()[0].id, MenuCommand::kAboutFromMenu);
}

// Two Down presses and Enter run the item whose id is kFirstCustom + 1. The handler receives 1,
// its index among the custom items rather than its menu id.
TEST_F(WindowSessionTest, CustomItemsReachTheirHandler) {
    start(dir.file("five.qvj"));
    std::vector<size_t> chosen;
    session->setCustomItemHandler([&](size_t index) { chosen.push_back(index); });
    MenuCustomization customization;
    customization.items = {CustomMenuItem{"Next level", true, false, true, false},
                           CustomMenuItem{"Restart", true, false, true, false}};
    session->setMenuCustomization(customization);
    session->contextMenuRequested(10, 10);
    ASSERT_EQ(session->contextMenu().items()[1].id, MenuCommand::kFirstCustom + 1);
    session->overlay()->keyDown(OverlayKey::Down, 0);
    session->overlay()->keyDown(OverlayKey::Down, 0);
    session->overlay()->keyDown(OverlayKey::Enter, 0);
    EXPECT_EQ(chosen, std::vector<size_t>{1});
}

// Known commands return true even in a different letter case, as "trapallkeys" shows, while
// "format" returns false. exec returns true as a command, yet its name is refused, which
// lastExecResult reports as RefusedName.
TEST_F(WindowSessionTest, HostCommandsReachTheWindow) {
    start(dir.file("five.qvj"));
    EXPECT_TRUE(session->hostCommand("FullScreen", "1"));
    EXPECT_TRUE(window.fullScreen);
    EXPECT_TRUE(session->hostCommand("trapallkeys", "yes"));
    EXPECT_TRUE(window.trap);
    EXPECT_FALSE(session->hostCommand("format", "c:"));
    EXPECT_TRUE(session->hostCommand("exec", "../../bin/sh"));
    EXPECT_EQ(session->hostCommands().lastExecResult(), ExecResult::RefusedName);
}

} // namespace
} // namespace vexel
