// Everything the installer takes from Windows, in one include: the Win32 calls of every
// area of the layer. What the layer adds of its own (text encodings, path mapping, the
// GDI+ part, the framework classes, crash dumps, the display's installation) has headers
// of its own.
#pragma once

#include "platform/host/last_error.h"
#include "platform/host/library.h"
#include "platform/host/module.h"
#include "platform/host/system_info.h"
#include "platform/kernel/drives.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/profile_api.h"
#include "platform/kernel/resources.h"
#include "platform/kernel/threads.h"
#include "platform/kernel/version_info.h"
#include "platform/registry/registry.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/gdi.h"
#include "platform/user/edit_control.h"
#include "platform/user/native_dialogs.h"
#include "platform/user/window.h"
#include "platform/shell/com_base.h"
#include "platform/shell/folder_picker.h"
#include "platform/shell/item_lists.h"
#include "platform/shell/shell_execute.h"
#include "platform/shell/shell_link.h"
#include "platform/shell/special_folders.h"
#include "platform/win_types.h"
