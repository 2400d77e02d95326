// Pictures in any format, made by ImageMagick's convert for tests of image decoding.
#pragma once

#include "support/host_command.h"

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

// Writes the picture that `convert <arguments>` makes to `hostPath`, in the format its
// extension names; fails the test when convert fails.
inline void ConvertImage(const std::string& arguments, const std::string& hostPath) {
    const CommandResult made = RunHostCommand("convert " + arguments + " " + ShellQuote(hostPath));
    ASSERT_EQ(made.status, 0) << arguments << ": " << made.output;
}

} // namespace testing_support
