// The old name of support/lnkinfo_reader.h, for tests not yet moved over to it.
#pragma once

#include "support/lnkinfo_reader.h"
