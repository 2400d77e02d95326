// Everything the installer takes from Windows, in one include.
#pragma once

#include "platform/host/last_error.h"
#include "platform/host/module.h"
#include "platform/kernel/drives.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/profile_api.h"
#include "platform/kernel/resources.h"
#include "platform/kernel/threads.h"
#include "platform/registry/registry.h"
#include "platform/win_types.h"
