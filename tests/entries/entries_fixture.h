// The shared host fixture, under this suite's names.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/host_fixture.h"

namespace entries_test {

using tessaro::Host;

using host_test::HostTest;
using host_test::LoadedFrame;

}  // namespace entries_test
