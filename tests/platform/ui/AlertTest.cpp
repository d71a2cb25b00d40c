#include "platform/ui/Alert.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "UiTestSupport.h"

using velkor::platform::Alert;
using velkor::test::answerSheet;
using velkor::test::openSheet;
using velkor::test::spinEventLoop;
using velkor::test::uiApplication;
using velkor::test::waitUntil;

namespace {

class AlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        uiApplication();
        window = new QWidget;
        window->show();
    }
    void TearDown() override {
        delete window;
        spinEventLoop();
    }
    static Alert alert(const QStringList& buttons) {
        Alert a;
        a.setMessageText("LOGIN_ERROR");
        a.setInformativeText("requestUrl error");
        for (const QString& title : buttons) {
            a.addButtonWithTitle(title);
        }
        return a;
    }
    QWidget* window = nullptr;
};

TEST_F(AlertTest, ButtonsAnswerInTheOrderTheyWereAdded) {
    const QStringList titles{"Confirm", "Cancel", "Later"};
    for (int response : {1000, 1001, 1002}) {
        QList<int> answers;
        QPointer<QMessageBox> box = alert(titles).beginSheetModalForWindow(
            window, [&](int answer) { answers.append(answer); });
        ASSERT_EQ(openSheet(window), box.data());
        EXPECT_EQ(box->findChild<QPushButton*>(Alert::buttonObjectName(response))->text(),
                  titles.at(response - 1000));
        ASSERT_TRUE(answerSheet(box, response));
        EXPECT_EQ(answers, (QList<int>{response}));
        EXPECT_TRUE(waitUntil([&]() { return box.isNull(); })) << "the box goes once answered";
    }
}

TEST_F(AlertTest, SheetIsAWindowModalWarningWithTheGivenTexts) {
    QMessageBox* box = alert({"Confirm"}).beginSheetModalForWindow(window);
    EXPECT_EQ(box->parentWidget(), window);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->text(), "LOGIN_ERROR");
    EXPECT_EQ(box->informativeText(), "requestUrl error");
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->defaultButton()->objectName(), Alert::buttonObjectName(1000));
    ASSERT_TRUE(answerSheet(box, 1000));
}

TEST_F(AlertTest, EscapeAnswersWithTheSecondButtonOrTheOnlyOne) {
    struct Case {
        QStringList buttons;
        int expected;
    };
    const Case cases[] = {{{"Confirm", "Cancel"}, 1001}, {{"Confirm"}, 1000}, {{}, 1000}};
    for (const Case& c : cases) {
        QList<int> answers;
        QMessageBox* box = alert(c.buttons).beginSheetModalForWindow(
            window, [&](int answer) { answers.append(answer); });
        QTest::keyClick(box, Qt::Key_Escape);
        EXPECT_EQ(answers, (QList<int>{c.expected})) << c.buttons.join(",").toStdString();
    }
}

TEST_F(AlertTest, SheetDestroyedWithItsWindowAnswersAbortOnce) {
    QList<int> answers;
    alert({"Confirm", "Cancel"}).beginSheetModalForWindow(window, [&](int a) {
        answers.append(a);
    });
    delete window;
    window = nullptr;
    EXPECT_EQ(answers, (QList<int>{Alert::kAbortResponse}));
}

TEST_F(AlertTest, WithoutAWindowTheAlertIsApplicationModal) {
    QPointer<QMessageBox> box = alert({"Confirm"}).beginSheetModalForWindow(nullptr);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box->parentWidget(), nullptr);
    ASSERT_TRUE(answerSheet(box, 1000));
    EXPECT_TRUE(waitUntil([&]() { return box.isNull(); }));
}

}  // namespace
