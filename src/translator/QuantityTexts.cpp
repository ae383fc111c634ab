#include "translator/StandardExpressionTranslator2.h"

#include "frame/NotImplemented.h"

namespace Halden::Qm::Standard {

System::String StandardExpressionTranslator2::GetDurationExpression(std::int64_t) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetNumberExpression(int) { throwNotImplemented(); }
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
System::String StandardExpressionTranslator2::GetNumberPairExpression(int, int) { throwNotImplemented(); }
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
System::String StandardExpressionTranslator2::GetTextNumberExpression(const System::String&, int) {
    throwNotImplemented();
}

} // namespace Halden::Qm::Standard
