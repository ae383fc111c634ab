/*
 * Declares the translator interface that turns dates, times, durations, counts, byte sizes, bit
 * rates, channels, troubles and station-and-program lines into text a user sees. Callers get an
 * object from CreateStandardExpressionTranslator and hand it back to
 * DestroyStandardExpressionTranslator. The number after each operation marks its slot in the
 * virtual table, so the declaration order is part of the binary interface.
 */
#pragma once

#include <cstdint>

#include "Standard/EndUserTroubleExpression.h"
#include "Standard/TranslatorTypes.h"
#include "Standard/TroubleCodes.h"
#include "System/DateTime.h"
#include "System/Exception.h"
#include "System/Export.h"
#include "System/String.h"
#include "System/Win32/Types.h"

namespace Halden::Qm::Standard {

// Values turned into the words and numbers a user sees. The order of the
// operations is binding. Objects come from CreateStandardExpressionTranslator
// and go back to DestroyStandardExpressionTranslator.
class HALDEN_QM_EXPORT IStandardExpressionTranslator {
public:
    using String = System::String;

    // Slots count from 0 in declaration order. Moving an operation, or inserting one, renumbers
    // every slot after it and breaks callers built against this order.
    virtual String GetDateExpression(int year, int month, int day, bool withDayOfWeek, int dayOfWeek,
                                     bool alternateForm) = 0;                          // 0
    virtual String GetDateHourExpression(int year, int month, int day, int hour) = 0;  // 1
    virtual String GetDayOfWeekName(int dayOfWeek, int reserved, bool fullName) = 0;   // 2
    virtual String GetTimeExpression(int hour, int minute, int second) = 0;            // 3
    virtual String GetTimeWithSecondsExpression(int hour, int minute, int second) = 0; // 4
    virtual String GetDurationExpression(std::int64_t seconds) = 0;                    // 5
    virtual String GetNumberExpression(int value) = 0;                                 // 6
    // DateTime does no validation, so start and end arrive exactly as the caller built them.
    virtual String GetScheduleExpression(const System::DateTime& start,
                                         const System::DateTime& end) = 0;    // 7
    virtual String GetCountExpression(int count) = 0;                         // 8
    virtual String GetHourMinuteDurationExpression(std::int64_t seconds) = 0; // 9
    virtual String GetClockDurationExpression(std::int64_t seconds) = 0;      // 10
    virtual String GetShortClockDurationExpression(std::int64_t seconds) = 0; // 11
    virtual String GetTodayFileName() = 0;                                    // 12
    virtual String GetNumberPairExpression(int first, int second) = 0;        // 13
    virtual String GetChannelExpression(const ChannelInfo& channel) = 0;      // 14
    virtual String GetQuotedTextExpression(String text) = 0;                  // 15
    virtual String GetNumberTextExpression(int value) = 0;                    // 16
    virtual String GetByteSizeExpression(std::uint64_t bytes) = 0;            // 17
    virtual String GetBitRateExpression(std::uint64_t rate, int unit) = 0;    // 18
    virtual String GetBitRateClassExpression(std::uint64_t rate) = 0;         // 19
    virtual String GetBitRateClassDetailExpression(std::uint64_t rate) = 0;   // 20
    virtual String GetApplicationDisplayName(int application) = 0;            // 21
    virtual String GetApplicationCaption(int application) = 0;                // 22
    virtual String GetApplicationKeyName(int application) = 0;                // 23
    virtual String GetApplicationIdName(int application) = 0;                 // 24
    virtual String GetNoticeExpression(int kind, bool flag) = 0;              // 25
    virtual String GetLevelExpression(int level) = 0;                         // 26
    virtual String GetCommandLineSuffix(int kind) = 0;                        // 27
    // Both trouble operations return EndUserTroubleExpression by value. Its constructor writes the
    // trouble to the error-information log and its copies do not, so copying the result into the
    // caller's variable adds no second log entry.
    virtual EndUserTroubleExpression
    GetTroubleExpressionFromException(const System::Exception& error) = 0; // 28
    virtual EndUserTroubleExpression GetTroubleExpression(TroubleCode code, TroubleContext context,
                                                          int detail1, int detail2) = 0; // 29
    virtual String GetUnknownChannelNameFormat() = 0;                                    // 30
    virtual String GetProgramStartExpression(const System::DateTime& start,
                                             const ChannelInfo& channel) = 0; // 31
    virtual String GetSelectionExpression(const int& value) = 0;              // 32
    virtual String GetAlternateSelectionExpression(const int& value) = 0;     // 33
    virtual String GetSwitchExpression(int value) = 0;                        // 34
    virtual String GetCategoryExpression(int value) = 0;                      // 35
    virtual String GetStageExpression(int value) = 0;                         // 36
    virtual String GetLabelExpression(const int& code) = 0;                   // 37
    virtual String GetMediaFormatName(const int& code) = 0;                   // 38
    virtual String GetCodecName(const int& code) = 0;                         // 39
    // Compose and Parse report through an HRESULT and hand back their result in a reference
    // parameter. Parse takes its text by value, so the caller's string is never changed by it.
    virtual System::Win32::HRESULT ComposeStationProgramText(const StationProgram& program,
                                                             String& text) = 0; // 40
    virtual System::Win32::HRESULT ParseStationProgramText(StationProgram& program,
                                                           String text) = 0;   // 41
    virtual String GetTextNumberExpression(const String& text, int value) = 0; // 42

protected:
    // The destructor comes last in the table. Because it is protected, code that holds only this
    // interface cannot delete the object and must return it to
    // DestroyStandardExpressionTranslator.
    virtual ~IStandardExpressionTranslator(); // 43
};

HALDEN_QM_EXPORT IStandardExpressionTranslator* CreateStandardExpressionTranslator();
// The pointer is taken by reference, so the function can change the caller's own variable rather
// than a copy.
HALDEN_QM_EXPORT void DestroyStandardExpressionTranslator(IStandardExpressionTranslator*& translator);

} // namespace Halden::Qm::Standard
