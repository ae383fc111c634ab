/*
 * Checks the end-user trouble object, built from a code, a context and two details, against a test
 * string table in which every text is its own identifier, so each expected string names the
 * identifier that was read. The tests cover captions and messages, the detail format, the severity
 * and UI-type letters, copies, and the case where no string module is loaded.
 */
#include <gtest/gtest.h>

#include "Standard/EndUserTroubleExpression.h"
#include "support/TestPrefix.h"
#include "support/TestStrings.h"

namespace {

using namespace Halden::Qm;
using Standard::EndUserTroubleExpression;
using Standard::TroubleCode;
using Standard::TroubleContext;
using Trouble = EndUserTroubleExpression;

// Takes the context before the code, the reverse of the constructor's order, and casts plain ints
// so that tests can write bare numbers.
Trouble make(int context, int code, int detail1 = 0, int detail2 = 0) {
    return Trouble(static_cast<TroubleCode>(code), static_cast<TroubleContext>(context), detail1, detail2);
}

class TroubleExpression : public Testing::PrefixTest {
protected:
    Testing::TestStrings m_strings;
};

TEST_F(TroubleExpression, TextsComeFromTheEntrysIdentifiers) {
    const Trouble trouble = make(3, 2003);
    EXPECT_EQ(trouble.GetCaption(), u"13004");
    EXPECT_EQ(trouble.GetMessageW(), u"13007");
}

TEST_F(TroubleExpression, DetailedMessageTakesItsArgumentsInOrder) {
    // Detail format "%s|%s|%d|%d|%d|%d": message, version code (none yet),
    // code, context, detail 1, detail 2.
    EXPECT_EQ(make(8, 2000, -4, 99).GetMessageW(), u"10005||2000|8|-4|99");
    // Context 12 has no entry for code 1, so the common entry answers: base 10012 in layout B
    // gives message 10013, and the entry's detail flag appends the numbers.
    EXPECT_EQ(make(12, 1, 5, 6).GetMessageW(), u"10013||1|12|5|6");
}

TEST_F(TroubleExpression, LettersAreReadIgnoringCase) {
    const Trouble upperStop = make(7, 2500); // severity "X", UI type "g"
    EXPECT_EQ(upperStop.GetSeverity(), Trouble::TroubleSeverityStop);
    EXPECT_EQ(upperStop.GetUiType(), Trouble::TroubleUiTypeGuidance);
    const Trouble warningNoUi = make(15, 901); // severity "!", UI type "n"
    EXPECT_EQ(warningNoUi.GetSeverity(), Trouble::TroubleSeverityWarning);
    EXPECT_EQ(warningNoUi.GetUiType(), Trouble::TroubleUiTypeNoUi);
    // Texts that are no letter: information and dialog.
    const Trouble other = make(3, 2003);
    EXPECT_EQ(other.GetSeverity(), Trouble::TroubleSeverityInformation);
    EXPECT_EQ(other.GetUiType(), Trouble::TroubleUiTypeDialog);
}

TEST_F(TroubleExpression, DashEntriesHaveNoText) {
    const Trouble trouble = make(8, 206);
    EXPECT_EQ(trouble.GetCaption(), u"");
    EXPECT_EQ(trouble.GetMessageW(), u"");
}

TEST_F(TroubleExpression, CopiesKeepEveryField) {
    const Trouble original = make(7, 2500);
    // Starts from a different entry so that the assignment has to overwrite every field.
    Trouble copy = make(0, 0);
    copy = original;
    const Trouble constructed(original);
    for (const Trouble* t : std::initializer_list<const Trouble*>{&copy, &constructed}) {
        EXPECT_EQ(t->GetCaption(), original.GetCaption());
        EXPECT_EQ(t->GetMessageW(), original.GetMessageW());
        EXPECT_EQ(t->GetSeverity(), Trouble::TroubleSeverityStop);
        EXPECT_EQ(t->GetUiType(), Trouble::TroubleUiTypeGuidance);
    }
}

TEST(TroubleExpressionWithoutStrings, TextsAreEmptyWhenNoModuleIsLoaded) {
    Testing::TestPrefix prefix;
    Testing::NoStrings none;
    // Code 2000 has no entry in context 8, so this is the detailed fallback; without strings even
    // the fallback gives empty texts and the default severity and UI type.
    const Trouble trouble = make(8, 2000, 1, 2);
    EXPECT_EQ(trouble.GetCaption(), u"");
    EXPECT_EQ(trouble.GetMessageW(), u"");
    EXPECT_EQ(trouble.GetSeverity(), Trouble::TroubleSeverityInformation);
    EXPECT_EQ(trouble.GetUiType(), Trouble::TroubleUiTypeDialog);
}

} // namespace
