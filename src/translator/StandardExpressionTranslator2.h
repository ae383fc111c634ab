/*
 * Declares the translator that turns dates, times, quantities, channels, troubles and
 * station-program lines into display texts. Every member overrides IStandardExpressionTranslator,
 * and the class is final. It has no data members, so calls share no state through the object.
 * Quantity texts fill string-table templates, the trouble methods each build an
 * EndUserTroubleExpression, and the station-program pair wraps the StationText format with result
 * codes.
 */
#pragma once

#include "Standard/IStandardExpressionTranslator.h"

namespace Halden::Qm::Standard {

// The one implementation of IStandardExpressionTranslator. Stateless.
class StandardExpressionTranslator2 final : public IStandardExpressionTranslator {
public:
    String GetDateExpression(int year, int month, int day, bool withDayOfWeek, int dayOfWeek,
                             bool alternateForm) override;
    String GetDateHourExpression(int year, int month, int day, int hour) override;
    String GetDayOfWeekName(int dayOfWeek, int reserved, bool fullName) override;
    String GetTimeExpression(int hour, int minute, int second) override;
    String GetTimeWithSecondsExpression(int hour, int minute, int second) override;
    // Takes signed seconds; a negative length shows one locale sign in front of the magnitudes of
    // hours, minutes and seconds.
    String GetDurationExpression(std::int64_t seconds) override;
    String GetNumberExpression(int value) override;
    String GetScheduleExpression(const System::DateTime& start, const System::DateTime& end) override;
    String GetCountExpression(int count) override;
    String GetHourMinuteDurationExpression(std::int64_t seconds) override;
    // Hours, minutes and seconds pass as their low 16 bits, so an hour count above 65535 wraps.
    String GetClockDurationExpression(std::int64_t seconds) override;
    String GetShortClockDurationExpression(std::int64_t seconds) override;
    String GetTodayFileName() override;
    String GetNumberPairExpression(int first, int second) override;
    String GetChannelExpression(const ChannelInfo& channel) override;
    String GetQuotedTextExpression(String text) override;
    String GetNumberTextExpression(int value) override;
    // Uses 1024-based steps, with whole kilobytes but fractional megabytes and gigabytes.
    String GetByteSizeExpression(std::uint64_t bytes) override;
    // unit 0 picks a scale from the rate, 1 to 3 force one, and any other value yields an empty
    // text.
    String GetBitRateExpression(std::uint64_t rate, int unit) override;
    String GetBitRateClassExpression(std::uint64_t rate) override;
    // Same bands as GetBitRateClassExpression, with the low band split again at 2 million.
    String GetBitRateClassDetailExpression(std::uint64_t rate) override;
    String GetApplicationDisplayName(int application) override;
    String GetApplicationCaption(int application) override;
    String GetApplicationKeyName(int application) override;
    String GetApplicationIdName(int application) override;
    String GetNoticeExpression(int kind, bool flag) override;
    String GetLevelExpression(int level) override;
    String GetCommandLineSuffix(int kind) override;
    // Forwards the exception's code, context, throw file and throw line to GetTroubleExpression.
    EndUserTroubleExpression GetTroubleExpressionFromException(const System::Exception& error) override;
    EndUserTroubleExpression GetTroubleExpression(TroubleCode code, TroubleContext context, int detail1,
                                                  int detail2) override;
    String GetUnknownChannelNameFormat() override;
    String GetProgramStartExpression(const System::DateTime& start, const ChannelInfo& channel) override;
    String GetSelectionExpression(const int& value) override;
    String GetAlternateSelectionExpression(const int& value) override;
    String GetSwitchExpression(int value) override;
    String GetCategoryExpression(int value) override;
    String GetStageExpression(int value) override;
    String GetLabelExpression(const int& code) override;
    String GetMediaFormatName(const int& code) override;
    String GetCodecName(const int& code) override;
    // Reports failure as E_FAIL rather than throwing; text is assigned only on success.
    System::Win32::HRESULT ComposeStationProgramText(const StationProgram& program, String& text) override;
    // Fields absent from text leave their members of program unchanged; any throw becomes E_FAIL.
    System::Win32::HRESULT ParseStationProgramText(StationProgram& program, String text) override;
    String GetTextNumberExpression(const String& text, int value) override;

    ~StandardExpressionTranslator2() override;
};

} // namespace Halden::Qm::Standard
