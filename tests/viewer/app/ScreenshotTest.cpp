#include <QDir>
#include <QFile>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>
#include <QXmlStreamReader>

#include <map>
#include <set>
#include <vector>

#include "ViewerAppFixture.h"
#include "viewer/app/ViewerMenuBar.h"

namespace velkor::test {
namespace {

// The keys of each context of a table, in file order (a key twice in a context stays twice).
std::vector<std::vector<QString>> contextKeys(const QString& language) {
    QFile file(QStringLiteral(VELKOR_TRANSLATIONS_FOLDER "/VelkorViewer_%1.ts").arg(language));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    std::vector<std::vector<QString>> contexts;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("context")) {
            contexts.emplace_back();
        } else if (!contexts.empty() && xml.isStartElement() &&
                   xml.name() == QLatin1String("source")) {
            contexts.back().push_back(xml.readElementText());
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return contexts;
}

// The main window and its menus in each language, saved as pictures in the build folder, with
// every text taken from the string tables.
class Screenshots : public ViewerAppFixture {
protected:
    void TearDown() override {
        ViewerAppFixture::TearDown();
        platform::StringTable::uninstall();
    }

    // The viewer's string table of "en" or "ko".
    static bool installLanguage(const char* language) {
        return platform::StringTable::install(
            "VelkorViewer",
            QLocale(QLatin1String(language) == "ko" ? QLocale::Korean : QLocale::English));
    }

    void openSizedMainWindow() {
        openMainWindow();
        window->resize(960, 640);
        spinEventLoop();
    }

    static void save(QWidget* widget, const QString& name) {
        QDir().mkpath(QStringLiteral(VELKOR_SCREENSHOT_FOLDER));
        const QString file = QStringLiteral(VELKOR_SCREENSHOT_FOLDER "/%1.png").arg(name);
        EXPECT_TRUE(widget->grab().save(file)) << file.toStdString();
    }

    // Every text the window and its menus show.
    QStringList shownTexts() const {
        QStringList texts;
        for (QLabel* label : window->findChildren<QLabel*>()) {
            texts.append(label->text());
        }
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            texts.append(button->text());
        }
        for (QMenu* menu : window->findChildren<QMenu*>()) {
            texts.append(menu->title());
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator()) {
                    texts.append(action->text());
                }
            }
        }
        return texts;
    }
};

// Both tables have the same contexts with the same keys, and no key twice in a table: the
// contexts share one name, so a key given twice would leave one of its texts unused.
TEST_F(Screenshots, TablesHoldTheSameKeys) {
    const auto english = contextKeys("en");
    const auto korean = contextKeys("ko");
    ASSERT_EQ(english.size(), korean.size());
    EXPECT_GE(english.size(), 2U);
    std::set<QString> all;
    for (std::size_t i = 0; i < english.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(english[i].empty());
        EXPECT_EQ(std::set<QString>(english[i].begin(), english[i].end()),
                  std::set<QString>(korean[i].begin(), korean[i].end()));
        for (const auto* table : {&english[i], &korean[i]}) {
            std::set<QString> seen;
            for (const QString& key : *table) {
                EXPECT_TRUE(seen.insert(key).second) << "twice in a context: " << key.toStdString();
            }
        }
        for (const QString& key : english[i]) {
            EXPECT_TRUE(all.insert(key).second) << "in two contexts: " << key.toStdString();
        }
    }
    EXPECT_TRUE(all.count("REMOTE_CONNECTION_MODE"));
    EXPECT_TRUE(all.count("Agent"));
}

// The families the application's font sets text in, run by run.
QStringList familiesOf(const QString& text) {
    QTextLayout layout(text, QGuiApplication::font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        families.append(run.rawFont().familyName());
    }
    return families;
}

// Hangul is set in the Korean interface's font whatever the language, and a backslash after it
// (as in a Windows path) in that font or in the one the language sets a lone backslash in:
// another Hangul font may draw that backslash as a won sign.
TEST_F(Screenshots, HangulIsSetInTheSameFontInEveryLanguage) {
    std::map<std::string, QStringList> hangul;
    for (const char* language : {"ko", "en"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(installLanguage(language));
        hangul[language] = familiesOf(QStringLiteral("메신저"));
        ASSERT_EQ(hangul[language].size(), 1) << hangul[language].join(", ").toStdString();
        const QStringList allowed{hangul[language].front(),
                                  familiesOf(QStringLiteral("\\")).value(0)};
        for (const QString& family : familiesOf(QStringLiteral("메신저\\messenger.exe"))) {
            EXPECT_TRUE(allowed.contains(family)) << family.toStdString();
        }
    }
    EXPECT_EQ(hangul["en"], hangul["ko"]);
    EXPECT_EQ(hangul["ko"].value(0), "Noto Sans CJK KR");
}

// The window after a failed start, in each language: the indicator stopped and one line,
// translated and whole, naming the server that was not reached.
TEST_F(Screenshots, FailedConnectionInEachLanguage) {
    server.stop();
    for (const char* language : {"en", "ko"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(installLanguage(language));
        openSizedMainWindow();
        post(viewer::kStartRemoteViewer, {{"titleKey", "4F7C-19A2"}});
        spinEventLoop();
        const QLabel* line = controller->waitingLabel();
        EXPECT_FALSE(controller->activityIndicator()->isAnimating());
        EXPECT_TRUE(controller->activityIndicator()->isHidden());
        EXPECT_TRUE(line->text().contains(QStringLiteral("127.0.0.1:%1").arg(rmsPort)))
            << line->text().toStdString();
        EXPECT_FALSE(line->text().startsWith("CONNECT_")) << line->text().toStdString();
        EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->width())
            << line->text().toStdString();
        save(window, QStringLiteral("viewer_failed_%1").arg(QLatin1String(language)));
        closeMainWindow();
    }
}

TEST_F(Screenshots, WaitingWindowAndMenusInEachLanguage) {
    const QRegularExpression hangul(QStringLiteral("[\\x{AC00}-\\x{D7A3}]"));
    const QRegularExpression key(QStringLiteral("^[A-Z][A-Z0-9_]+$"));
    for (const char* language : {"en", "ko"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(installLanguage(language));
        openSizedMainWindow();
        window->resize(960, 640);
        controller->keyCodeTextField()->setText("4F7C-19A2");
        spinEventLoop();
        save(window, QStringLiteral("viewer_waiting_%1").arg(QLatin1String(language)));

        for (const QString& text : shownTexts()) {
            EXPECT_FALSE(key.match(text).hasMatch()) << "untranslated: " << text.toStdString();
        }
        int index = 0;
        for (QAction* entry : window->findChild<viewer::ViewerMenuBar*>()->actions()) {
            QMenu* menu = entry->menu();
            ASSERT_NE(menu, nullptr);
            menu->popup(QPoint(0, 0));
            spinEventLoop();
            save(menu,
                 QStringLiteral("viewer_menu%1_%2").arg(index++).arg(QLatin1String(language)));
            if (QLatin1String(language) == "ko" && index > 1) {
                // Past the program's own menu, every menu title is Korean.
                EXPECT_TRUE(hangul.match(menu->title()).hasMatch()) << menu->title().toStdString();
            }
            menu->hide();
        }
        closeMainWindow();
    }
}

}  // namespace
}  // namespace velkor::test
