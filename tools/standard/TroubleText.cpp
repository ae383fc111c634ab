/*
 * Turns a trouble's severity and UI type into fixed lowercase names and prints them with its
 * caption and message, either as labelled lines or as one JSON object with the keys caption,
 * message, severity and uiType.
 */
#include "TroubleText.h"

#include <iostream>
#include <string>

#include "JsonText.h"

namespace Halden::Qm::Standard::Cli {

namespace {

const char* severityName(EndUserTroubleExpression::TroubleSeverity severity) {
    switch (severity) {
    case EndUserTroubleExpression::TroubleSeverityWarning:
        return "warning";
    case EndUserTroubleExpression::TroubleSeverityStop:
        return "stop";
    // Every severity other than warning and stop, information included, prints as information.
    default:
        return "information";
    }
}

const char* uiTypeName(EndUserTroubleExpression::TroubleUiType uiType) {
    switch (uiType) {
    case EndUserTroubleExpression::TroubleUiTypeNoUi:
        return "none";
    case EndUserTroubleExpression::TroubleUiTypeGuidance:
        return "guidance";
    // Every UI type other than no UI and guidance prints as dialog.
    default:
        return "dialog";
    }
}

} // namespace

void PrintTrouble(const EndUserTroubleExpression& trouble, bool json) {
    const std::string caption = trouble.GetCaption().ToUtf8();
    const std::string message = trouble.GetMessageW().ToUtf8();
    const char* severity = severityName(trouble.GetSeverity());
    const char* uiType = uiTypeName(trouble.GetUiType());
    if (json) {
        std::cout << "{\"caption\": " << JsonString(caption) << ", \"message\": " << JsonString(message)
                  << ", \"severity\": " << JsonString(severity) << ", \"uiType\": " << JsonString(uiType)
                  << "}\n";
    } else {
        // Each label is padded to ten characters so the values line up in one column.
        std::cout << "caption:  " << caption << "\nmessage:  " << message << "\nseverity: " << severity
                  << "\nuiType:   " << uiType << "\n";
    }
}

} // namespace Halden::Qm::Standard::Cli
