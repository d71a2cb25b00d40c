#include "platform/ui/Storyboard.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTimer>

#include "UiTestSupport.h"
#include "platform/SystemLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

using velkor::platform::Application;
using velkor::platform::Storyboard;
using velkor::platform::ViewController;
using velkor::platform::Window;
using velkor::test::spinEventLoop;
using velkor::test::uiApplication;

namespace {

class StoryboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        uiApplication();
        Application::shared().setTerminateHandler([]() {});
        storyboard.clear();
    }
    void TearDown() override {
        for (Window* window : Application::shared().openWindows()) {
            window->closeWindow();
        }
        spinEventLoop();
        storyboard.clear();
        Application::shared().setTerminateHandler(nullptr);
    }
    Storyboard& storyboard = Storyboard::main();
};

TEST_F(StoryboardTest, SegueBuildsAndShowsItsDestinationFromTheSource) {
    ViewController* seenSource = nullptr;
    Window* shown = nullptr;
    storyboard.registerSegue("VelkorAgentViewSegue", [&](ViewController* source) {
        seenSource = source;
        auto* destination = new ViewController;
        destination->setObjectName("session");
        shown = Storyboard::present(destination, Storyboard::Presentation::Window, source);
        return shown;
    });
    Window* origin = Storyboard::present(new ViewController, Storyboard::Presentation::Window);
    ViewController* source = origin->contentViewController();

    EXPECT_TRUE(storyboard.hasSegue("VelkorAgentViewSegue"));
    ASSERT_TRUE(source->performSegue("VelkorAgentViewSegue"));
    EXPECT_EQ(seenSource, source);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isOpen()) << "shown before performSegue returns";
    EXPECT_FALSE(shown->isSheet());
    EXPECT_EQ(shown->contentViewController()->objectName(), "session");
    EXPECT_TRUE(shown->contentViewController()->isViewLoaded());
    EXPECT_EQ(Application::shared().mainWindow(), shown);
}

TEST_F(StoryboardTest, UnknownIdentifierOpensNothingAndIsLogged) {
    QStringList lines;
    const auto previous =
        velkor::platform::setSystemLogSink([&](const QString& line) { lines.append(line); });
    ViewController source;
    EXPECT_FALSE(storyboard.performSegue("NoSuchSegue", &source));
    velkor::platform::setSystemLogSink(previous);
    EXPECT_TRUE(Application::shared().openWindows().isEmpty());
    EXPECT_EQ(lines, (QStringList{"no segue with identifier NoSuchSegue"}));
}

TEST_F(StoryboardTest, RegisteringAgainReplacesTheDestination) {
    QStringList calls;
    storyboard.registerSegue("S", [&](ViewController*) {
        calls.append("old");
        return nullptr;
    });
    storyboard.registerSegue("S", [&](ViewController*) {
        calls.append("new");
        return nullptr;
    });
    EXPECT_TRUE(storyboard.performSegue("S", nullptr));
    EXPECT_EQ(calls, (QStringList{"new"}));
    storyboard.clear();
    EXPECT_FALSE(storyboard.hasSegue("S"));
}

TEST_F(StoryboardTest, PresentationsAttachBlockOrStandAlone) {
    Window* origin = Storyboard::present(new ViewController, Storyboard::Presentation::Window);
    ViewController* source = origin->contentViewController();

    Window* sheet =
        Storyboard::present(new ViewController, Storyboard::Presentation::Sheet, source);
    EXPECT_TRUE(sheet->isSheet());
    EXPECT_EQ(sheet->parentWidget(), origin);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->closeWindow();

    Window* loose = Storyboard::present(new ViewController, Storyboard::Presentation::Sheet);
    EXPECT_FALSE(loose->isSheet()) << "a sheet without a source window stands alone";
    loose->closeWindow();

    bool ranInsideSession = false;
    auto* modalController = new ViewController;
    QTimer::singleShot(0, modalController, [&, modalController]() {
        ranInsideSession = modalController->hostWindow()->isOpen();
        Application::shared().stopModalWithCode(1);
        modalController->hostWindow()->closeWindow();
    });
    EXPECT_EQ(Storyboard::present(modalController, Storyboard::Presentation::Modal, source),
              nullptr)
        << "returns once the modal session ended";
    EXPECT_TRUE(ranInsideSession);
}

TEST_F(StoryboardTest, InitialSceneIsShownOnRequest) {
    EXPECT_EQ(storyboard.showInitialScene(), nullptr);
    storyboard.setInitialScene(
        []() { return Storyboard::present(new ViewController, Storyboard::Presentation::Window); });
    Window* first = storyboard.showInitialScene();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isOpen());
}

}  // namespace
