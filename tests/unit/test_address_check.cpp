// SPDX-License-Identifier: MIT
// CheckAddrCorrect and fn_checkAddrType: the message for every situation in
// both languages, which number is written, and the order of the checks.
#include "DriverFixture.h"
#include "test_address_messages.h"

#include <climits>
#include <iterator>

namespace {

// The address services need no COM_INFO: run them on a driver that has not
// been given one.
class AddrCheck : public ::testing::Test
{
protected:
    void SetUp() override { FreshDriver(); }
    void TearDown() override { FreshDriver(); }
};

constexpr qint32 kUntouched = 0x7EADBEEF;

struct CheckCase
{
    const char *kind;
    const char *text;  // UTF-8
    qint32 span;
    qint32 addrType;
    const Msg *msg;  // null: accepted
    bool written;
    qint32 number;  // when written
};

const CheckCase kCheckCases[] = {
    // "X"/"Y": octal, the bound is the largest index 511 itself.
    {"X", "777", 0, 0, nullptr, true, 511},
    {"X", "778", 0, 0, &kRangeOctal, true, -1},
    {"X", "1000", 0, 0, &kRangeOctal, true, 512},
    {"X", "777", 1, 0, &kRangeOctal, true, 511},
    {"X", "776", 1, 0, nullptr, true, 510},
    {"X", "0", 511, 0, nullptr, true, 0},
    {"X", "1", 511, 0, &kRangeOctal, true, 1},
    {"Y", "0", 0, 0, nullptr, true, 0},
    {"Y", "17", 0, 0, nullptr, true, 15},
    {"Y", "0777", 0, 0, nullptr, true, 511},
    {"Y", "9", 0, 0, &kRangeOctal, true, -1},
    // "M"/"D": the bound is 8999, so 9000 fails.
    {"M", "0", 0, 0, nullptr, true, 0},
    {"M", "8999", 0, 0, nullptr, true, 8999},
    {"M", "9000", 0, 0, &kRange8999, true, 9000},
    {"D", "8999", 0, 1, nullptr, true, 8999},
    {"D", "8999", 1, 1, &kRange8999, true, 8999},
    {"D", "0", 8999, 1, nullptr, true, 0},
    {"D", "1", 8999, 1, &kRange8999, true, 1},
    {"D", "0100", 0, 1, nullptr, true, 100},
    {"D", "-5", 0, 1, &kRange8999, true, -5},
    // A negative number fails whatever the span makes of it.
    {"D", "-5", 10, 1, &kRange8999, true, -5},
    {"D", "100", -100, 1, nullptr, true, 100},
    // number + span is not allowed to wrap round to a small value.
    {"D", "8999", INT_MAX, 1, &kRange8999, true, 8999},
    {"D", "abc", 0, 1, &kRange8999, true, -1},
    // "SM"/"SD": shifted by 9000, bound 256 (one past the largest index).
    {"SM", "9000", 0, 0, nullptr, true, 0},
    {"SM", "9255", 0, 0, nullptr, true, 255},
    {"SM", "9256", 0, 0, nullptr, true, 256},
    {"SM", "9257", 0, 0, &kRange9000, true, 257},
    {"SM", "8999", 0, 0, &kRange9000, true, -1},
    {"SM", "100", 0, 0, &kRange9000, true, -8900},
    {"SD", "9256", 0, 1, nullptr, true, 256},
    {"SD", "9255", 2, 1, &kRange9000, true, 255},
    {"SD", "abc", 0, 1, &kRange9000, true, -9001},
    // "S": bound 1000.
    {"S", "1000", 0, 0, nullptr, true, 1000},
    {"S", "1001", 0, 0, &kRange999, true, 1001},
    {"S", "999", 1, 0, nullptr, true, 999},
    // "T", "C", "TV": bound 256.
    {"T", "256", 0, 0, nullptr, true, 256},
    {"T", "257", 0, 0, &kRange255, true, 257},
    {"C", "256", 0, 0, nullptr, true, 256},
    {"C", "255", 2, 0, &kRange255, true, 255},
    {"TV", "256", 0, 1, nullptr, true, 256},
    {"TV", "257", 0, 1, &kRange255, true, 257},
    // "CV": bound 200.
    {"CV", "200", 0, 1, nullptr, true, 200},
    {"CV", "201", 0, 1, &kRange199, true, 201},
    // "32CV": shifted by 200, bound 56.
    {"32CV", "200", 0, 1, nullptr, true, 0},
    {"32CV", "256", 0, 1, nullptr, true, 56},
    {"32CV", "257", 0, 1, &kRange200, true, 57},
    {"32CV", "199", 0, 1, &kRange200, true, -1},
    {"32CV", "x", 0, 1, &kRange200, true, -201},
    // The type check comes first of all, and stops before the number.
    {"D", "100", 0, 0, &kTypeMismatch, false, 0},
    {"D", "", 0, 0, &kTypeMismatch, false, 0},
    {"D", "1 0", 0, 0, &kTypeMismatch, false, 0},
    {"X", "777", 0, 1, &kTypeMismatch, false, 0},
    {"M", "9000", 0, 1, &kTypeMismatch, false, 0},
    {"D", "1", 0, 2, &kTypeMismatch, false, 0},
    {"X", "1", 0, -1, &kTypeMismatch, false, 0},
    // Then the empty text, then the space, both before the kind is known.
    {"D", "", 0, 1, &kEmptyText, false, 0},
    {"32CV", "", 0, 1, &kEmptyText, false, 0},
    {"Q", "", 0, 1, &kEmptyText, false, 0},
    {"D", "1 0", 0, 1, &kSpaceText, false, 0},
    {"D", " ", 0, 1, &kSpaceText, false, 0},
    {"X", "17 ", 0, 0, &kSpaceText, false, 0},
    {"Q", "1 2", 0, 1, &kSpaceText, false, 0},
    // Only U+0020 is refused; other white space goes on to the conversion,
    // which skips it.
    {"D", "\t10", 0, 1, nullptr, true, 10},
    {"D", "1\t0", 0, 1, &kRange8999, true, -1},
    // Texts that are no kind: word type, number written, then the message.
    {"Q", "12", 0, 1, &kUnknownKind, true, 12},
    {"Q", "12", 0, 0, &kTypeMismatch, false, 0},
    {"x", "12", 0, 0, &kTypeMismatch, false, 0},
    {"x", "12", 0, 1, &kUnknownKind, true, 12},
    {"d", "12", 0, 1, &kUnknownKind, true, 12},
    {"D_bit", "17", 0, 1, &kUnknownKind, true, 17},
    {"", "5", 0, 1, &kUnknownKind, true, 5},
    {" D", "5", 0, 1, &kUnknownKind, true, 5},
};

TEST_F(AddrCheck, MessagesNumbersAndOrderOfChecks)
{
    for (const CheckCase &c : kCheckCases) {
        for (int language : kLanguages) {
            SCOPED_TRACE(testing::Message() << "kind '" << c.kind << "' text '" << c.text << "' span " << c.span
                                            << " type " << c.addrType << " language " << language);
            qint32 number = kUntouched;
            const QString result = CheckAddrCorrect(QString::fromUtf8(c.kind), QString::fromUtf8(c.text), &number,
                                                    c.span, language, c.addrType);
            EXPECT_EQ(result, InLanguage(c.msg, language));
            EXPECT_EQ(number, c.written ? c.number : kUntouched);
        }
    }
}

TEST_F(AddrCheck, NoNumberPointerStillGivesTheMessage)
{
    EXPECT_EQ(CheckAddrCorrect(QStringLiteral("D"), QStringLiteral("100"), nullptr, 0, 1, 1), QString());
    EXPECT_EQ(CheckAddrCorrect(QStringLiteral("D"), QStringLiteral("9000"), nullptr, 0, 1, 1),
              QString::fromUtf8(kRange8999.en));
    EXPECT_EQ(CheckAddrCorrect(QStringLiteral("Q"), QStringLiteral("1"), nullptr, 0, 0, 1),
              QString::fromUtf8(kUnknownKind.zh));
}

// fn_checkAddrType: exactly the seven upper-case bit kinds are bit
// addresses (type 0); every other text is a word address (type 1); other
// types fit nothing.
TEST_F(AddrCheck, TypeCheckOfEveryKindText)
{
    const char *bitKinds[] = {"X", "Y", "M", "SM", "S", "T", "C"};
    const char *wordKinds[] = {"D", "SD", "TV", "CV", "32CV", "Q", "x", "m", "sm", "D_bit", "", " X", "X "};
    struct Group
    {
        const char *const *kinds;
        size_t n;
        int fitting;
    };
    const Group groups[] = {{bitKinds, std::size(bitKinds), 0}, {wordKinds, std::size(wordKinds), 1}};
    const QString before = QStringLiteral("earlier text");
    for (const Group &g : groups) {
        for (size_t k = 0; k < g.n; ++k) {
            for (int type : {0, 1, 2, -1}) {
                for (int language : kLanguages) {
                    SCOPED_TRACE(testing::Message()
                                 << "kind '" << g.kinds[k] << "' type " << type << " language " << language);
                    QString message = before;
                    const qint32 r = fn_checkAddrType(message, QString::fromUtf8(g.kinds[k]), language, type);
                    if (type == g.fitting) {
                        EXPECT_EQ(r, 1);
                        EXPECT_EQ(message, before);
                    } else {
                        EXPECT_EQ(r, -2);
                        const QString text = InLanguage(&kTypeMismatch, language);
                        EXPECT_EQ(message, text.isEmpty() ? before : text);
                    }
                }
            }
        }
    }
}

}  // namespace
