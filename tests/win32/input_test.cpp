#include "tests/win32/test_window.h"
TEST(InputTest, Placeholder) {}
