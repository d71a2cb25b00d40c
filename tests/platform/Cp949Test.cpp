#include "platform/Cp949.h"

#include <gtest/gtest.h>

using velkor::platform::Cp949;

namespace {

const QChar kReplacement = QChar::ReplacementCharacter;

TEST(Cp949, DecodesValidAndReplacesInvalidBytes) {
    const struct {
        const char* what;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"ascii", "Printer jam", "Printer jam"},
        {"Korean", QByteArray("\xC7\xC1\xB8\xB0\xC5\xCD", 6), QString::fromUtf8("프린터")},
        {"mixed",
         QByteArray("A\xB0\xA1"
                    "B",
                    4),
         QString::fromUtf8("A가B")},
        {"invalid lead byte",
         QByteArray("\xFF"
                    "A",
                    2),
         QString(kReplacement) + "A"},
        {"lead byte cut off at the end", QByteArray("AB\xB0", 3), QString("AB") + kReplacement},
        {"lead byte followed by a control byte",
         QByteArray("\xB0\x01"
                    "C",
                    3),
         QString(kReplacement) + QChar(1) + "C"},
        {"empty", QByteArray(), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp949::decode(c.bytes), c.text) << c.what;
    }
}

TEST(Cp949, EncodesKoreanAndMarksWhatTheCodePageLacks) {
    EXPECT_EQ(Cp949::encode(QString::fromUtf8("네트워크 오류")),
              Cp949::encode(QString::fromUtf8("네트워크")) + " " +
                  Cp949::encode(QString::fromUtf8("오류")));
    EXPECT_EQ(Cp949::decode(Cp949::encode(QString::fromUtf8("원격 지원 1"))),
              QString::fromUtf8("원격 지원 1"));
    // One "?" per character, also for a character outside the basic plane.
    EXPECT_EQ(Cp949::encode(QString::fromUtf8("a😀bก")), QByteArray("a?b?"));
}

}  // namespace
