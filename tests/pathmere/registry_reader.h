// The old name of support/registry_values.h, for tests not yet moved over to it.
#pragma once

#include "support/registry_values.h"
