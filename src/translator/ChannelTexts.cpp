#include "translator/StandardExpressionTranslator2.h"

#include "frame/NotImplemented.h"

namespace Halden::Qm::Standard {

System::String StandardExpressionTranslator2::GetChannelExpression(const ChannelInfo&) {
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
System::String StandardExpressionTranslator2::GetSelectionExpression(const int&) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetAlternateSelectionExpression(const int&) {
    throwNotImplemented();
}
System::String StandardExpressionTranslator2::GetSwitchExpression(int) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetCategoryExpression(int) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetStageExpression(int) { throwNotImplemented(); }

} // namespace Halden::Qm::Standard
