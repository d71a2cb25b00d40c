#include "StringTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTranslator>

#include <optional>

#include <memory>

namespace velkor::platform {

const char* const StringTable::kContext = "Velkor";

namespace {

constexpr char kResourceFolder[] = ":/i18n";
constexpr char kBundleFolder[] = "translations";

// Korean texts are set in a font whose Latin full stops read as full stops at small sizes (some
// Hangul fonts draw them like commas, which turns addresses such as 198.51.100.7 into commas).
constexpr char kKoreanFontFamily[] = "Noto Sans CJK KR";

std::unique_ptr<QTranslator>& installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

bool loadTable(QTranslator& translator, const QString& application, const QString& language) {
    const QString name = application + u'_' + language;
    const QString besideProgram =
        QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kBundleFolder));
    return translator.load(name, QLatin1String(kResourceFolder)) ||
           translator.load(name, besideProgram);
}

// The application's font for a language: the Korean family first for Korean, the font the
// application started with otherwise, with the Korean family behind it for Hangul. Hangul is
// then set in the same font in every language: a Hangul font the desktop would pick instead
// may draw the backslash after Hangul (a path such as ...\메신저\app.exe) as a won sign.
void preferFontFor(const QString& language) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    static std::optional<QFont> startFont;
    if (!startFont) {
        startFont = QGuiApplication::font();
    }
    QFont font = *startFont;
    QStringList families = font.families();
    if (language == QLatin1String("ko")) {
        families.prepend(QLatin1String(kKoreanFontFamily));
    } else {
        // The start font by the family it resolved to: a generic name ("Sans Serif") is no
        // family of its own, and the list would pass on to the Korean one for Latin text too.
        families.prepend(QFontInfo(font).family());
        families.append(QLatin1String(kKoreanFontFamily));
    }
    font.setFamilies(families);
    QGuiApplication::setFont(font);
}

}  // namespace

bool StringTable::install(const QString& application, const QLocale& locale) {
    uninstall();
    auto translator = std::make_unique<QTranslator>();
    const QString language = QLocale::languageToCode(locale.language());
    if (!loadTable(*translator, application, language) &&
        !loadTable(*translator, application, QStringLiteral("en"))) {
        return false;
    }
    QCoreApplication::installTranslator(translator.get());
    installed() = std::move(translator);
    preferFontFor(language);
    return true;
}

void StringTable::uninstall() {
    if (installed()) {
        QCoreApplication::removeTranslator(installed().get());
        installed().reset();
    }
}

QString tr(const char* key) {
    return QCoreApplication::translate(StringTable::kContext, key);
}

QString tr(const QString& key) {
    const QByteArray utf8 = key.toUtf8();
    return QCoreApplication::translate(StringTable::kContext, utf8.constData());
}

QString trFormat(const char* key, const QStringList& args) {
    // One pass, so an argument holding "%2" is never taken for a placeholder.
    const QString format = tr(key);
    QString text;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) == u'%' && i + 1 < format.size() && format.at(i + 1).isDigit()) {
            const int index = format.at(i + 1).digitValue();
            if (index >= 1 && index <= args.size()) {
                text += args.at(index - 1);
                ++i;
                continue;
            }
        }
        text += format.at(i);
    }
    return text;
}

}  // namespace velkor::platform
