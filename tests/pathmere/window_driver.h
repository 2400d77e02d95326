// The old name of support/window_driver.h, for tests not yet moved over to it.
#pragma once

#include "support/window_driver.h"

namespace window_driver = testing_support;
