#pragma once

#include "Standard/TroubleCodes.h"
#include "System/Export.h"
#include "System/String.h"

namespace Halden::Qm::Standard {

// What an application shows the end user for one trouble: caption, message,
// severity and kind of user interface, all from the resource module's string
// table. Constructing one also writes the trouble to the error-information log;
// copies neither translate nor record again. One object must not be used by two
// threads at once.
class HALDEN_QM_EXPORT EndUserTroubleExpression {
public:
    enum TroubleSeverity : std::int32_t {
        TroubleSeverityInformation = 0,
        TroubleSeverityWarning = 1,
        TroubleSeverityStop = 2,
    };
    enum TroubleUiType : std::int32_t {
        TroubleUiTypeNoUi = 0,
        TroubleUiTypeGuidance = 1,
        TroubleUiTypeDialog = 2,
    };

    EndUserTroubleExpression(TroubleCode code, TroubleContext context, int detail1, int detail2);
    EndUserTroubleExpression(const EndUserTroubleExpression& other);
    EndUserTroubleExpression& operator=(const EndUserTroubleExpression& other);
    ~EndUserTroubleExpression();

    System::String GetCaption() const;
    // The message; for a detailed trouble, the detail format filled with the
    // message, the version code, the code, the context and both details.
    System::String GetMessageW() const;
    TroubleSeverity GetSeverity() const;
    TroubleUiType GetUiType() const;

private:
    System::String loadString(unsigned int id) const;
    void getApplicationVersion(System::String& out) const;
    bool isErrorInfoRecordingAvailable() const;
    void translateTroubleExpression();
    void recordErrorInfo();

    static const System::String m_troubleUiTypeNoUi;
    static const System::String m_troubleUiTypeGuidane;
    static const System::String m_troubleUiTypeDialog;
    static const System::String m_troubleSeverityInformation;
    static const System::String m_troubleSeverityWarning;
    static const System::String m_troubleSeverityStop;
    static const System::String m_noData;

    System::String m_caption;
    System::String m_message;
    System::String m_severity;
    System::String m_uiType;
    bool m_isDetailed = false;
    TroubleContext m_context;
    TroubleCode m_code;
    int m_detail1;
    int m_detail2;
};

} // namespace Halden::Qm::Standard
