#pragma once

#include "Standard/EndUserTroubleExpression.h"

namespace Halden::Qm::Standard::Cli {

// Prints a trouble as the user would be shown it: caption, message, severity
// and kind of dialog, one per line, or as one JSON object.
void PrintTrouble(const EndUserTroubleExpression& trouble, bool json);

} // namespace Halden::Qm::Standard::Cli
