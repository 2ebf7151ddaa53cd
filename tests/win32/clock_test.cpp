#include "platform/win32.h"
#include <gtest/gtest.h>
TEST(ClockTest, Placeholder) {}
