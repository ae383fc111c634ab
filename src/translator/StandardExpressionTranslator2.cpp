/*
 * Builds trouble expressions for the translator. Both methods end in the EndUserTroubleExpression
 * constructor, which translates and records the trouble while it is being built.
 */
#include "translator/StandardExpressionTranslator2.h"

namespace Halden::Qm::Standard {

StandardExpressionTranslator2::~StandardExpressionTranslator2() = default;

EndUserTroubleExpression
StandardExpressionTranslator2::GetTroubleExpressionFromException(const System::Exception& error) {
    // The exception's code and context are cast to the trouble enums, and its throw file number
    // and throw line become detail1 and detail2.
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
