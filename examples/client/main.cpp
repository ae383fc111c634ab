// Shows a trouble the way an application of the suite would.
#include <Standard/Standard.h>

#include <iostream>

int main() {
    using namespace Halden::Qm::Standard;
    const EndUserTroubleExpression trouble(static_cast<TroubleCode>(401), static_cast<TroubleContext>(0), 0,
                                           0);
    const auto caption = trouble.GetCaption().ToUtf8();
    std::cout << caption << ": " << trouble.GetMessageW().ToUtf8() << "\n";

    IStandardUtility* utility = CreateStandardUtility();
    DestroyStandardUtility(utility);
    // The string table installed beside the library gave a caption.
    return caption.empty() || utility != nullptr ? 1 : 0;
}
