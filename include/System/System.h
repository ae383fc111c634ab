#pragma once

#include "System/Byte.h"
#include "System/Char.h"
#include "System/DateTime.h"
#include "System/Exception.h"
#include "System/IO/DirectoryInfo.h"
#include "System/Object.h"
#include "System/String.h"
#include "System/StringArray.h"
#include "System/Win32/RegistryKey.h"
#include "System/Win32/Types.h"
