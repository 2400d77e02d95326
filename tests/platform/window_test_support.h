// The old name of support/recording_window.h, for tests not yet moved over to it.
#pragma once

#include "support/recording_window.h"

namespace window_test = testing_support;
