#include "translator/StandardExpressionTranslator2.h"

#include "frame/NotImplemented.h"

namespace Halden::Qm::Standard {

StandardExpressionTranslator2::~StandardExpressionTranslator2() = default;

System::String StandardExpressionTranslator2::GetDateExpression(int, int, int, bool, int, bool) {
    throwNotImplemented();
}
System::String StandardExpressionTranslator2::GetDateHourExpression(int, int, int, int) {
    throwNotImplemented();
}
System::String StandardExpressionTranslator2::GetDayOfWeekName(int, int, bool) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetTimeExpression(int, int, int) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetTimeWithSecondsExpression(int, int, int) {
    throwNotImplemented();
}
System::String StandardExpressionTranslator2::GetDurationExpression(std::int64_t) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetNumberExpression(int) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetScheduleExpression(const System::DateTime&,
                                                                    const System::DateTime&) {
    throwNotImplemented();
}
System::String StandardExpressionTranslator2::GetCountExpression(int) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetHourMinuteDurationExpression(std::int64_t) {
    throwNotImplemented();
}
System::String StandardExpressionTranslator2::GetClockDurationExpression(std::int64_t) {
    throwNotImplemented();
}
System::String StandardExpressionTranslator2::GetShortClockDurationExpression(std::int64_t) {
    throwNotImplemented();
}
System::String StandardExpressionTranslator2::GetTodayFileName() { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetNumberPairExpression(int, int) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetChannelExpression(const ChannelInfo&) {
    throwNotImplemented();
}
System::String StandardExpressionTranslator2::GetQuotedTextExpression(System::String) {
    throwNotImplemented();
}
System::String StandardExpressionTranslator2::GetNumberTextExpression(int) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetByteSizeExpression(std::uint64_t) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetBitRateExpression(std::uint64_t, int) {
    throwNotImplemented();
}
System::String StandardExpressionTranslator2::GetBitRateClassExpression(std::uint64_t) {
    throwNotImplemented();
}
System::String StandardExpressionTranslator2::GetBitRateClassDetailExpression(std::uint64_t) {
    throwNotImplemented();
}
System::String StandardExpressionTranslator2::GetApplicationDisplayName(int) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetApplicationCaption(int) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetApplicationKeyName(int) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetApplicationIdName(int) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetNoticeExpression(int, bool) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetLevelExpression(int) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetCommandLineSuffix(int) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetUnknownChannelNameFormat() { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetProgramStartExpression(const System::DateTime&,
                                                                        const ChannelInfo&) {
    throwNotImplemented();
}
System::String StandardExpressionTranslator2::GetSelectionExpression(const int&) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetAlternateSelectionExpression(const int&) {
    throwNotImplemented();
}
System::String StandardExpressionTranslator2::GetSwitchExpression(int) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetCategoryExpression(int) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetStageExpression(int) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetLabelExpression(const int&) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetMediaFormatName(const int&) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetCodecName(const int&) { throwNotImplemented(); }
System::Win32::HRESULT StandardExpressionTranslator2::ComposeStationProgramText(const StationProgram&,
                                                                                System::String&) {
    throwNotImplemented();
}
System::Win32::HRESULT StandardExpressionTranslator2::ParseStationProgramText(StationProgram&,
                                                                              System::String) {
    throwNotImplemented();
}
System::String StandardExpressionTranslator2::GetTextNumberExpression(const System::String&, int) {
    throwNotImplemented();
}

EndUserTroubleExpression
StandardExpressionTranslator2::GetTroubleExpressionFromException(const System::Exception& error) {
    return GetTroubleExpression(static_cast<TroubleCode>(error.GetCode()),
                                static_cast<TroubleContext>(error.GetContext()), error.GetThrowFileNo(),
                                error.GetThrowLine());
}

EndUserTroubleExpression StandardExpressionTranslator2::GetTroubleExpression(TroubleCode code,
                                                                             TroubleContext context,
                                                                             int detail1, int detail2) {
    return EndUserTroubleExpression(code, context, detail1, detail2);
}

} // namespace Halden::Qm::Standard
