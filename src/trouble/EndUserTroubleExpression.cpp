/*
 * Builds the end-user form of a trouble from its context and code. The constructor looks up the
 * table's resource ids, loads the caption, message, severity letter and UI-type letter, and then
 * writes a detailed message to the error log. The getters map the stored letters back to enums
 * while ignoring case, and unknown letters fall back to information severity and dialog UI.
 * GetMessageW wraps the message in a template with the version, code, context and both details
 * when the table entry is detailed.
 */
#include "Standard/EndUserTroubleExpression.h"

#include <array>

#include "Standard/IStandardUtility.h"
#include "System/Exception.h"
#include "frame/LoadResourceString.h"
#include "frame/TemplateFormat.h"
#include "frame/UtilityForOneCall.h"
#include "trouble/TroubleTable.h"

namespace Halden::Qm::Standard {

namespace {

// The template takes six arguments in order: message, version code, code, context, detail1 and
// detail2.
constexpr unsigned int kDetailFormatId = 10000;
// Caps the length of the composed detailed message.
constexpr std::size_t kMaxMessageLength = 4095;
// Passed with kLogName to RecordErrorInfo as its line limit.
constexpr std::uint32_t kLogLineLimit = 30;
constexpr const char16_t* kLogName = u"ErrorInfo";

} // namespace

// The letters are compared with the loaded severity and UI-type texts while ignoring case.
const System::String EndUserTroubleExpression::m_troubleUiTypeNoUi(u"N");
const System::String EndUserTroubleExpression::m_troubleUiTypeGuidane(u"G");
const System::String EndUserTroubleExpression::m_troubleUiTypeDialog(u"D");
const System::String EndUserTroubleExpression::m_troubleSeverityInformation(u"i");
const System::String EndUserTroubleExpression::m_troubleSeverityWarning(u"!");
const System::String EndUserTroubleExpression::m_troubleSeverityStop(u"x");
// A resource whose text is exactly this dash counts as having no text.
const System::String EndUserTroubleExpression::m_noData(u"-");

EndUserTroubleExpression::EndUserTroubleExpression(TroubleCode code, TroubleContext context, int detail1,
                                                   int detail2)
    : m_context(context), m_code(code), m_detail1(detail1), m_detail2(detail2) {
    // Translation first: the recorded line is made of the translated texts.
    translateTroubleExpression();
    recordErrorInfo();
}

EndUserTroubleExpression::EndUserTroubleExpression(const EndUserTroubleExpression& other) = default;
EndUserTroubleExpression&
EndUserTroubleExpression::operator=(const EndUserTroubleExpression& other) = default;
EndUserTroubleExpression::~EndUserTroubleExpression() = default;

System::String EndUserTroubleExpression::GetCaption() const { return m_caption; }

// A message that is not detailed is returned as loaded, without the template.
System::String EndUserTroubleExpression::GetMessageW() const {
    System::String version;
    getApplicationVersion(version);
    if (!m_isDetailed) {
        return m_message;
    }
    const System::String format = loadString(kDetailFormatId);
    const std::array<TemplateArgument, 6> arguments{
        m_message.View(),
        version.View(),
        static_cast<std::int64_t>(m_code),
        static_cast<std::int64_t>(m_context),
        static_cast<std::int64_t>(m_detail1),
        static_cast<std::int64_t>(m_detail2),
    };
    return FormatTemplate(format.View(), arguments, kMaxMessageLength);
}

EndUserTroubleExpression::TroubleSeverity EndUserTroubleExpression::GetSeverity() const {
    if (System::String::Compare(m_severity, m_troubleSeverityInformation, true) == 0) {
        return TroubleSeverityInformation;
    }
    if (System::String::Compare(m_severity, m_troubleSeverityWarning, true) == 0) {
        return TroubleSeverityWarning;
    }
    if (System::String::Compare(m_severity, m_troubleSeverityStop, true) == 0) {
        return TroubleSeverityStop;
    }
    // Unknown or empty severity text counts as information.
    return TroubleSeverityInformation;
}

EndUserTroubleExpression::TroubleUiType EndUserTroubleExpression::GetUiType() const {
    if (System::String::Compare(m_uiType, m_troubleUiTypeNoUi, true) == 0) {
        return TroubleUiTypeNoUi;
    }
    if (System::String::Compare(m_uiType, m_troubleUiTypeGuidane, true) == 0) {
        return TroubleUiTypeGuidance;
    }
    // Any UI-type text other than the two letters above, the empty text included, means a dialog.
    return TroubleUiTypeDialog;
}

System::String EndUserTroubleExpression::loadString(unsigned int id) const {
    System::String text;
    // A failed load and the no-data dash both become an empty string, so callers never see the
    // placeholder.
    if (!tryLoadResourceString(id, text) || text.Equals(m_noData)) {
        return System::String();
    }
    return text;
}

void EndUserTroubleExpression::getApplicationVersion(System::String& out) const {
    try {
        System::String version;
        {
            // The inner block ends the utility's lifetime before the version is cut down.
            UtilityForOneCall utility;
            if (utility) {
                utility->GetVersionString(version);
            }
        }
        // "1.2.34.5678" -> "1234"
        if (version.GetLength() >= 6) {
            const std::u16string_view v = version.View();
            const char16_t code[] = {v[0], v[2], v[4], v[5], u'\0'};
            out = System::String(code);
        }
    } catch (const System::Exception&) {
        // No version: the message shows an empty version code.
    }
}

bool EndUserTroubleExpression::isErrorInfoRecordingAvailable() const { return true; }

void EndUserTroubleExpression::translateTroubleExpression() {
    // Fills every text field from the table entry for this context and code; unloadable ids leave
    // empty texts.
    const TroubleTexts texts = LookupTroubleTexts(m_context, m_code);
    m_caption = loadString(texts.caption);
    m_message = loadString(texts.message);
    m_severity = loadString(texts.severity);
    m_uiType = loadString(texts.uiType);
    m_isDetailed = texts.detailed;
}

void EndUserTroubleExpression::recordErrorInfo() {
    if (!isErrorInfoRecordingAvailable()) {
        return;
    }
    try {
        UtilityForOneCall utility;
        if (!utility) {
            return;
        }
        // The log always gets the detailed composition, whatever the table says.
        const bool wasDetailed = m_isDetailed;
        // The flag is put back on both paths, so later GetMessageW calls follow the table's choice
        // again.
        m_isDetailed = true;
        System::String message;
        try {
            message = GetMessageW();
        } catch (...) {
            m_isDetailed = wasDetailed;
            throw;
        }
        m_isDetailed = wasDetailed;
        utility->RecordErrorInfo(message, kLogLineLimit, System::String(kLogName));
    } catch (const System::Exception&) {
        // Recording problems never reach the reporter of the trouble.
    }
}

} // namespace Halden::Qm::Standard
