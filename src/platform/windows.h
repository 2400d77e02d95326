// Everything the installer takes from Windows, in one include.
#pragma once

#include "platform/drives.h"
#include "platform/file_api.h"
#include "platform/handles.h"
#include "platform/last_error.h"
#include "platform/module.h"
#include "platform/profile_api.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/threads.h"
#include "platform/win_types.h"
