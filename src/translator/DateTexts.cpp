#include "translator/StandardExpressionTranslator2.h"

#include "frame/NotImplemented.h"

namespace Halden::Qm::Standard {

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
System::String StandardExpressionTranslator2::GetScheduleExpression(const System::DateTime&,
                                                                    const System::DateTime&) {
    throwNotImplemented();
}
System::String StandardExpressionTranslator2::GetTodayFileName() { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetProgramStartExpression(const System::DateTime&,
                                                                        const ChannelInfo&) {
    throwNotImplemented();
}

} // namespace Halden::Qm::Standard
