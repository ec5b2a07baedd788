// files.h -- opening the program's data files, with the one console line every
// loader gives when a file is not there.
#pragma once

#include "platform/platform.h"

// Opens `name` ("rb") in the current directory. When it cannot be opened, prints
// "<who>: cannot open <name>: <reason>" (who being the loader's console tag, such as
// "SCENE") and returns nullptr.
platform::File* OpenDataFile(const char* who, const char* name);
