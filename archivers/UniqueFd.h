#pragma once

#include "os/UniqueHandle.h"

// The helper's POSIX code names its descriptors so.
#ifndef _WIN32
using UniqueFd = UniqueHandle;
#endif
