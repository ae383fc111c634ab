#pragma once

// Every exported header of the Standard library.
#include "Standard/ComponentAbi.h"
#include "Standard/EndUserTroubleExpression.h"
#include "Standard/IStandardConfiguration.h"
#include "Standard/IStandardExpressionTranslator.h"
#include "Standard/IStandardUtility.h"
#include "Standard/LtdUserSupportRegistryKey.h"
#include "Standard/StandardTool.h"
#include "Standard/TranslatorTypes.h"
#include "Standard/TroubleCodes.h"
#include "Standard/VistaSupportRegistryKey.h"
#include "Standard/VistaUtility.h"
#include "System/System.h"
