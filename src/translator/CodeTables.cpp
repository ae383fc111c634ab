#include "translator/StandardExpressionTranslator2.h"

#include "frame/NotImplemented.h"

namespace Halden::Qm::Standard {

System::String StandardExpressionTranslator2::GetLabelExpression(const int&) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetMediaFormatName(const int&) { throwNotImplemented(); }
System::String StandardExpressionTranslator2::GetCodecName(const int&) { throwNotImplemented(); }

} // namespace Halden::Qm::Standard
